// The record store against raw SQLite doing the same work in the same run.
//
// Both sides keep the problem file TRACK.dat: the same rows (555-byte images
// and the 188-character memo), the same five keys as indexes, the same
// record count kept by triggers, WAL, synchronous=FULL, the same mmap_size.
// The raw side is what a careful hand-written program would do with SQLite
// directly: prepared statements, one statement stepped through a scan,
// keyset batches for a positioned sequence, and for the fill in one
// transaction what the store's bulk run does: the page cache raised to the
// same size and the count triggers set aside inside the transaction, the
// count written and the triggers made again before the commit. Figures are
// printed as rates and as the ratio of store time to raw time (1.00 = no
// overhead).
//
//   KOVA_BENCH_ROWS   problems in the file (default 1,000,000)
//   KOVA_BENCH_ADDS   adds, one commit each (default 2,000; commits are slow)
//   KOVA_BENCH_GETS   gets by key (default 200,000)
//   KOVA_BENCH_NEXTS  nexts over a key, in runs of 1,000 from random places
//                     (default 200,000)
//   KOVA_BENCH_DIR    where the two files are made (default a new directory
//                     under $TMPDIR or /tmp, removed at the end); files left
//                     there by an earlier run are measured again as they are
//   KOVA_BENCH_ONLY   the phases to run, e.g. "get,scan-record" (add, get,
//                     next, scan-record, scan-key, table; default all)
//
// Goals: store/raw at most 1.3 for add, get, next and the key-order scan;
// the record-order scan at least 2,000,000 records/s; on the problem table
// (open and show the last page, page back, locate by a key value) each well
// under 10 ms, and a cheap record count.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "model/declarations.h"
#include "records/store.h"

#include "bench_env.h"
#include "problem_rows.h"

using namespace kova;
using kova::bench::encode_key;
using kova::bench::env_long;
using kova::bench::seconds_since;
using kova::bench::make_problem;

namespace {

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "store_bench: %s\n", what.c_str());
    std::exit(1);
}

void store_ok(const char* what) {
    if (errorcode() != 0)
        die(std::string(what) + ": " + std::string(error_text(errorcode())) + " " + std::string(error_detail()));
}

struct Raw {
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* by_doc = nullptr;
    sqlite3_stmt* seq_super = nullptr;   // keyset batch over SUPER_KEY
    sqlite3_stmt* scan_rec = nullptr;
    sqlite3_stmt* scan_super = nullptr;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
    const FileDecl& d = decl::TRA;
    std::string trigger_sql;   // the count triggers of the store's file, as made

