/*
 * Turns the key fields of a record image into bytes whose memcmp order is the key order, and
 * writes key declarations as text. key_value only supplies a fresh string to key_value_into, which
 * does the encoding.
 */
#include "records/keys.h"

#include <cstdint>
#include <cstring>

namespace kova {

void key_value_into(const Key& k, const unsigned char* image, std::string& out, bool& blank) {
    out.clear();
    out.reserve(k.length);
    blank = true;
    for (const KeyPart& p : k.components()) {
        const unsigned char* f = image + p.offset;
        switch (p.type) {
            case KeyPartType::Long: {
                int32_t v;
                std::memcpy(&v, f, 4);
                if (v != 0) blank = false;
                // With the sign bit flipped, unsigned byte order matches signed order: -1 becomes
                // 7F FF FF FF, 0 becomes 80 00 00 00 and 1 becomes 80 00 00 01.
                uint32_t u = static_cast<uint32_t>(v) ^ 0x80000000u;
                for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((u >> s) & 0xFF));
                break;
            }
            case KeyPartType::Short: {
                int16_t v;
                std::memcpy(&v, f, 2);
                if (v != 0) blank = false;
                uint16_t u = static_cast<uint16_t>(static_cast<uint16_t>(v) ^ 0x8000u);
                out.push_back(static_cast<char>(u >> 8));
                out.push_back(static_cast<char>(u & 0xFF));
                break;
            }
            case KeyPartType::String:
                for (int i = 0; i < p.length; ++i) {
                    unsigned char c = f[i];
                    // A zero byte counts as blank too, though it is stored as it stands.
                    if (c != ' ' && c != 0) blank = false;
                    if (k.nocase() && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
                    out.push_back(static_cast<char>(c));
                }
                break;
        }
    }
}

std::string key_value(const Key& k, const unsigned char* image, bool& blank) {
    std::string out;
    key_value_into(k, image, out, blank);
    return out;
}

// A 4-byte Long at offset 0 in DOC_KEY with attribute 0x10 gives "DOC_KEY|16|0:4:0,". The type is
// written as its number, so reordering KeyPartType would change the text of unchanged keys.
std::string key_decl_text(const Key& k) {
    std::string s = std::string(k.name) + "|" + std::to_string(k.attr) + "|";
    for (const KeyPart& p : k.components()) {
        s += std::to_string(p.offset) + ":" + std::to_string(p.length) + ":" + std::to_string(static_cast<int>(p.type)) + ",";
    }
    return s;
}

}  // namespace kova
