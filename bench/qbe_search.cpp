// The query by example's search over a large problem log, against a raw
// SQLite scan of the same file in the same run:
//
//   no key criterion: "begins with" on the client, matching nothing, reads
//     every record in record order with the search line on row 25 (the
//     bar presented at its steady rate) and the look for Esc included;
//     the raw scan steps one statement over the same rows and makes the
//     same test of the client
//   key criteria: "equals" on a date, "in this year & month", a date range
//     and "equals" on the priority: the records read against the records of
//     the key's range
//   Esc: a search over every record stopped by an Esc that reaches the
//     terminal 300 ms after it started: the time from the Esc to the end
//
//   KOVA_BENCH_ROWS   problems in the log (default 1,000,000)
//   KOVA_BENCH_DIR    where the files are made and kept for the next run
//                     (default a new directory under /tmp, removed at the end)
//
// Goals: the search without key criterion at least 1,000,000 records/s and
// within 2x of the raw scan; a key criterion reads only its range (and the
// first record past it); Esc stops the search within 100 ms.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "forms/settings.h"
#include "library/files.h"
#include "platform/clock.h"
#include "platform/headless_terminal.h"
#include "problems/qbe.h"
#include "problems/tags.h"
#include "records/dates.h"
#include "screen/handler.h"

#include "bench_env.h"
#include "problem_log.h"
#include "qbe_runs.h"

using namespace kova;
using kova::bench::env_long;
using kova::bench::now_seconds;
using kova::bench::search;
using Criterion = kova::bench::QbeCriterion;
using Run = kova::bench::QbeRun;
using kova::bench::criteria_of;

namespace {

// A headless terminal on which an Esc arrives at a set moment (monotonic ms),
// as a user's key does while the program is busy.
class EscAt : public platform::HeadlessTerminal {
public:
    int64_t esc_at = -1;   // -1: never
    key::Code read_key(int timeout_ms) override {
        if (esc_at >= 0 && platform::monotonic_ms() >= esc_at) {
            esc_at = -1;
            return key::ESC;
        }
        if (timeout_ms == 0) return 0;
        return HeadlessTerminal::read_key(timeout_ms);
    }
};

// The raw side: one statement stepped over the rows in record order, the
// client of each image tested as the search tests it (in capitals, the
// criterion's length).
Run raw_scan(const std::string& path, std::string_view prefix) {
    Run r;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::printf("raw: cannot open %s\n", path.c_str());
        std::exit(1);
    }
    sqlite3_exec(db, "PRAGMA mmap_size=268435456", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT recno, image, memo FROM records ORDER BY recno", -1, &st, nullptr);
    const unsigned offset = qbe::field(5).offset;
    const double t0 = now_seconds();
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++r.read;
        const char* img = static_cast<const char*>(sqlite3_column_blob(st, 1));
        if (sqlite3_column_bytes(st, 1) < static_cast<int>(sizeof(TRA_Record))) continue;
        bool same = true;
        for (std::size_t i = 0; i < prefix.size() && same; ++i) {
            char ch = img[offset + i];
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
            same = ch == prefix[i];
        }
        if (same) ++r.found;
    }
    r.seconds = now_seconds() - t0;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return r;
}

// How many records hold a value in [lo, hi] in the LONG field at `offset` of
// their image, counted over a raw scan.
long raw_count(const std::string& path, unsigned offset, LONG lo, LONG hi) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT image FROM records", -1, &st, nullptr);
    long n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        if (sqlite3_column_bytes(st, 0) < static_cast<int>(sizeof(TRA_Record))) continue;
        LONG v;
        std::memcpy(&v, static_cast<const char*>(sqlite3_column_blob(st, 0)) + offset, sizeof v);
        if (v >= lo && v <= hi) ++n;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

}  // namespace