    void exec(const std::string& sql) {
        char* msg = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK)
            die("raw: " + sql + ": " + (msg ? msg : "?"));
    }
    sqlite3_stmt* prepare(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
            die("raw: " + sql + ": " + sqlite3_errmsg(db));
        return st;
    }
    void step_done(sqlite3_stmt* st) {
        if (sqlite3_step(st) != SQLITE_DONE) die(std::string("raw: ") + sqlite3_errmsg(db));
        sqlite3_reset(st);
    }

    std::string kcol(int k) const { std::string c(1, 'k'); c += std::to_string(k); return c; }

    // Opens the raw file; with schema_from, creates it first with exactly the
    // tables and indexes of that (store-made) file.
    void open(const std::string& path, const std::string& schema_from = {}) {
        bool create = !schema_from.empty();
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) |
                                                   SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            die("raw: cannot open " + path);
        // The connection settings of the store's own connections: WAL,
        // synchronous=FULL, the same journal size limit, default page cache,
        // 1 GiB memory-mapped. (Mirror any the store adds, or the ratios lie.)
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=FULL");
        exec("PRAGMA journal_size_limit=67108864");
        exec("PRAGMA mmap_size=1073741824");
        sqlite3_busy_timeout(db, 5000);
        if (create) {
            sqlite3* src = nullptr;
            if (sqlite3_open_v2(schema_from.c_str(), &src, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
                die("raw: cannot read the schema of " + schema_from);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(src,
                               "SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL AND name <> 'sqlite_sequence' "
                               "ORDER BY type = 'index', rowid",
                               -1, &st, nullptr);
            exec("BEGIN");
            while (sqlite3_step(st) == SQLITE_ROW) {
                std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                exec(sql);
                if (sql.find("INDEX") != std::string::npos) std::printf("  same index: %s\n", sql.c_str());
                if (sql.find("TRIGGER") != std::string::npos) {
                    std::printf("  same trigger: %s\n", sql.c_str());
                    trigger_sql += sql + ";";
                }
            }
            // The record count the store's file keeps (its triggers came
            // with the schema; the row they update is data).
            exec("INSERT INTO kova_count(n) SELECT 0 WHERE EXISTS (SELECT 1 FROM sqlite_schema WHERE name = 'kova_count')");
            exec("COMMIT");
            sqlite3_finalize(st);
            sqlite3_close(src);
        }
        std::string names, marks;
        for (std::size_t k = 0; k < d.keys.size(); ++k) {
            names += ", " + kcol(static_cast<int>(k));
            marks += ", ?";
        }
        // The record number comes from the table (AUTOINCREMENT: never reused), as in the store.
        insert = prepare("INSERT INTO records(image, memo" + names + ") VALUES(?, ?" + marks + ")");
        by_doc = prepare("SELECT recno, image, memo FROM records WHERE k1 = ?");
        seq_super = prepare("SELECT recno, image, memo, k0 FROM records WHERE k0 IS NOT NULL AND (k0, recno) > (?, ?) "
                            "ORDER BY k0, recno LIMIT 256");
        scan_rec = prepare("SELECT recno, image, memo FROM records ORDER BY recno");
        scan_super = prepare("SELECT recno, image, memo FROM records WHERE k0 IS NOT NULL ORDER BY k0, recno");
        for (sqlite3_stmt* st : {by_doc, seq_super, scan_super}) {
            sqlite3_stmt* plan = prepare(std::string("EXPLAIN QUERY PLAN ") + sqlite3_sql(st));
            while (sqlite3_step(plan) == SQLITE_ROW)
                std::printf("  raw plan: %s: %s\n", sqlite3_sql(st), sqlite3_column_text(plan, 3));
            sqlite3_finalize(plan);
        }
        begin = prepare("BEGIN IMMEDIATE");
        commit = prepare("COMMIT");
    }

    LONG add(const TRA_Record& r, const char* memo) {
        const auto* img = reinterpret_cast<const unsigned char*>(&r);
        sqlite3_bind_blob(insert, 1, img, d.record_length, SQLITE_STATIC);
        sqlite3_bind_blob(insert, 2, memo, d.memo_size, SQLITE_STATIC);
        std::string kv[8];
        for (std::size_t k = 0; k < d.keys.size(); ++k) {
            if (encode_key(*d.keys[k], img, kv[k]))
                sqlite3_bind_blob(insert, static_cast<int>(k) + 3, kv[k].data(), static_cast<int>(kv[k].size()),
                                  SQLITE_STATIC);
            else
                sqlite3_bind_null(insert, static_cast<int>(k) + 3);
        }
        step_done(insert);
        sqlite3_clear_bindings(insert);
        return static_cast<LONG>(sqlite3_last_insert_rowid(db));
    }

    // Copies a row (recno, image, memo) into the caller's buffers, as the
    // store fills its record buffer.
    static LONG take(sqlite3_stmt* st, TRA_Record& r, char* memo) {
        LONG recno = static_cast<LONG>(sqlite3_column_int64(st, 0));
        const void* img = sqlite3_column_blob(st, 1);
        int n = sqlite3_column_bytes(st, 1);
        std::memcpy(&r, img, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof r));
        const void* m = sqlite3_column_blob(st, 2);
        int mn = sqlite3_column_bytes(st, 2);
        if (m) std::memcpy(memo, m, std::min(mn, 188));
        return recno;
    }

    void close() {
        for (sqlite3_stmt* st : {insert, by_doc, seq_super, scan_rec, scan_super, begin, commit}) sqlite3_finalize(st);
        sqlite3_close(db);
        db = nullptr;
    }
};

// ------------------------------------------------------------ the report

struct Figure {
    std::string what;
    long count;
    double store_s, raw_s;
    double goal_ratio;   // 0: none
};

std::vector<Figure> figures;

void report(const Figure& f) {
    double ratio = f.store_s / f.raw_s;
    std::printf("  %-30s %9ld  store %11.0f/s  raw %11.0f/s  store/raw %5.2f", f.what.c_str(), f.count,
                f.count / f.store_s, f.count / f.raw_s, ratio);
    if (f.goal_ratio > 0) std::printf("  goal <= %.2f %s", f.goal_ratio, ratio <= f.goal_ratio ? "met" : "MISSED");
    std::printf("\n");
    std::fflush(stdout);
    figures.push_back(f);
}

