// Several real processes (stations) on one data directory: sharing, holds,
// waits, a holder that dies, sequences under other stations' writes, and a
// station killed in the middle of its writes.
#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/dos.h"
#include "store_fixture.h"

using namespace kova;
using kova::test::Pipe;
using kova::test::spawn;
using kova::test::StoreTest;
using kova::test::TraStation;
using kova::test::wait_child;

namespace {

// A station's own view of the LAN names file.
struct SerStation {
    SER_Buffer buf;
    DataFile f{decl::SER, &buf.RECORD, nullptr};
};

void write_int(int fd, int32_t v) { (void)!write(fd, &v, sizeof v); }
bool read_int(int fd, int32_t& v) { return read(fd, &v, sizeof v) == static_cast<ssize_t>(sizeof v); }

int64_t ms_since(int64_t t0) { return platform::monotonic_ms() - t0; }

}  // namespace

TEST_F(StoreTest, ExclusiveOpenIsRefusedWhileAnotherProcessHasTheFileShared) {
    fresh(decl::SER);
    file(SER).close();
    Pipe ready, go;
    pid_t child = spawn([&] {
        SerStation s;
        s.f.open_shared();
        if (errorcode()) return 1;
        ready.send('r');
        go.receive();
        s.f.close();
        ready.send('c');
        return 0;
    });
    ASSERT_EQ(ready.receive(), 'r');
    SerStation me;
    me.f.open_exclusive();
    EXPECT_EQ(errorcode(), err::SHARING_VIOLATION);
    me.f.rebuild_keys();
    EXPECT_EQ(errorcode(), err::EXCLUSIVE_REQUIRED);
    me.f.open_shared();   // sharing is fine
    EXPECT_EQ(errorcode(), 0);
    me.f.close();
    // with a wait time the exclusive open rides out the other station
    set_wait_time(10);
    go.send('g');
    int64_t t0 = platform::monotonic_ms();
    me.f.open_exclusive();
    EXPECT_EQ(errorcode(), 0) << error_detail();
    EXPECT_LT(ms_since(t0), 9000);
    EXPECT_EQ(wait_child(child), 0);
}

TEST_F(StoreTest, AHoldGives43ToAnotherProcessAndTheWaitTakesItOnceReleased) {
    DataFile& f = fresh(decl::SER);
    SER.LAN_NUM = 1;
    f.add();
    Pipe ready;
    pid_t child = spawn([&] {
        SerStation s;
        s.f.open_shared();
        s.f.get(LONG{1});
        s.f.hold();
        if (errorcode()) return 1;
        ready.send('h');
        platform::sleep_ms(800);
        s.buf.LANNAME = "by the child";
        s.f.put();   // the rewrite releases the hold
        return errorcode() == 0 ? 0 : 2;
    });
    ASSERT_EQ(ready.receive(), 'h');
    // without waiting: 43 at once, nothing read
    int64_t t0 = platform::monotonic_ms();
    f.hold(0.1);
    EXPECT_EQ(errorcode(), err::RECORD_HELD);
    f.get(LONG{1});
    EXPECT_EQ(errorcode(), err::RECORD_HELD);
    EXPECT_LT(ms_since(t0), 500);
    // a rewrite of the held record is refused as well
    f.put();
    EXPECT_EQ(errorcode(), err::RECORD_HELD);
    // the wait time takes it once the other station lets go
    set_wait_time(120);
    f.hold();
    f.get(LONG{1});
    EXPECT_EQ(errorcode(), 0) << error_detail();
    EXPECT_GE(ms_since(t0), 500);
    EXPECT_EQ(SER.LANNAME.str(), "by the child");   // read after the other station's rewrite
    EXPECT_EQ(f.held(), 1);
    set_wait_time(std::nullopt);
    EXPECT_EQ(wait_child(child), 0);
}

