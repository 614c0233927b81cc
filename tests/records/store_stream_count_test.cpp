// Long bulk runs keep the record count themselves (the count triggers are
// set aside inside the run's transaction): the count is right for the
// station in the run, for other stations before and after the flush, after a
// run ended by close or by a rebuild, after a duplicate, and after the
// station dies in the middle of the run; the file check finds nothing.
#include <sqlite3.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "store_fixture.h"

using namespace kova;
using kova::test::Pipe;
using kova::test::spawn;
using kova::test::StoreTest;
using kova::test::wait_child;

namespace {

struct Station {
    TRA_Buffer buf;
    DataFile f{decl::TRA, &buf.RECORD, buf.MEMO.data()};
    // The record number added, 0 on failure (the error code then stands).
    LONG add(LONG doc) {
        f.clear_buffer();
        buf.DOC_NUMBER = doc;
        f.add();
        return errorcode() == 0 ? f.pointer() : 0;
    }
    void del(LONG recno) {
        f.get(recno);
        f.del();
        EXPECT_EQ(errorcode(), 0) << error_detail();
    }
};

// The count triggers as the file holds them.
int count_triggers(const std::string& p) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(p.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return -1;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type='trigger' AND name LIKE 'kova_count_%'", -1, &s,
                       nullptr);
    int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

void expect_sound(const std::string& p) {
    for (const std::string& line : check_data_file(decl::TRA, p)) ADD_FAILURE() << line;
    if (!test::on_postgres()) {
        EXPECT_EQ(count_triggers(p), 2);
    }
}

}  // namespace

TEST_F(StoreTest, LongStreamsKeepTheRecordCount) {
    enum class End { Flush, Close, Rebuild };
    struct Case {
        const char* what;
        int adds;       // in the stream, documents 1000.. (after 5 records made before it)
        int deletes;    // of the stream's own first records, after the adds
        bool duplicate; // one add of an existing document in the middle
        End end;
    } cases[] = {
        {"a short stream", 10, 2, false, End::Flush},
        {"a long stream", 300, 0, false, End::Flush},
        {"a long stream with deletes", 300, 40, false, End::Flush},
        {"a long stream with a duplicate", 300, 5, true, End::Flush},
        {"a long stream ended by close", 200, 10, false, End::Close},
        {"a long stream ended by a rebuild", 200, 10, true, End::Rebuild},
    };
    const std::string p = path("TRACK.dat");
    struct Reset {
        ~Reset() { treat_directories_as_network(false); }
    } reset;
    for (int network = 0; network < 2; ++network)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(network ? "rollback journal" : "WAL");
        treat_directories_as_network(network == 1);
        remove_data_file(decl::TRA);
        fresh(decl::TRA).close();
        Station a, b;
        a.f.open_shared();
        b.f.open_shared();
        ASSERT_EQ(errorcode(), 0) << error_detail();
        for (LONG d = 1; d <= 5; ++d) ASSERT_NE(a.add(d), 0);
        a.f.stream();
        ASSERT_EQ(errorcode(), 0) << error_detail();
        std::vector<LONG> added;
        LONG want = 5;
        for (int i = 0; i < c.adds; ++i) {
            if (c.duplicate && i == c.adds / 2) {
                EXPECT_EQ(a.add(3), 0);
                EXPECT_EQ(errorcode(), err::DUPLICATE_KEY) << "the duplicate is reported for its own record";
                CLRERR();
            }
            LONG r = a.add(1000 + i);
            ASSERT_NE(r, 0) << error_detail();
            added.push_back(r);
            ++want;
            if (i % 50 == 0) {
                EXPECT_EQ(a.f.records(), want);
            }
        }
        for (int i = 0; i < c.deletes; ++i) {
            a.del(added[static_cast<std::size_t>(i)]);
            --want;
        }
        EXPECT_EQ(a.f.records(), want) << "the station in the run counts its own writes";
        EXPECT_EQ(b.f.records(), 5) << "nothing of the run is seen before its end";
        switch (c.end) {
            case End::Flush: a.f.flush(); break;
            case End::Close: a.f.close(); break;
            case End::Rebuild:
                b.f.close();
                a.f.rebuild_keys();
                ASSERT_EQ(errorcode(), 0) << error_detail();
                a.f.close();   // it took the file exclusively
                break;
        }
        ASSERT_EQ(errorcode(), 0) << error_detail();
        if (!a.f.is_open()) a.f.open_shared();
        if (!b.f.is_open()) b.f.open_shared();
        ASSERT_EQ(errorcode(), 0) << error_detail();
        EXPECT_EQ(a.f.records(), want);
        EXPECT_EQ(b.f.records(), want) << "another station sees the run's count at its end";
        TRA.DOC_NUMBER = 3;
        file(TRA).open_shared();
        file(TRA).get(TRA.DOC_KEY);
        EXPECT_EQ(errorcode(), 0);
        EXPECT_EQ(file(TRA).pointer(), 3) << "the duplicate added nothing";
        file(TRA).close();
        // the triggers are back: writes after the run are counted again
        ASSERT_NE(b.add(5000), 0) << error_detail();
        b.del(1);
        EXPECT_EQ(a.f.records(), want);
        ASSERT_NE(b.add(5001), 0);
        EXPECT_EQ(a.f.records(), want + 1);
        a.f.close();
        b.f.close();
        expect_sound(p);
    }
}