// Runs a and b alternately `rounds` times, returning their total times.
std::pair<double, double> alternate(int rounds, const std::function<void(int)>& a, const std::function<void(int)>& b) {
    double ta = 0, tb = 0;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        a(r);
        ta += seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        b(r);
        tb += seconds_since(t0);
    }
    return {ta, tb};
}

}  // namespace

int main() {
    const long rows = env_long("KOVA_BENCH_ROWS", 1000000);
    const long adds = env_long("KOVA_BENCH_ADDS", 2000);
    const long gets = env_long("KOVA_BENCH_GETS", 200000);
    const long nexts = env_long("KOVA_BENCH_NEXTS", 200000);

    std::string base;
    bool remove_after = false;
    if (const char* d = std::getenv("KOVA_BENCH_DIR"); d && *d) {
        base = d;
        ::mkdir(base.c_str(), 0777);
    } else {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kova-bench-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data())) die("cannot make a directory under " + templ);
        base = buf.data();
        remove_after = true;
    }
    const std::string store_dir = base + "/store";
    const std::string raw_path = base + "/raw-TRACK.dat";
    ::mkdir(store_dir.c_str(), 0777);

    TRA_Record rec;
    char memo[188];
    std::memset(memo, ' ', sizeof memo);

    // ---- fill both files (not a measured goal: the store's bulk run against one raw transaction)
    set_data_directory(store_dir);
    DataFile& f = file(decl::TRA);
    Raw raw;
    struct stat st {};
    const bool reuse = !remove_after && stat(data_file_path(decl::TRA).c_str(), &st) == 0 &&
                       stat(raw_path.c_str(), &st) == 0;
    long have = rows;
    auto banner = [&] {
        std::printf("store_bench: %ld problems, %ld adds, %ld gets, %ld nexts, in %s\n", have, adds, gets, nexts,
                    base.c_str());
    };
    if (reuse) {
        // Files of an earlier run in KOVA_BENCH_DIR: measure on them as they are.
        raw.open(raw_path);
        f.open_shared();
        store_ok("open shared");
        have = f.records();
        f.close();
        banner();
    } else {
        banner();
        auto t0 = std::chrono::steady_clock::now();
        f.create();
        store_ok("create");
        f.stream();
        store_ok("stream");
        for (long i = 0; i < rows; ++i) {
            make_problem(i, rec);
            TRA.RECORD = rec;
            TRA.MEMO.clear();
            f.add();
            if (errorcode()) store_ok("bulk add");
        }
        f.flush();
        store_ok("flush");
        f.close();
        double fill_store = seconds_since(t0);

        t0 = std::chrono::steady_clock::now();
        raw.open(raw_path, data_file_path(decl::TRA));
        // As the store's bulk run (kStreamCacheKiB, count_deferred in store.cpp).
        raw.exec("PRAGMA cache_size=-262144");
        raw.exec("BEGIN IMMEDIATE");
        raw.exec("DROP TRIGGER kova_count_add; DROP TRIGGER kova_count_del");
        for (long i = 0; i < rows; ++i) {
            make_problem(i, rec);
            raw.add(rec, memo);
        }
        raw.exec("UPDATE kova_count SET n = n + " + std::to_string(rows) + ";" + raw.trigger_sql);
        raw.exec("COMMIT");
        raw.exec("PRAGMA cache_size=-2000");
        // The store's bulk run ends with the WAL moved into the file; so does ours,
        // or every raw read would go through a WAL the size of the file.
        raw.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        double fill_raw = seconds_since(t0);
        std::printf("  %-30s %9ld  store %8.2f s     raw %8.2f s     store/raw %5.2f\n", "fill (one transaction)",
                    rows, fill_store, fill_raw, fill_store / fill_raw);
    }
    const std::string only = std::getenv("KOVA_BENCH_ONLY") ? std::getenv("KOVA_BENCH_ONLY") : "";
    auto wanted = [&](const char* phase) { return only.empty() || only.find(phase) != std::string::npos; };

    f.open_shared();
    store_ok("open shared");

    // ---- add: one commit per add, the five keys maintained
    if (wanted("add")) {
        const int rounds = 4;
        long per = std::max(1L, adds / rounds);
        long next_doc = have + 1;
        long raw_doc = have + 1;
        auto [ts, tr] = alternate(
            rounds,
            [&](int) {
                for (long i = 0; i < per; ++i) {
                    make_problem(next_doc - 1, rec);
                    TRA.RECORD = rec;
                    TRA.MEMO.clear();
                    f.add();
                    if (errorcode()) store_ok("add");
                    ++next_doc;
                }
            },
            [&](int) {
                for (long i = 0; i < per; ++i) {
                    make_problem(raw_doc - 1, rec);
                    raw.step_done(raw.begin);
                    raw.add(rec, memo);
                    raw.step_done(raw.commit);
                    ++raw_doc;
                }
            });
        report({"add, one commit each", per * rounds, ts, tr, 1.3});
    }

    // ---- get by key: random document numbers over DOC_KEY
    if (wanted("get")) {
        std::mt19937 rng(7);
        std::vector<LONG> docs(static_cast<std::size_t>(gets));
        for (auto& d : docs) d = static_cast<LONG>(1 + rng() % static_cast<uint32_t>(have));
        const int rounds = 2;
        std::size_t per = docs.size() / rounds;
        auto [ts, tr] = alternate(
            rounds,
            [&](int r) {
                for (std::size_t i = r * per; i < (r + 1) * per; ++i) {
                    TRA.DOC_NUMBER = docs[i];
                    f.get(TRA.DOC_KEY);
                    if (errorcode()) store_ok("get by key");
                }
            },
            [&](int r) {
                for (std::size_t i = r * per; i < (r + 1) * per; ++i) {
                    std::string kv;
                    rec.DOC_NUMBER = docs[i];
                    encode_key(TRA.DOC_KEY, reinterpret_cast<const unsigned char*>(&rec), kv);
                    sqlite3_bind_blob(raw.by_doc, 1, kv.data(), static_cast<int>(kv.size()), SQLITE_STATIC);
                    if (sqlite3_step(raw.by_doc) != SQLITE_ROW) die("raw get: no row");
                    Raw::take(raw.by_doc, rec, memo);
                    sqlite3_reset(raw.by_doc);
                }
            });
        report({"get by key (DOC_KEY)", static_cast<long>(per * rounds), ts, tr, 1.3});
    }

    // ---- next over a key: runs of 1,000 from random dates over SUPER_KEY
    if (wanted("next")) {
        const long run = 1000;
        long runs = std::max(1L, nexts / run);
        std::mt19937 rng(11);
        std::vector<LONG> starts(static_cast<std::size_t>(runs));
        for (auto& s : starts) s = 82000 + static_cast<LONG>(rng() % 3000);
        const int rounds = 2;
        long per_round = std::max(1L, runs / rounds);
        long store_read = 0, raw_read = 0;
        auto [ts, tr] = alternate(
            rounds,
            [&](int r) {
                for (long k = r * per_round; k < (r + 1) * per_round; ++k) {
                    TRA.clear();
                    TRA.DATE = starts[static_cast<std::size_t>(k)];
                    f.set_from_buffer(TRA.SUPER_KEY);
                    for (long i = 0; i < run && !f.eof(); ++i) {
                        f.next();
                        if (errorcode()) store_ok("next");
                        ++store_read;
                    }
                }
            },
            [&](int r) {
                for (long k = r * per_round; k < (r + 1) * per_round; ++k) {
                    TRA_Record probe{};
                    probe.DATE = starts[static_cast<std::size_t>(k)];
                    std::string last;
                    encode_key(TRA.SUPER_KEY, reinterpret_cast<const unsigned char*>(&probe), last);
                    LONG last_recno = 0;
                    long got = 0;
                    while (got < run) {
                        sqlite3_bind_blob(raw.seq_super, 1, last.data(), static_cast<int>(last.size()),
                                          SQLITE_TRANSIENT);
                        sqlite3_bind_int64(raw.seq_super, 2, last_recno);
                        long batch = 0;
                        while (got < run && sqlite3_step(raw.seq_super) == SQLITE_ROW) {
                            last_recno = Raw::take(raw.seq_super, rec, memo);
                            last.assign(static_cast<const char*>(sqlite3_column_blob(raw.seq_super, 3)),
                                        static_cast<std::size_t>(sqlite3_column_bytes(raw.seq_super, 3)));
                            ++got;
                            ++batch;
                        }
                        sqlite3_reset(raw.seq_super);
                        if (batch == 0) break;
                    }
                    raw_read += got;
                }
            });
        if (store_read != raw_read)
            std::printf("  (next: store read %ld records, raw %ld)\n", store_read, raw_read);
        report({"next over SUPER_KEY", raw_read, ts, tr, 1.3});
    }

    // ---- full scans, each side twice (the second run on a warm cache counts)
    auto store_scan = [&](const Key* key) {
        long n = 0;
        if (key) f.set(*key);
        else f.set();
        while (!f.eof()) {
            f.next();
            if (errorcode()) {
                if (errorcode() == err::RECORD_NOT_AVAILABLE) { CLRERR(); break; }
                store_ok("scan next");
            }
            ++n;
        }
        return n;
    };
    auto raw_scan = [&](sqlite3_stmt* st) {
        long n = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            Raw::take(st, rec, memo);
            ++n;
        }
        sqlite3_reset(st);
        return n;
    };
    for (int which = 0; which < 2; ++which) {
        if (!wanted(which == 0 ? "scan-record" : "scan-key")) continue;
        const Key* key = which == 0 ? nullptr : &TRA.SUPER_KEY;
        sqlite3_stmt* st = which == 0 ? raw.scan_rec : raw.scan_super;
        long ns = 0, nr = 0;
        double ts = 0, tr = 0;
        for (int pass = 0; pass < 2; ++pass) {
            auto t = std::chrono::steady_clock::now();
            ns = store_scan(key);
            ts = seconds_since(t);
            t = std::chrono::steady_clock::now();
            nr = raw_scan(st);
            tr = seconds_since(t);
        }
        if (ns != nr) std::printf("  (scan: store read %ld records, raw %ld)\n", ns, nr);
        report({which == 0 ? "scan in record order" : "scan in key order (SUPER_KEY)", nr, ts, tr,
                which == 0 ? 0 : 1.3});
        if (which == 0)
            std::printf("  %-30s goal >= 2,000,000 records/s: %.0f/s %s\n", "record-order scan rate", ns / ts,
                        ns / ts >= 2000000 ? "met" : "MISSED");
    }

    // ---- the problem table: open on the file and show the last page, page
    // back, locate by a key value, count the records. Absolute times of the
    // store (the goal: each well under 10 ms), the worst of several tries.
    if (wanted("table")) {
        const int page = 20;   // rows on a table page
        auto ms = [](std::chrono::steady_clock::time_point t0) { return seconds_since(t0) * 1000; };
        auto line = [](const char* what, double avg, double worst) {
            std::printf("  %-30s avg %7.3f ms  worst %7.3f ms  goal < 10 ms %s\n", what, avg, worst,
                        worst < 10 ? "met" : "MISSED");
        };
        double sum = 0, worst = 0;
        const int opens = 5;
        f.close();
        for (int i = 0; i < opens; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            f.open_shared();
            store_ok("open shared");
            f.set(TRA.SUPER_KEY);
            for (int r = 0; r < page; ++r) f.previous();
            store_ok("last page");
            double t = ms(t0);
            sum += t;
            worst = std::max(worst, t);
            if (i + 1 < opens) f.close();
        }
        line("open, last page", sum / opens, worst);
        sum = worst = 0;
        const int pages = 50;
        for (int i = 0; i < pages; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            for (int r = 0; r < page && !f.bof(); ++r) f.previous();
            store_ok("page back");
            double t = ms(t0);
            sum += t;
            worst = std::max(worst, t);
        }
        line("page back", sum / pages, worst);
        sum = worst = 0;
        std::mt19937 rng(13);
        for (int i = 0; i < pages; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            TRA.clear();
            TRA.DATE = 82000 + static_cast<LONG>(rng() % 3650);
            f.set_from_buffer(TRA.SUPER_KEY);
            for (int r = 0; r < page && !f.eof(); ++r) f.next();
            store_ok("locate");
            double t = ms(t0);
            sum += t;
            worst = std::max(worst, t);
        }
        line("locate by date, one page", sum / pages, worst);
        // the count after a change of this station, and again unchanged
        make_problem(have + 10000000, rec);
        TRA.RECORD = rec;
        TRA.MEMO.clear();
        f.add();
        store_ok("add before count");
        raw.add(rec, memo);   // the raw file keeps the same rows
        auto t0 = std::chrono::steady_clock::now();
        LONG n = f.records();
        double changed = ms(t0);
        t0 = std::chrono::steady_clock::now();
        (void)f.records();
        double unchanged = ms(t0);
        store_ok("records");
        t0 = std::chrono::steady_clock::now();
        sqlite3_stmt* cnt = raw.prepare("SELECT count(*) FROM records");
        sqlite3_step(cnt);
        sqlite3_finalize(cnt);
        double raw_count = ms(t0);
        std::printf("  %-30s %ld records: after a change %7.3f ms, unchanged %7.3f ms (raw count(*) %7.3f ms)\n",
                    "record count", static_cast<long>(n), changed, unchanged, raw_count);
    }

    f.close();
    raw.close();
    if (remove_after) {
        std::error_code ec;
        std::filesystem::remove_all(base, ec);   // our own mkdtemp directory
    }
    return 0;
}