TEST_F(StoreTest, AHeldRecordReadAgainKeepsItsHoldWhileOthersAreRead) {
    // hold() on the current record, then the usual read of it under the
    // hold and reads of other records before the rewrite: the hold stays.
    DataFile& f = fresh(decl::SER);
    for (SHORT n : {1, 2, 3}) {
        SER.clear();
        SER.LAN_NUM = n;
        f.add();
    }
    struct Read {
        const char* how;
        void (*read_again)(DataFile&);
    };
    for (const Read& r : {Read{"by number", [](DataFile& d) { d.get(LONG{1}); }},
                          Read{"by key", [](DataFile& d) { SER.LAN_NUM = 1; d.get(SER_Buffer::K_NUM); }},
                          Read{"in a sequence", [](DataFile& d) { d.set(); d.next(); }}}) {
        SCOPED_TRACE(r.how);
        f.get(LONG{1});
        f.hold();
        r.read_again(f);
        ASSERT_EQ(errorcode(), 0) << error_detail();
        f.get(LONG{2});
        f.get(LONG{3});
        EXPECT_EQ(f.held(), 1);
        const pid_t child = spawn([] {
            SerStation s;
            s.f.open_shared();
            s.f.hold(0.1);
            s.f.get(LONG{1});
            return errorcode() == err::RECORD_HELD ? 0 : 1;
        });
        EXPECT_EQ(wait_child(child), 0);   // still held here
        f.release();
    }
}

TEST_F(StoreTest, AHolderKilledWithSigkillReleasesItsHold) {
    DataFile& f = fresh(decl::SER);
    SER.LAN_NUM = 1;
    f.add();
    Pipe ready;
    pid_t child = spawn([&] {
        SerStation s;
        s.f.open_shared();
        s.f.get(LONG{1});
        s.f.hold();
        if (errorcode()) return 1;
        ready.send('h');
        for (;;) pause();
    });
    ASSERT_EQ(ready.receive(), 'h');
    f.hold(0.1);
    f.get(LONG{1});
    EXPECT_EQ(errorcode(), err::RECORD_HELD);
    kill(child, SIGKILL);
    EXPECT_EQ(wait_child(child), 128 + SIGKILL);
    // On a database server the hold goes when the server has seen the
    // connection close, a moment after the process: wait for it there.
    f.hold(test::on_postgres() ? 5 : 0.1);
    f.get(LONG{1});
    EXPECT_EQ(errorcode(), 0);
    EXPECT_EQ(f.held(), 1);
    // and its shared open is gone too
    f.close();
    f.open_exclusive();
    EXPECT_EQ(errorcode(), 0);
}

TEST_F(StoreTest, AFileLockOfAnotherProcessMakesWritesWaitOr32) {
    DataFile& f = fresh(decl::SER);
    Pipe ready;
    pid_t child = spawn([&] {
        SerStation s;
        s.f.open_shared();
        s.f.stream();   // locks the file
        if (errorcode()) return 1;
        for (LONG n = 1; n <= 20; ++n) {
            s.buf.LAN_NUM = n;
            s.f.add();
        }
        ready.send('l');
        platform::sleep_ms(600);
        s.f.flush();
        return errorcode() == 0 ? 0 : 2;
    });
    ASSERT_EQ(ready.receive(), 'l');
    EXPECT_EQ(f.records(), 0);   // nothing of the stream is visible before its flush
    SER.LAN_NUM = 100;
    f.add();
    EXPECT_EQ(errorcode(), err::FILE_LOCKED);
    set_wait_time(30);
    f.add();
    EXPECT_EQ(errorcode(), 0) << error_detail();
    EXPECT_EQ(f.records(), 21);
    set_wait_time(std::nullopt);
    EXPECT_EQ(wait_child(child), 0);
}

