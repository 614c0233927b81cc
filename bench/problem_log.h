// The problem log of the benchmarks: a TRACK.dat of `rows` problems in the
// data directory (grown when an earlier run left fewer) beside the few
// reference records the problem form looks its values up in. Problem i has
// document number i (continuing from the highest on file), the date
// 12/22/26 less i % 3000 days, priority i % 10, client "Client (i % 5000)",
// fixed "NO" for every fourth and "YES" otherwise.
#pragma once
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>

#include "model/declarations.h"
#include "records/dates.h"
#include "records/store.h"

namespace kova::bench {

inline double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The file open shared, made when it is missing.
inline DataFile& opened(const FileDecl& d) {
    DataFile& f = file(d);
    f.open_shared();
    if (errorcode() == err::FILE_NOT_FOUND) {
        CLRERR();
        f.create();
    }
    return f;
}

// Problem i of the log (from 1) under document number doc.
inline void log_problem(long i, LONG doc, TRA_Record& r) {
    const LONG today = date_from_ymd(2026, 12, 22);
    r = TRA_Record{};
    r.DOC_NUMBER = doc;
    r.DATE = today - static_cast<LONG>(i % 3000);
    r.PRIORITY = static_cast<LONG>(i % 10);
    r.LAN = 5;
    r.LAN_NAME = "SALES";
    r.CLIENT_LN = "Client " + std::to_string(i % 5000);
    r.REASSIGN = "Bob Roe";
    r.TR_CODE = "A01";
    r.TRDESCRIBE = "PRINTER";
    r.FIXED = (i % 4) ? "YES" : "NO";
    r.PROBLEM = "Problem " + std::to_string(i);
}

inline void fill_problem_log(long rows) {
    {
        DataFile& f = opened(decl::TRA);
        LONG have = f.records();
        if (have < rows) {
            // New problems continue from the highest number on file.
            f.clear_buffer();
            f.set(TRA_Buffer::DOC_KEY);
            f.previous();
            LONG next = errorcode() == 0 ? LONG{TRA.DOC_NUMBER} + 1 : 1;
            CLRERR();
            double t0 = now_seconds();
            f.stream();
            for (long i = have + 1; i <= rows; ++i, ++next) {
                TRA.clear();
                log_problem(i, next, TRA.RECORD);
                f.add();
                if (errorcode()) {
                    std::printf("fill failed: %s\n", std::string(error_detail()).c_str());
                    std::exit(1);
                }
            }
            f.flush();
            std::printf("filled %ld problems in %.1f s\n", rows - have, now_seconds() - t0);
        }
        f.close();
    }
    {
        DataFile& f = opened(decl::SER);
        if (f.records() == 0) {
            SER.clear();
            SER.LAN_NUM = 5;
            SER.LANNAME = "SALES";
            f.add();
        }
        f.close();
    }
    {
        DataFile& f = opened(decl::CLI);
        if (f.records() == 0) {
            for (auto [first, last, admin] : {std::tuple{"Ann", "Lee", "NO"}, std::tuple{"Bob", "Roe", "YES"}}) {
                CLI.clear();
                CLI.FIRST_NAME = first;
                CLI.CLIENT_LN = last;
                CLI.CLIENTFN = std::string(first) + " " + last;
                CLI.ADDMINISTR = admin;
                f.add();
            }
        }
        f.close();
    }
    {
        DataFile& f = opened(decl::TRC);
        if (f.records() == 0) {
            TRC.clear();
            TRC.TRCODE = "A01";
            TRC.TRDESCRIBE = "PRINTER";
            f.add();
        }
        f.close();
    }
    CLRERR();
}

}  // namespace kova::bench
