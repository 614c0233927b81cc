// The record store's work on PostgreSQL, done by hand with libpq: the
// baseline the store's PostgreSQL backend is measured against in the same
// run, each phase printed as store beside raw.
//
// The raw side keeps the problem file as a careful program would: one table
// in a schema of its own, the record number an identity column (never given
// twice), the 555-byte image as bytea, the memo, the five keys as bytea
// columns in the store's memcmp order (NULL for a value the key leaves
// out), an index on (key, recno) per key where the key is not NULL (unique
// where the key is), a kept record count in a row of its own updated in the
// same statement as each add. Every statement is prepared; values are bound
// in binary; sequences read keyset batches.
//
// Over the Unix socket of the cluster named by KOVA_BENCH_PG (or, failing
// that, KOVA_TEST_PG); without either it says so and does nothing. For
// figures of commits, start the cluster with fsync on:
//   eval "$(sh scripts/pg-cluster.sh start /tmp/kova-pgb --durable)"
//   KOVA_BENCH_PG="$KOVA_TEST_PG" build-release/bench_pg_bench
//
//   KOVA_BENCH_ROWS   problems in the table (default 1,000,000)
//   KOVA_BENCH_ADDS   adds, one commit each (default 2,000)
//   KOVA_BENCH_GETS   gets by key (default 100,000)
//   KOVA_BENCH_NEXTS  nexts over a key, in runs of 1,000 from random places
//                     (default 200,000)
//   KOVA_BENCH_BATCH  rows per keyset batch of the raw side (default 256)
//   KOVA_BENCH_ROUNDS rounds of the add, get, next and page phases, raw and store
//                     in turn; the best time of each side is printed
//                     (default 3: one machine's other work weighs on one
//                     side's single run more than on the best of three)
//
// The store's side works in a data directory of its own whose KOVA.conf
// names the same server and a schema of its own; its rows are copied from
// the raw table (the fill is not a goal). Round trips are counted by the
// store's libpq layer (pg::round_trips_total) and by hand on the raw side.
//
// Goals (issue: the store within 1.3x of these): add, get by key, next; a
// table page of 15 rows in at most 3 round trips; a scan of the whole table
// at least 300,000 rows/s.
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "model/declarations.h"
#include "records/postgres/pq.h"
#include "records/store.h"

#include "bench_env.h"
#include "pg_raw.h"
#include "problem_rows.h"

using namespace kova;
using kova::bench::encode_key;
using kova::bench::env_long;
using kova::bench::seconds_since;
using kova::bench::be64;
using kova::bench::int8_of;
using kova::bench::make_problem;
using kova::bench::take_row;

namespace {

[[noreturn]] void die(const std::string& what) { kova::bench::pg_die("pg_bench: " + what); }

// The raw side: one connection and the problem table of its own schema.
struct Raw : kova::bench::PgRaw {
    const FileDecl& d = decl::TRA;
    std::string schema;

    std::string k(std::size_t i) const { return "k" + std::to_string(i); }

    void connect(const std::string& conninfo) {
        PgRaw::connect(conninfo);
        schema = "kova_bench_raw_" + std::to_string(::getpid());
        exec("CREATE SCHEMA " + schema);
        exec("SET search_path = " + schema);
    }

