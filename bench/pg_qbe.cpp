// The query by example's search over a problem log kept in PostgreSQL,
// against raw libpq reading the same rows in the same run:
//
//   the search: the query by example's search (criteria on the client, a
//     field no key covers, so every record is read in record order) run to
//     its end with the search line on row 25, as the user sees it
//   the raw side: the same table read through libpq in keyset batches
//     (recno > last ORDER BY recno LIMIT batch, binary results), each row
//     copied out and given the same test (the search's own criteria)
//
//   criteria: the client begins "zzz" (matches nothing) and the client
//   begins "Client 123" (matches 11 in 5,000: a few, spread over the file)
//
// Over the Unix socket of the cluster named by KOVA_BENCH_PG (or, failing
// that, KOVA_TEST_PG); without either it says so and does nothing:
//   eval "$(sh scripts/pg-cluster.sh start /tmp/kova-pgb)"
//   KOVA_BENCH_PG="$KOVA_TEST_PG" build-release/bench_pg_qbe
//
//   KOVA_BENCH_ROWS   problems in the log (default 1,000,000)
//   KOVA_BENCH_BATCH  rows per keyset batch of the raw side (default 1,024)
//
// The problems are those of the SQLite benchmark's log (problem_log.h),
// copied into the store's own table with COPY (the fill is not a goal).
// Round trips are counted by the store's libpq layer (pg::round_trips_total)
// and by hand on the raw side, and given per 1,000 records read; beside the
// wall time of each side, the processor time this process spent in it (the
// rest is waiting for the server).
//
// Goal: each search at least 300,000 records/s.
#include <libpq-fe.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/headless_terminal.h"
#include "problems/qbe.h"
#include "records/postgres/pq.h"
#include "records/store.h"
#include "screen/handler.h"

#include "bench_env.h"
#include "pg_raw.h"
#include "problem_log.h"
#include "qbe_runs.h"

using namespace kova;
using namespace kova::bench;

namespace {

// The processor time this process has used, user and system, in seconds.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

void store_ok(const char* what) {
    if (errorcode() != 0)
        pg_die(std::string("pg_qbe: ") + what + ": " + std::string(error_text(errorcode())) + " " +
               std::string(error_detail()));
}

// The raw side of a search: every row in record order, batch by batch, the
// criteria tested on each as the search tests them.
QbeRun raw_search(PgRaw& raw, const qbe::Criteria& c, long batch) {
    QbeRun run;
    TRA_Record rec;
    std::vector<char> memo(decl::TRA.memo_size, ' ');
    const std::string_view memo_view(memo.data(), memo.size());
    char recno_be[8], limit_be[8];
    be64(0, recno_be);
    be64(batch, limit_be);
    const double t0 = now_seconds();
    for (;;) {
        const char* v[] = {recno_be, limit_be};
        const int l[] = {8, 8};
        PGresult* r = raw.run("scan", 2, v, l);
        const int n = PQntuples(r);
        for (int i = 0; i < n; ++i) {
            take_row(r, i, rec, memo.data());
            ++run.read;
            if (c.passes(rec, memo_view)) ++run.found;
        }
        if (n > 0) be64(int8_of(r, n - 1, 0), recno_be);
        PQclear(r);
        if (n < batch) break;
    }
    run.seconds = now_seconds() - t0;
    return run;
}

}  // namespace

int main() {
    const std::string conninfo = pg_cluster_or_skip("pg_qbe");
    if (conninfo.empty()) return 0;
    const long rows = env_long("KOVA_BENCH_ROWS", 1000000);
    const long batch = env_long("KOVA_BENCH_BATCH", 1024);

    PgRaw raw;
    raw.connect(conninfo);
    std::printf("pg_qbe: query by example over %ld problems, raw batches of %ld, over %s\n", rows, batch,
                PQhost(raw.c));
    {
        PgStoreSite site(raw, conninfo, "qbe");
        DataFile& f = file(decl::TRA);
        f.create();
        store_ok("create");
        f.close();
        const std::string id = site.file_id("TRACK.dat");
        const std::string table = site.data_table(id);
        const double t0 = now_seconds();
        copy_problems(raw, table, rows, [](long i, TRA_Record& r) { log_problem(i + 1, static_cast<LONG>(i + 1), r); });
        site.settle(id);
        std::printf("  %-40s %9ld  in %.2f s (COPY into the store's table)\n", "fill", rows, now_seconds() - t0);
        raw.prepare("scan", "SELECT recno, image, memo FROM " + table + " WHERE recno > $1 ORDER BY recno LIMIT $2");

        platform::HeadlessTerminal term;
        screen::Handler h(term);
        screen::UseHandler use(h);
        f.open_shared();
        store_ok("open shared");

        using namespace qbe::type;
        struct Case {
            const char* what;
            std::vector<QbeCriterion> criteria;
        };
        const Case cases[] = {
            {"client begins \"zzz\" (matches nothing)", {{5, begins, "zzz", 0, 0}}},
            {"client begins \"Client 123\" (a few)", {{5, begins, "Client 123", 0, 0}}},
        };
        for (const Case& k : cases) {
            const qbe::Criteria c = criteria_of(k.criteria);
            search(c, true);   // warms the server's cache for both sides
            QbeRun best_store, best_raw;
            best_store.seconds = best_raw.seconds = 1e9;
            double store_trips = 0, raw_trips = 0, store_cpu = 0, raw_cpu = 0;
            for (int i = 0; i < 3; ++i) {
                const uint64_t before = pg::round_trips_total();
                double cpu = cpu_seconds();
                QbeRun s = search(c, true);
                store_ok("search");
                if (s.seconds < best_store.seconds) {
                    best_store = s;
                    store_trips = double(pg::round_trips_total() - before);
                    store_cpu = cpu_seconds() - cpu;
                }
                const long raw_before = raw.round_trips;
                cpu = cpu_seconds();
                QbeRun r = raw_search(raw, c, batch);
                if (r.seconds < best_raw.seconds) {
                    best_raw = r;
                    raw_trips = double(raw.round_trips - raw_before);
                    raw_cpu = cpu_seconds() - cpu;
                }
            }
            if (best_store.read != best_raw.read || best_store.found != best_raw.found)
                std::printf("  %s: the search read %ld and found %ld, the raw side %ld and %ld\n", k.what,
                            static_cast<long>(best_store.read), static_cast<long>(best_store.found),
                            static_cast<long>(best_raw.read), static_cast<long>(best_raw.found));
            std::printf("  %-40s %9ld read %6ld found   this process busy: search %.2f of %.2f s, raw %.2f of %.2f s\n",
                        k.what, static_cast<long>(best_store.read), static_cast<long>(best_store.found), store_cpu,
                        best_store.seconds, raw_cpu, best_raw.seconds);
            std::printf("  %-40s search %9.0f/s %7.2f round trips/1,000   raw %9.0f/s %7.2f round trips/1,000   "
                        "search/raw %5.2f   goal: search >= 300,000/s\n",
                        "", best_store.read / best_store.seconds, 1000 * store_trips / best_store.read,
                        best_raw.read / best_raw.seconds, 1000 * raw_trips / best_raw.read,
                        best_store.seconds / best_raw.seconds);
            std::fflush(stdout);
        }
        f.close();
    }
    return 0;
}
