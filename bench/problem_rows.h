// The problems of the record store's benchmarks, and their key values as
// the store orders keys, for the raw sides that do the store's work by hand.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "model/declarations.h"

namespace kova::bench {

// Problem i (0-based): document number i+1, dates over ten years, a third
// fixed, priorities 0..5 (0 is left out of K_PRI), realistic text.
inline void make_problem(long i, TRA_Record& r) {
    static const char* const lans[] = {"HQ-ADMIN", "ENGINEERING", "WAREHOUSE", "SALES", "TRAINING"};
    static const char* const codes[] = {"PRN", "LOG", "PWD", "MAI", "DSK", "NIC", "APP", "NEW"};
    static const char* const names[] = {"Margaret Lindqvist", "Tom Brennan", "Luis Herrera",
                                        "Angela Moretti", "Sam Oduya", "Helen Park"};
    static const char* const admins[] = {"Karen Whitfield", "Christopher Dun", "Priya Raman"};
    uint32_t h = static_cast<uint32_t>(i) * 2654435761u;
    r = TRA_Record{};
    r.LAN = 101 + static_cast<LONG>(h % 5);
    r.LAN_NAME = lans[h % 5];
    r.DOC_NUMBER = static_cast<LONG>(i + 1);
    r.DATE = 82000 + static_cast<LONG>((h >> 3) % 3650);
    r.TR_CODE = codes[(h >> 7) % 8];
    r.TRDESCRIBE = "Printer or print queue problem";
    r.CLIENT_LN = names[(h >> 11) % 6];
    r.CLIENTST = "A2-211";
    r.CLIENTLOC = "Accounting, 2nd fl";
    r.CLIENTPH = "555-0211";
    r.PRIORITY = static_cast<LONG>((h >> 13) % 6);
    r.REASSIGN = admins[(h >> 17) % 3];
    bool fixed = (h >> 19) % 3 != 0;
    r.FIXED = fixed ? "YES" : "NO";
    r.DATE_FIX = fixed ? r.DATE + 2 : 0;
    r.TOTAL_TIME = fixed ? 15 + static_cast<LONG>((h >> 21) % 90) : 0;
    r.PROBLEM = "Report prints as pages of garbage characters.";
    r.PROBLEM2 = "Started after the printer was moved.";
    r.COMMENT1 = fixed ? "Printer had been reset to the wrong emulation." : "";
    r.COMMENT2 = fixed ? "Set it back to PCL from the front panel" : "";
}

// ------------------------------------------------------------ raw SQLite

// A key value as the store orders keys: integers sign-flipped big-endian,
// strings at full width, upper-cased (a-z) where the key says so; an
// all-blank/zero value is NULL unless the key enters such values.
inline bool encode_key(const Key& key, const unsigned char* image, std::string& out) {
    out.clear();
    bool all_blank = true;
    for (const KeyPart& p : key.components()) {
        const unsigned char* f = image + p.offset;
        if (p.type == KeyPartType::String) {
            for (int k = 0; k < p.length; ++k) {
                unsigned char c = f[k];
                if (c != ' ') all_blank = false;
                if (key.nocase() && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
                out.push_back(static_cast<char>(c));
            }
        } else {
            uint32_t v = 0;
            if (p.type == KeyPartType::Long) {
                int32_t x;
                std::memcpy(&x, f, 4);
                if (x != 0) all_blank = false;
                v = static_cast<uint32_t>(x) ^ 0x80000000u;
                for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(v >> s));
            } else {
                int16_t x;
                std::memcpy(&x, f, 2);
                if (x != 0) all_blank = false;
                uint16_t u = static_cast<uint16_t>(static_cast<uint16_t>(x) ^ 0x8000u);
                out.push_back(static_cast<char>(u >> 8));
                out.push_back(static_cast<char>(u));
            }
        }
    }
    return !(all_blank && !key.blanks_indexed());
}

}  // namespace kova::bench