// A station killed in the middle of a long run leaves the file as before the
// run: count, triggers and records.
TEST_F(StoreTest, AStationKilledInALongStreamLeavesTheCountAsItWas) {
    fresh(decl::TRA).close();
    const std::string p = path("TRACK.dat");
    Station a;
    a.f.open_shared();
    for (LONG d = 1; d <= 7; ++d) ASSERT_NE(a.add(d), 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "killed in the first run" : "killed in a run after a flushed one");
        a.f.close();   // a child must not inherit an open connection
        Pipe ready;
        pid_t child = spawn([&, round] {
            ready.close_read();
            Station s;
            s.f.open_shared();
            if (errorcode()) return 1;
            LONG doc = 10000 * (round + 1);
            if (round == 1) {
                s.f.stream();
                for (int i = 0; i < 100; ++i) if (!s.add(doc++)) return 2;
                s.f.flush();
                if (errorcode()) return 3;
            }
            s.f.stream();
            for (int i = 0; i < 400; ++i) if (!s.add(doc++)) return 2;
            s.del(1);
            ready.send('r');
            for (;;) pause();
        });
        ready.close_write();
        ASSERT_EQ(ready.receive(), 'r');
        kill(child, SIGKILL);
        EXPECT_EQ(wait_child(child), 128 + SIGKILL);
        a.f.open_shared();
        ASSERT_EQ(errorcode(), 0) << error_detail();
        // round 0: the 7 made here; round 1: and one add of round 0, and
        // the child's flushed run of 100
        const LONG before = round == 0 ? 7 : 108;
        EXPECT_EQ(a.f.records(), before);
        expect_sound(p);
        a.f.get(1);
        EXPECT_EQ(errorcode(), 0) << "the run's delete is gone with it";
        // writes go on being counted
        ASSERT_NE(a.add(90000 + round), 0) << error_detail();
        EXPECT_EQ(a.f.records(), before + 1);
    }
    a.f.close();
    expect_sound(p);
}

// Another station's add waits out a long run and is counted after it, with
// the triggers the run made again.
TEST_F(StoreTest, AnAddWaitingForALongStreamIsCountedAfterIt) {
    fresh(decl::TRA).close();
    const std::string p = path("TRACK.dat");
    // The other station starts before this one opens anything (a child must
    // not inherit an open connection).
    Pipe go, started;
    pid_t child = spawn([&] {
        go.close_write();
        started.close_read();
        if (go.receive() != 'g') return 4;
        Station s;
        s.f.open_shared();
        if (errorcode()) return 1;
        set_wait_time(10);
        started.send('s');
        if (!s.add(5000)) return 2;   // waits for the run's lock
        return s.f.records() == 3 + 200 + 1 ? 0 : 3;
    });
    go.close_read();
    started.close_write();
    Station a;
    a.f.open_shared();
    for (LONG d = 1; d <= 3; ++d) ASSERT_NE(a.add(d), 0);
    a.f.stream();
    for (LONG d = 100; d < 300; ++d) ASSERT_NE(a.add(d), 0);
    go.send('g');
    ASSERT_EQ(started.receive(), 's');
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(a.f.records(), 203);
    a.f.flush();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    EXPECT_EQ(wait_child(child), 0);
    EXPECT_EQ(a.f.records(), 204);
    a.f.close();
    expect_sound(p);
}
