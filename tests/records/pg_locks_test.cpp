// The advisory locks of a PostgreSQL site's data file between real
// sessions: opens, holds, the whole-file lock of a bulk run, waiting, and a
// station killed with its locks (over TCP, idle or in the middle of a query).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "pg_env.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "records/errors.h"
#include "records/postgres/locks.h"

namespace kova::test {
namespace {

using pg::AdvisoryLocks;
using R = AdvisoryLocks::Result;

class PgLocks : public ::testing::Test {
protected:
    std::string site;   // a schema name of its own: the lock keys of this test only
    pg::Connection a, b;
    void SetUp() override {
        KOVA_SKIP_WITHOUT_PG();
        site = unique_schema_name("locks");
        ASSERT_TRUE(a.connect(pg_socket_conninfo())) << a.failure().detail;
        ASSERT_TRUE(b.connect(pg_tcp_conninfo())) << b.failure().detail;
    }
};

TEST_F(PgLocks, OpenModesConflictAsSharingSays) {
    struct Case {
        bool first_exclusive, second_exclusive;
        R second;
    } cases[] = {
        {false, false, R::ok},
        {false, true, R::busy},
        {true, false, R::busy},
        {true, true, R::busy},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string file = "F" + std::to_string(++n) + ".dat";
        AdvisoryLocks la(a, site, file), lb(b, site, file);
        ASSERT_EQ(la.open(c.first_exclusive, 0), R::ok);
        EXPECT_EQ(lb.open(c.second_exclusive, 0), c.second) << c.first_exclusive << c.second_exclusive;
        la.close_open();
        EXPECT_EQ(lb.open(c.second_exclusive, 0), R::ok) << "free once the first open ended";
    }
    // From shared to exclusive only when nobody else has it open.
    AdvisoryLocks la(a, site, "UP.dat"), lb(b, site, "UP.dat");
    ASSERT_EQ(la.open(false, 0), R::ok);
    ASSERT_EQ(lb.open(false, 0), R::ok);
    EXPECT_EQ(la.upgrade(0), R::busy);
    lb.close_open();
    EXPECT_EQ(la.upgrade(0), R::ok);
    EXPECT_EQ(lb.open(false, 0), R::busy);
    la.close_open();
    EXPECT_EQ(lb.open(false, 0), R::ok) << "the upgrade left no shared lock behind";
}

TEST_F(PgLocks, HoldsConflictBetweenSessionsOnlyAndSitesKeepApart) {
    AdvisoryLocks la(a, site, "TRACK.dat"), lb(b, site, "TRACK.dat");
    AdvisoryLocks other_file(b, site, "CLIENTS.dat"), other_site(b, site + "x", "TRACK.dat");
    ASSERT_EQ(la.hold(5, 0), R::ok);
    EXPECT_EQ(la.hold(5, 0), R::ok) << "a session's own hold again";
    EXPECT_EQ(lb.hold(5, 0), R::busy);
    EXPECT_TRUE(lb.held_elsewhere(5));
    EXPECT_FALSE(la.held_elsewhere(5));
    EXPECT_FALSE(lb.held_elsewhere(6));
    EXPECT_EQ(lb.hold(6, 0), R::ok) << "another record";
    EXPECT_EQ(other_file.hold(5, 0), R::ok) << "the same number in another file";
    EXPECT_EQ(other_site.hold(5, 0), R::ok) << "the same file of another site";
    // One release frees it, however often it was held.
    la.release(5);
    EXPECT_FALSE(lb.held_elsewhere(5));
    EXPECT_EQ(lb.hold(5, 0), R::ok);
    EXPECT_EQ(la.hold(5, 0), R::busy);
    EXPECT_EQ(la.hold(2147483647, 0), R::ok) << "the highest record number";
}

TEST_F(PgLocks, ABulkRunHasTheWholeFileAndNoHoldElsewhere) {
    AdvisoryLocks la(a, site, "TRACK.dat"), lb(b, site, "TRACK.dat");
    bool records_held = false, file_locked = false;
    ASSERT_EQ(la.hold(7, 0), R::ok);
    EXPECT_EQ(lb.lock_file(0, records_held), R::busy);
    EXPECT_TRUE(records_held) << "refused for a record held elsewhere";
    ASSERT_EQ(la.lock_file(0, records_held), R::ok) << "a station's own hold is no obstacle";
    EXPECT_TRUE(lb.bulk_elsewhere());
    EXPECT_FALSE(la.bulk_elsewhere());
    EXPECT_EQ(lb.hold(8, 0, &file_locked), R::busy);
    EXPECT_TRUE(file_locked);
    EXPECT_EQ(lb.enter_write(0), R::busy);
    EXPECT_EQ(lb.lock_file(0, records_held), R::busy);
    EXPECT_FALSE(records_held) << "refused for the other bulk run";
    ASSERT_EQ(la.hold(9, 0), R::ok) << "holds of the bulk run's own station";
    const int64_t keep[] = {7};
    la.unlock_file(keep);
    EXPECT_FALSE(lb.bulk_elsewhere());
    EXPECT_EQ(lb.hold(7, 0), R::busy) << "the kept hold stays";
    EXPECT_EQ(lb.hold(9, 0), R::ok) << "the others went with the lock";
    // A write takes the gate in its own transaction; it goes with the commit.
    lb.release(9);
    ASSERT_TRUE(b.exec("BEGIN").ok());
    ASSERT_EQ(lb.enter_write(0), R::ok);
    EXPECT_EQ(la.lock_file(0, records_held), R::busy) << "a write under way elsewhere";
    ASSERT_TRUE(b.exec("COMMIT").ok());
    EXPECT_EQ(la.lock_file(0, records_held), R::ok);
    la.unlock_file({});
    EXPECT_EQ(lb.hold(7, 0), R::ok) << "nothing kept this time";
    EXPECT_EQ(la.lock_file(0, records_held), R::busy);
    lb.release(7);
    EXPECT_EQ(la.lock_file(0, records_held), R::ok) << "the gate is free once the last hold is released";
}

// A station in another process (over TCP, as on another host) that takes
// the locks, says so on the pipe, then does what `then` says.
pid_t station(const std::string& site, int64_t recno, const char* then, int& ready_fd) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        pg::Connection c;
        if (!c.connect(pg_tcp_conninfo())) ::_exit(2);
        AdvisoryLocks l(c, site, "TRACK.dat");
        if (l.open(false, 0) != R::ok || l.hold(recno, 0) != R::ok) ::_exit(3);
        (void)!::write(fds[1], "h", 1);
        std::string what = then;
        if (what == "release after 300 ms") {
            platform::sleep_ms(300);
            l.release(recno);
            platform::sleep_ms(60000);
        } else if (what == "query") {
            c.exec("SELECT pg_sleep(120)");
        } else {
            platform::sleep_ms(120000);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    ready_fd = fds[0];
    return pid;
}

bool wait_ready(int fd) {
    char ch = 0;
    bool ok = ::read(fd, &ch, 1) == 1;
    ::close(fd);
    return ok;
}

TEST_F(PgLocks, AHoldWaitsAsLongAsItIsToldAndNoLonger) {
    AdvisoryLocks la(a, site, "TRACK.dat");
    int fd = -1;
    pid_t p = station(site, 12, "release after 300 ms", fd);
    ASSERT_GT(p, 0);
    ASSERT_TRUE(wait_ready(fd));
    EXPECT_EQ(la.hold(12, 0), R::busy);
    EXPECT_EQ(la.hold(12, 10000), R::ok) << "the other station let go within the wait";
    la.release(12);
    ::kill(p, SIGKILL);
    ::waitpid(p, nullptr, 0);

    pid_t q = station(site, 13, "sleep", fd);
    ASSERT_GT(q, 0);
    ASSERT_TRUE(wait_ready(fd));
    int64_t t0 = platform::monotonic_ms();
    EXPECT_EQ(la.hold(13, 400), R::busy);
    EXPECT_GE(platform::monotonic_ms() - t0, 400) << "gave up before the wait was over";
    ::kill(q, SIGKILL);
    ::waitpid(q, nullptr, 0);
}

TEST_F(PgLocks, AKilledStationsLocksGoWithItIdleOrInAQuery) {
    for (const char* then : {"sleep", "query"}) {
        AdvisoryLocks la(a, site, "TRACK.dat");
        int fd = -1;
        pid_t p = station(site, 21, then, fd);
        ASSERT_GT(p, 0);
        ASSERT_TRUE(wait_ready(fd)) << then;
        ASSERT_EQ(la.hold(21, 0), R::busy) << then;
        ASSERT_EQ(la.open(true, 0), R::busy) << then;
        if (std::string(then) == "query") {
            // Killed while the server runs its query, not before it began.
            bool running = false;
            for (int i = 0; i < 250 && !running; ++i) {
                pg::Result r = a.exec("SELECT count(*)::int4 FROM pg_stat_activity WHERE state = 'active' "
                                      "AND query = 'SELECT pg_sleep(120)'");
                running = r.ok() && r.int4(0, 0) > 0;
                if (!running) platform::sleep_ms(20);
            }
            ASSERT_TRUE(running);
        }
        ::kill(p, SIGKILL);
        ::waitpid(p, nullptr, 0);
        // The server notices the dead client (at once when idle; within the
        // connection check interval when its query runs).
        EXPECT_EQ(la.hold(21, 15000), R::ok) << then;
        EXPECT_EQ(la.open(true, 15000), R::ok) << then;
        la.release(21);
        la.close_open();
    }
}

TEST_F(PgLocks, ALostSessionIsAnErrorNamingTheServer) {
    AdvisoryLocks la(a, site, "TRACK.dat");
    pg::Params pid;
    pid.int4(a.backend_pid());
    ASSERT_TRUE(b.exec("SELECT pg_terminate_backend($1)", pid).ok());
    R r = R::ok;
    for (int i = 0; i < 50 && (r = la.hold(30, 0)) == R::ok; ++i) {
        la.release(30);
        platform::sleep_ms(20);
    }
    EXPECT_EQ(r, R::error);
    EXPECT_EQ(la.failure().code, err::UNKNOWN_DOS_ERROR);
    EXPECT_NE(la.failure().detail.find("PostgreSQL server"), std::string::npos) << la.failure().detail;
}

}  // namespace
}  // namespace kova::test