int main() {
    const long rows = env_long("KOVA_BENCH_ROWS", 1000000);
    std::string base;
    bool remove_after = false;
    if (const char* d = std::getenv("KOVA_BENCH_DIR"); d && *d) {
        base = d;
        std::filesystem::create_directories(base);
    } else {
        char tmpl[] = "/tmp/kova-bench-qbe-XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        base = tmpl;
        remove_after = true;
    }
    set_data_directory(base);
    kova::bench::fill_problem_log(rows);

    EscAt term;
    screen::Handler h(term);
    screen::UseHandler use(h);
    DataFile& f = file(decl::TRA);
    f.open_shared();
    const LONG total = f.records();
    const std::string path = data_file_path(decl::TRA);
    std::printf("query by example over %ld problems (%s)\n", static_cast<long>(total), path.c_str());

    // ---- no key criterion: every record read, in record order
    using namespace qbe::type;
    const qbe::Criteria none = criteria_of({{5, begins, "zzz", 0, 0}});
    search(none, true);   // warm the cache for both sides
    Run best_store, best_raw;
    best_store.seconds = best_raw.seconds = 1e9;
    for (int i = 0; i < 3; ++i) {
        Run s = search(none, true);
        Run r = raw_scan(path, "ZZZ");
        if (s.seconds < best_store.seconds) best_store = s;
        if (r.seconds < best_raw.seconds) best_raw = r;
    }
    std::printf("  %-44s %9ld read  search %10.0f/s   raw scan %10.0f/s   search/raw %5.2f\n",
                "no key criterion (client begins \"zzz\")", static_cast<long>(best_store.read),
                best_store.read / best_store.seconds, best_raw.read / best_raw.seconds,
                best_store.seconds / best_raw.seconds);
    Run bare = search(none, false);
    for (int i = 0; i < 2; ++i) {
        Run b = search(none, false);
        if (b.seconds < bare.seconds) bare = b;
    }
    std::printf("  %-44s %9ld read  search %10.0f/s   (without the search line)\n", "the same, no row 25",
                static_cast<long>(bare.read), bare.read / bare.seconds);

    // ---- key criteria: the records read against the key's range
    const LONG today = date_from_ymd(2026, 12, 22);
    const Ymd ym = ymd_from_date(today - 100);
    const LONG month_first = date_from_ymd(ym.year, ym.month, 1);
    const LONG month_next = ym.month == 12 ? date_from_ymd(ym.year + 1, 1, 1) : date_from_ymd(ym.year, ym.month + 1, 1);
    auto key_range = [&](const char* what, const std::vector<Criterion>& cs, int number, LONG lo, LONG hi) {
        const qbe::Criteria c = criteria_of(cs);
        Run s = search(c, true);
        long range = raw_count(path, qbe::field(number).offset, lo, hi);
        std::printf("  %-44s %9ld read  %9ld in the key's range  %7ld found  %8.2f ms\n", what,
                    static_cast<long>(s.read), range, static_cast<long>(s.found), s.seconds * 1000);
    };
    key_range("equals on a date", {{2, equals, "", today - 100, 0}}, 2, today - 100, today - 100);
    key_range("in this year & month", {{2, year_month, "", today - 100, 0}}, 2, month_first, month_next - 1);
    key_range("a date range of ten days", {{2, inside, "", today - 110, today - 101}}, 2, today - 110, today - 101);
    key_range("equals on the priority", {{3, equals, "", 7, 0}}, 3, 7, 7);

    // ---- Esc: how long a running search takes to stop
    {
        const double t0 = now_seconds();
        term.esc_at = platform::monotonic_ms() + 300;
        const int64_t esc = term.esc_at;
        qbe::SearchLine line;
        qbe::Search s(none, qbe::choose_order(none, false), &line);
        while (s.next()) {
        }
        const int64_t stopped_at = platform::monotonic_ms();
        std::printf("  %-44s %9ld read  stopped %s %5ld ms after the Esc (%.0f ms in all)\n", "Esc 300 ms into a search",
                    static_cast<long>(s.read()), s.stopped() ? "yes" : "NO", static_cast<long>(stopped_at - esc),
                    (now_seconds() - t0) * 1000);
    }

    f.close();
    set_data_directory("");
    if (remove_after) std::filesystem::remove_all(base);
    return 0;
}