TEST_F(StoreTest, ASequenceKeepsItsPlaceWhileAnotherProcessAddsAndDeletes) {
    DataFile& f = fresh(decl::TRA);
    {
        TraStation s;
        s.f.open_shared();
        for (LONG d = 10; d <= 300; d += 10) ASSERT_NE(s.add(d), 0);
    }
    f.set(TRA.DOC_KEY);
    for (int i = 0; i < 5; ++i) f.next();   // 10..50, with read-ahead beyond
    ASSERT_EQ(TRA.DOC_NUMBER, 50);
    EXPECT_EQ(TRA.MEMO.str(), "memo 50");

    pid_t child = spawn([&] {
        TraStation s;
        s.f.open_shared();
        bool ok = s.del_doc(60) && s.add(55) && s.add(5) && s.del_doc(50) && s.del_doc(70) && s.add(65) && s.del_doc(40);
        // rewrite 80 into 45: it moves behind the position
        s.buf.DOC_NUMBER = 80;
        s.f.get(TRA.DOC_KEY);
        s.buf.DOC_NUMBER = 45;
        s.buf.MEMO = "moved";
        s.f.put();
        return ok && errorcode() == 0 ? 0 : 1;
    });
    ASSERT_EQ(wait_child(child), 0);
    // The read-ahead of a database server's site may show the file as it
    // stood a moment ago: past that moment every change is seen.
    std::this_thread::sleep_for(std::chrono::milliseconds(read_ahead_age() + 20));

    std::vector<LONG> forward;
    for (int i = 0; i < 4 && !f.eof(); ++i) {
        f.next();
        forward.push_back(TRA.DOC_NUMBER);
    }
    EXPECT_EQ(forward, (std::vector<LONG>{55, 65, 90, 100}));
    // and back again past where the sequence started
    std::vector<LONG> back;
    while (!f.bof()) {
        f.previous();
        back.push_back(TRA.DOC_NUMBER);
    }
    EXPECT_EQ(back, (std::vector<LONG>{90, 65, 55, 45, 30, 20, 10, 5}));
    f.get(TRA.DOC_KEY);
    EXPECT_EQ(errorcode(), 0);
    // the buffer holds 5 now
    EXPECT_EQ(TRA.DOC_NUMBER, 5);
}

// A station killed (SIGKILL) in the middle of a stream of adds loses no add
// that had returned success, and no bulk run is half there.
TEST_F(StoreTest, KillDuringAddsLosesNoCommittedAdd) {
    fresh(decl::TRA);
    file(TRA).close();
    std::mt19937 rnd(12345);
    std::set<LONG> committed;
    std::map<LONG, LONG> doc_of;
    const int rounds = std::getenv("KOVA_STORE_STRESS") ? 40 : 4;
    int32_t next_doc = 1;
    for (int round = 0; round < rounds; ++round) {
        bool bulk = round % 2 == 1;
        Pipe report;
        int32_t first_doc = next_doc;
        pid_t child = spawn([&] {
            report.close_read();
            TraStation s;
            s.f.open_shared();
            if (errorcode()) return 1;
            for (int32_t doc = first_doc;; ++doc) {
                if (bulk) {
                    if (doc % 25 == 1 || doc == first_doc) s.f.stream();
                    if (!s.add(doc)) return 2;
                    if (doc % 25 == 0) {
                        s.f.flush();
                        if (errorcode()) return 3;
                        write_int(report.fd[1], -doc);   // the batch up to doc is committed
                    }
                } else {
                    LONG r = s.add(doc);
                    if (!r) return 2;
                    // The number and its record number in one write: a kill
                    // between two writes would leave the number without it.
                    const int32_t pair[2] = {doc, static_cast<int32_t>(r)};
                    (void)!write(report.fd[1], pair, sizeof pair);
                }
            }
        });
        report.close_write();
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + rnd() % 250));
        kill(child, SIGKILL);
        int32_t v;
        while (read_int(report.fd[0], v)) {
            if (v < 0) {
                for (int32_t d = next_doc; d <= -v; ++d) doc_of[d] = 0;
                next_doc = -v + 1;
            } else {
                int32_t r;
                ASSERT_TRUE(read_int(report.fd[0], r));
                doc_of[v] = r;
                committed.insert(r);
                next_doc = v + 1;
            }
        }
        EXPECT_EQ(wait_child(child), 128 + SIGKILL);
        // Start the next round after every doc that may have reached the file.
        DataFile& f = file(TRA);
        f.open_shared();
        ASSERT_EQ(errorcode(), 0) << error_detail();
        f.set(TRA.DOC_KEY);
        f.previous();
        if (errorcode() == 0) next_doc = std::max(next_doc, TRA.DOC_NUMBER + 1);
        // A bulk run is all there or absent: docs of an unflushed batch are absent.
        if (bulk) {
            TRA.DOC_NUMBER = ((next_doc - 1) / 25) * 25 + 1;
            f.set_from_buffer(TRA.DOC_KEY);
            EXPECT_TRUE(f.eof()) << "half of a bulk run survived";
        }
        f.close();
        next_doc = ((next_doc + 24) / 25) * 25 + 1;   // start batches on a boundary
    }
    DataFile& f = file(TRA);
    f.open_shared();
    ASSERT_EQ(errorcode(), 0);
    for (auto [doc, r] : doc_of) {
        TRA.DOC_NUMBER = doc;
        f.get(TRA.DOC_KEY);
        ASSERT_EQ(errorcode(), 0) << "committed doc " << doc << " lost";
        if (r) {
            EXPECT_EQ(f.pointer(), r);
        }
        EXPECT_EQ(TRA.MEMO.str(), "memo " + std::to_string(doc));
    }
    EXPECT_GT(doc_of.size(), 10u);
    f.close();
    auto findings = check_data_file(decl::TRA, path("TRACK.dat"));
    for (const std::string& line : findings) ADD_FAILURE() << line;
}