    void create() {
        std::string cols;
        for (std::size_t i = 0; i < d.keys.size(); ++i) cols += ", " + k(i) + " bytea";
        exec("CREATE TABLE track (recno bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, image bytea NOT NULL, "
             "memo bytea" + cols + ")");
        exec("CREATE TABLE kova_count (n bigint NOT NULL)");
        exec("INSERT INTO kova_count VALUES (0)");
    }
    void index() {
        for (std::size_t i = 0; i < d.keys.size(); ++i) {
            bool unique = !d.keys[i]->duplicates();
            exec(std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX track_" + k(i) + " ON track (" + k(i) +
                 (unique ? "" : ", recno") + ") WHERE " + k(i) + " IS NOT NULL");
        }
        exec("ANALYZE track");
    }
    void prepare_all() {
        const std::string names = kova::bench::key_columns(d);
        std::string marks;
        for (std::size_t i = 0; i < d.keys.size(); ++i) marks += ", $" + std::to_string(i + 3);
        // One statement, one round trip: the row and the kept count together.
        prepare("add", "WITH i AS (INSERT INTO track (image, memo" + names + ") VALUES ($1, $2" + marks +
                           ") RETURNING recno), c AS (UPDATE kova_count SET n = n + 1) SELECT recno FROM i");
        prepare("by_doc", "SELECT recno, image, memo FROM track WHERE k1 = $1");
        prepare("next_super", "SELECT recno, image, memo, k0 FROM track WHERE k0 IS NOT NULL AND (k0, recno) > ($1, $2) "
                              "ORDER BY k0, recno LIMIT $3");
        prepare("last_page", "SELECT recno, image, memo, k1 FROM track WHERE k1 IS NOT NULL "
                             "ORDER BY k1 DESC, recno DESC LIMIT 15");
        prepare("count", "SELECT n FROM kova_count");
        prepare("scan", "SELECT recno, image, memo FROM track WHERE recno > $1 ORDER BY recno LIMIT $2");
    }

    // Fills the table with COPY in binary (the fastest way in; not a goal).
    void fill(long rows) {
        kova::bench::copy_problems(*this, "track", rows, make_problem);
        exec("UPDATE kova_count SET n = " + std::to_string(rows));
    }

    void drop() { exec("DROP SCHEMA " + schema + " CASCADE"); }
};

// The shortest of a phase's runs: the one least disturbed.
struct Best {
    double s = 1e300;
    void take(double t) { s = std::min(s, t); }
};

void print_pair(const char* what, long count, double store_s, double raw_s, const char* goal = "") {
    std::printf("  %-34s %9ld  store %11.0f/s  raw %11.0f/s  store/raw %5.2f%s\n", what, count, count / store_s,
                count / raw_s, store_s / raw_s, goal);
    std::fflush(stdout);
}

void store_ok(const char* what) {
    if (errorcode() != 0)
        die(std::string(what) + ": " + std::string(error_text(errorcode())) + " " + std::string(error_detail()));
}

}  // namespace

int main() {
    const std::string conninfo = kova::bench::pg_cluster_or_skip("pg_bench");
    if (conninfo.empty()) return 0;
    const long rows = env_long("KOVA_BENCH_ROWS", 1000000);
    const long adds = env_long("KOVA_BENCH_ADDS", 2000);
    const long gets = env_long("KOVA_BENCH_GETS", 100000);
    const long nexts = env_long("KOVA_BENCH_NEXTS", 200000);
    const long batch = env_long("KOVA_BENCH_BATCH", 256);
    const long rounds = std::max(1L, env_long("KOVA_BENCH_ROUNDS", 3));

    Raw raw;
    raw.connect(conninfo);
    std::printf("pg_bench: %ld problems, %ld adds, %ld gets, %ld nexts, batches of %ld, over %s\n", rows, adds, gets,
                nexts, batch, PQhost(raw.c));
    raw.create();
    auto t0 = std::chrono::steady_clock::now();
    raw.fill(rows);
    raw.index();
    std::printf("  %-34s %9ld  raw %8.2f s (COPY, then the indexes)\n", "fill", rows, seconds_since(t0));
    raw.prepare_all();

    TRA_Record rec;
    char memo[188];
    std::memset(memo, ' ', sizeof memo);

    // ---- the store's side: a data directory whose site file names a
    // schema of its own on the same server, the same rows copied in
    kova::bench::PgStoreSite site(raw, conninfo, "store");
    DataFile& f = file(decl::TRA);
    f.create();
    store_ok("create");
    f.close();
    {
        t0 = std::chrono::steady_clock::now();
        const std::string cols = "image, memo" + kova::bench::key_columns(decl::TRA);
        const std::string id = site.file_id("TRACK.dat");
        raw.exec("INSERT INTO " + site.data_table(id) + " (" + cols + ") SELECT " + cols + " FROM track ORDER BY recno");
        site.settle(id);
        std::printf("  %-34s %9ld  store copied from raw in %.2f s\n", "fill", rows, seconds_since(t0));
    }
    f.open_shared();
    store_ok("open shared");

    // ---- add: one commit each, five keys and the count kept
    {
        kova::bench::BoundRow b;
        Best raw_s, store_s;
        uint64_t store_trips = 0;
        for (long round = 0; round < rounds; ++round) {
            // Each round adds problems of its own numbers to both sides.
            const long first = rows + 2 * round * adds;
            auto t = std::chrono::steady_clock::now();
            for (long i = 0; i < adds; ++i) {
                make_problem(first + i, rec);
                b.bind(decl::TRA, reinterpret_cast<const unsigned char*>(&rec), memo);
                PQclear(raw.run("add", b.count, b.values, b.lengths));
            }
            raw_s.take(seconds_since(t));
            uint64_t trips = pg::round_trips_total();
            t = std::chrono::steady_clock::now();
            for (long i = 0; i < adds; ++i) {
                make_problem(first + adds + i, rec);
                TRA.RECORD = rec;
                TRA.MEMO.clear();
                f.add();
                store_ok("add");
            }
            store_s.take(seconds_since(t));
            store_trips = pg::round_trips_total() - trips;
        }
        print_pair("add, one commit each", adds, store_s.s, raw_s.s, "  goal: store/raw <= 1.3");
        std::printf("  %-34s store %.1f round trips an add, raw 1\n", "", double(store_trips) / adds);
    }

    // ---- get by key: random document numbers over DOC_KEY
    {
        std::mt19937 rng(7);
        std::vector<LONG> docs(static_cast<std::size_t>(gets));
        for (auto& d : docs) d = static_cast<LONG>(1 + rng() % static_cast<uint32_t>(rows));
        std::string kv;
        Best raw_s, store_s;
        for (long round = 0; round < rounds; ++round) {
            auto t = std::chrono::steady_clock::now();
            for (LONG doc : docs) {
                rec.DOC_NUMBER = doc;
                encode_key(TRA_Buffer::DOC_KEY, reinterpret_cast<const unsigned char*>(&rec), kv);
                const char* v[] = {kv.data()};
                int l[] = {static_cast<int>(kv.size())};
                PGresult* r = raw.run("by_doc", 1, v, l);
                if (PQntuples(r) != 1) die("get: no row");
                take_row(r, 0, rec, memo);
                PQclear(r);
            }
            raw_s.take(seconds_since(t));
            t = std::chrono::steady_clock::now();
            for (LONG doc : docs) {
                TRA.DOC_NUMBER = doc;
                f.get(TRA.DOC_KEY);
                store_ok("get by key");
            }
            store_s.take(seconds_since(t));
        }
        print_pair("get by key (DOC_KEY)", gets, store_s.s, raw_s.s, "  goal: store/raw <= 1.3");
    }

    // ---- next over a key in batches: runs of 1,000 from random dates
    {
        const long run = 1000;
        const long runs = std::max(1L, nexts / run);
        std::mt19937 rng(11);
        std::vector<LONG> starts(static_cast<std::size_t>(runs));
        for (auto& d : starts) d = 82000 + static_cast<LONG>(rng() % 3000);
        char batch_be[8];
        be64(batch, batch_be);
        long read = 0, store_read = 0;
        double raw_trips = 0, store_trips = 0;
        Best raw_s, store_s;
        for (long round = 0; round < rounds; ++round) {
            read = 0;
            long trips_before = raw.round_trips;
            auto t = std::chrono::steady_clock::now();
            for (LONG start : starts) {
                TRA_Record probe{};
                probe.DATE = start;
                std::string key;
                encode_key(TRA_Buffer::SUPER_KEY, reinterpret_cast<const unsigned char*>(&probe), key);
                char recno_be[8];
                be64(0, recno_be);
                long got = 0;
                while (got < run) {
                    const char* v[] = {key.data(), recno_be, batch_be};
                    int l[] = {static_cast<int>(key.size()), 8, 8};
                    PGresult* r = raw.run("next_super", 3, v, l);
                    int n = PQntuples(r);
                    for (int i = 0; i < n && got < run; ++i, ++got) take_row(r, i, rec, memo);
                    if (n > 0) {
                        key.assign(PQgetvalue(r, n - 1, 3), static_cast<std::size_t>(PQgetlength(r, n - 1, 3)));
                        be64(int8_of(r, n - 1, 0), recno_be);
                    }
                    PQclear(r);
                    if (n < batch) break;
                }
                read += got;
            }
            raw_s.take(seconds_since(t));
            raw_trips = double(raw.round_trips - trips_before) / read;
            store_read = 0;
            uint64_t trips = pg::round_trips_total();
            t = std::chrono::steady_clock::now();
            for (LONG start : starts) {
                f.clear_buffer();
                TRA.DATE = start;
                f.set_from_buffer(TRA.SUPER_KEY);
                for (long i = 0; i < run && !f.eof(); ++i, ++store_read) {
                    f.next();
                    store_ok("next");
                }
            }
            store_s.take(seconds_since(t));
            store_trips = double(pg::round_trips_total() - trips) / store_read;
        }
        print_pair("next over SUPER_KEY", store_read, store_s.s, raw_s.s * store_read / read,
                   "  goal: store/raw <= 1.3");
        std::printf("  %-34s store %.4f round trips a next, raw %.4f\n", "", store_trips, raw_trips);
    }

    // ---- a table page: the count and the last 15 problems by number
    {
        const int pages = 1000;
        double raw_trips = 0, store_trips = 0;
        Best raw_s, store_s;
        for (long round = 0; round < rounds; ++round) {
            long trips_before = raw.round_trips;
            auto t = std::chrono::steady_clock::now();
            for (int p = 0; p < pages; ++p) {
                PGresult* c = raw.run("count", 0, nullptr, nullptr);
                PQclear(c);
                PGresult* r = raw.run("last_page", 0, nullptr, nullptr);
                for (int i = 0; i < PQntuples(r); ++i) take_row(r, i, rec, memo);
                PQclear(r);
            }
            raw_s.take(seconds_since(t));
            raw_trips = double(raw.round_trips - trips_before) / pages;
            uint64_t trips = pg::round_trips_total();
            t = std::chrono::steady_clock::now();
            for (int p = 0; p < pages; ++p) {
                (void)f.records();
                f.set(TRA.DOC_KEY);
                for (int i = 0; i < 15 && !f.bof(); ++i) {
                    f.previous();
                    store_ok("previous");
                }
            }
            store_s.take(seconds_since(t));
            store_trips = double(pg::round_trips_total() - trips) / pages;
        }
        std::printf("  %-34s %9d  store %8.3f ms, %.1f round trips a page; raw %8.3f ms, %.1f (goal: store <= 3)\n",
                    "table page (count + 15 rows)", pages, 1000 * store_s.s / pages, store_trips,
                    1000 * raw_s.s / pages, raw_trips);
    }

    // ---- a scan of every problem in record order, in batches of 4,096
    {
        char recno_be[8], limit_be[8];
        be64(0, recno_be);
        be64(4096, limit_be);
        long read = 0;
        t0 = std::chrono::steady_clock::now();
        for (;;) {
            const char* v[] = {recno_be, limit_be};
            int l[] = {8, 8};
            PGresult* r = raw.run("scan", 2, v, l);
            int n = PQntuples(r);
            for (int i = 0; i < n; ++i) take_row(r, i, rec, memo);
            read += n;
            if (n > 0) be64(int8_of(r, n - 1, 0), recno_be);
            PQclear(r);
            if (n < 4096) break;
        }
        double raw_s = seconds_since(t0);
        long store_read = 0;
        t0 = std::chrono::steady_clock::now();
        {
            // A walk with no key wait inside: read batches, renewed every few thousand.
            ReadBatch batch_of_reads({&f});
            f.set();
            while (!f.eof()) {
                f.next();
                store_ok("scan");
                if (++store_read % 4096 == 0) batch_of_reads.renew();
            }
        }
        print_pair("scan in record order", store_read, seconds_since(t0), raw_s * store_read / read,
                   "  goal: store >= 300,000/s");
    }
    f.close();
    raw.drop();
    return 0;
}