// A child process does not inherit its parent's open files: it sees them
// closed, opens its own, and leaves the parent's connection and locks alone.
TEST_F(StoreTest, AForkedChildStartsWithItsParentsFilesClosed) {
    DataFile& f = fresh(decl::SER);
    SER.LAN_NUM = 1;
    f.add();
    f.get(LONG{1});
    f.hold();
    ASSERT_EQ(f.held(), 1);
    f.set(SER.K_NUM);
    pid_t child = spawn([&] {
        // the parent's sequence is not the child's: a closed file is at both ends
        if (!file(SER).eof() || !file(SER).bof()) return 6;
        if (file(SER).is_open() || file(SER).pointer() != 0) return 1;
        file(SER).get(LONG{1});
        if (errorcode() != err::FILE_NOT_OPEN) return 2;
        file(SER).open_shared();
        if (errorcode()) return 3;
        file(SER).hold(0.1);
        file(SER).get(LONG{1});   // the parent's hold stands
        if (errorcode() != err::RECORD_HELD) return 4;
        SER.LAN_NUM = 2;
        file(SER).add();
        if (errorcode()) return 5;
        file(SER).close();
        std::exit(0);   // static destructors run: they must not touch the parent's files
    });
    EXPECT_EQ(wait_child(child), 0);
    EXPECT_TRUE(f.is_open());
    EXPECT_EQ(f.held(), 1);
    EXPECT_EQ(f.records(), 2);
    SER.LANNAME = "still ours";
    f.put();
    EXPECT_EQ(errorcode(), 0);
}

// Stations writing at the same moment all get through: momentary write
// contention is ridden out without a wait time being set.
TEST_F(StoreTest, SeveralStationsWritingAtOnceAllSucceed) {
    fresh(decl::TRA);
    file(TRA).close();
    const int stations = 4, each = 60;
    Pipe start;
    std::vector<pid_t> kids;
    for (int s = 0; s < stations; ++s) {
        kids.push_back(spawn([&, s] {
            TraStation st;
            st.f.open_shared();
            if (errorcode()) return 1;
            start.close_write();
            start.receive();
            for (int i = 0; i < each; ++i) {
                LONG r = st.add(1 + s * 1000 + i);
                if (!r) return 10 + errorcode() % 100;
                st.buf.TOTAL_TIME = i;
                st.f.put();
                if (errorcode()) return 2;
            }
            return 0;
        }));
    }
    start.close_read();
    start.close_write();   // every child's receive() returns at once: go
    for (pid_t k : kids) EXPECT_EQ(wait_child(k), 0);
    DataFile& f = file(TRA);
    f.open_shared();
    EXPECT_EQ(f.records(), stations * each);
    f.close();
    auto findings = check_data_file(decl::TRA, path("TRACK.dat"));
    for (const std::string& line : findings) ADD_FAILURE() << line;
}

// On a network file system the files use the rollback journal: stations
// still read while another writes, and the directory is warned about.
TEST_F(StoreTest, RollbackJournalModeForNetworkDirectories) {
    KOVA_SQLITE_ONLY("the rollback journal");
    struct Reset {
        ~Reset() { treat_directories_as_network(false); }
    } reset;
    treat_directories_as_network(true);
    DataFile& f = fresh(decl::TRA);
    EXPECT_NE(store_warning().find("network"), std::string::npos);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path("TRACK.dat").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "delete");
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    TraStation first;
    first.f.open_shared();
    for (LONG d = 1; d <= 20; ++d) first.add(d);
    first.f.close();
    pid_t child = spawn([&] {
        TraStation s;
        s.f.open_shared();
        for (LONG d = 21; d <= 120; ++d)
            if (!s.add(d)) return 1;
        return 0;
    });
    // read sequences the whole time the other station writes
    int rounds = 0;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        f.set(TRA.DOC_KEY);
        LONG last = 0;
        while (!f.eof()) {
            f.next();
            ASSERT_EQ(errorcode(), 0) << error_detail();
            ASSERT_GT(TRA.DOC_NUMBER, last);
            last = TRA.DOC_NUMBER;
        }
        ++rounds;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(rounds, 0);
    EXPECT_EQ(f.records(), 120);
    f.close();
    EXPECT_TRUE(check_data_file(decl::TRA, path("TRACK.dat")).empty());
}

// Stations that find the file missing at the same moment and all create it
// end with one file that holds what each of them added.
TEST_F(StoreTest, StationsCreatingAFileAtOnceEndWithOneFile) {
    const int stations = 3;
    Pipe start;
    std::vector<pid_t> kids;
    for (int s = 0; s < stations; ++s) {
        kids.push_back(spawn([&, s] {
            start.close_write();
            start.receive();
            set_wait_time(10);   // rides out another station's moment of exclusive use after its create
            SerStation st;
            st.f.open_shared();
            if (errorcode() == err::FILE_NOT_FOUND) {
                st.f.create();
                if (errorcode() == err::ACCESS_DENIED) st.f.open_shared();   // another one was quicker
            }
            if (errorcode() != 0) return 2;
            if (st.f.open_mode() == OpenMode::Exclusive) {
                st.f.close();
                st.f.open_shared();
            }
            st.buf.LAN_NUM = s + 1;
            st.f.add();
            return errorcode() == 0 ? 0 : 3;
        }));
    }
    start.close_read();
    start.close_write();
    for (pid_t k : kids) EXPECT_EQ(wait_child(k), 0);
    DataFile& f = file(SER);
    f.open_shared();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    EXPECT_EQ(f.records(), stations);
    f.close();
    EXPECT_TRUE(check_data_file(decl::SER, path("SERVER.dat")).empty());
    for (const auto& e : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".new-"), std::string::npos) << e.path();
}

// A station that finds a file another station has just created (and still
// has open exclusively from the create) waits for that moment to pass, even
// without a wait time; an ordinary exclusive open is still refused at once.
TEST_F(StoreTest, AnOpenWaitsOutTheCreatorsMomentOfExclusiveUse) {
    for (bool created : {true, false}) {
        SCOPED_TRACE(created ? "just created" : "opened exclusively");
        DataFile& f = file(SER);
        if (created) {
            f.create();
        } else {
            f.create();
            f.close();
            f.open_exclusive();
        }
        ASSERT_EQ(errorcode(), 0) << error_detail();
        Pipe ready;
        pid_t child = spawn([&] {
            ready.close_read();
            (void)file(SER).is_open();   // lets go of the parent's descriptors (and so of its locks)
            ready.send('r');
            SerStation s;
            int64_t t0 = platform::monotonic_ms();
            s.f.open_shared();
            int code = errorcode();
            if (code == 0) return ms_since(t0) >= 200 ? 0 : 1;
            // Refused before the parent let go: it did not wait (no time
            // bound here: a connection to a server may take long under load).
            return code == err::SHARING_VIOLATION ? 10 : 2;
        });
        ready.close_write();
        ASSERT_EQ(ready.receive(), 'r');
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        f.close();
        EXPECT_EQ(wait_child(child), created ? 0 : 10);
        remove_data_file(decl::SER);
    }
}
