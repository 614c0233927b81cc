// What the store does after things went wrong: a station killed in the
// middle of a write under the rollback journal, a bulk run whose transaction
// was lost half-way, a record number past the 32-bit range, damaged index
// pages, a hold that had to wait for another station.
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/filelock.h"
#include "store_fixture.h"

using namespace kova;
using kova::test::Pipe;
using kova::test::spawn;
using kova::test::StoreTest;
using kova::test::tamper;
using kova::test::TraStation;
using kova::test::wait_child;

namespace {

struct AsNetwork {
    AsNetwork() { treat_directories_as_network(true); }
    ~AsNetwork() { treat_directories_as_network(false); }
};

// A child that starts a large write transaction on the database at p with
// SQLite's smallest page cache (so that changed pages reach the database
// file before the commit, as in any commit's last phase) and is killed with
// SIGKILL in the middle of it: a hot journal is left beside the file.
void die_in_a_write(const std::string& p, const std::string& sql) {
    pid_t child = spawn([&] {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(p.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 1;
        if (sqlite3_exec(db, "PRAGMA cache_size=1; BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK) return 2;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return 3;
        kill(getpid(), SIGKILL);
        return 4;
    });
    ASSERT_EQ(wait_child(child), 128 + SIGKILL);
    ASSERT_EQ(access((p + "-journal").c_str(), F_OK), 0) << "no hot journal was left";
}


const char* const kManyRows =
    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 3000) ";

}  // namespace

TEST_F(StoreTest, AStationKilledInAWriteUnderTheRollbackJournalLeavesAFileThatOpens) {
    KOVA_SQLITE_ONLY("the rollback journal");
    AsNetwork network;
    TraStation s;
    fresh(decl::TRA);
    file(TRA).close();
    s.f.open_shared();
    for (LONG d = 1; d <= 5; ++d) ASSERT_NE(s.add(d), 0);
    s.f.close();
    die_in_a_write(path("TRACK.dat"), std::string("INSERT INTO records(image) ") + kManyRows +
                                          "SELECT randomblob(555) FROM n;");
    // The check says so and changes nothing.
    auto findings = check_data_file(decl::TRA, path("TRACK.dat"));
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_NE(findings[0].find("stopped in the middle of a write"), std::string::npos) << findings[0];
    EXPECT_EQ(access(path("TRACK.dat-journal").c_str(), F_OK), 0);

    // Every station opens it again, sees the last committed state, and the
    // file stays sound.
    DataFile& f = file(TRA);
    f.open_shared();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    EXPECT_EQ(f.records(), 5);
    TRA.DOC_NUMBER = 5;
    f.get(TRA.DOC_KEY);
    EXPECT_EQ(errorcode(), 0);
    EXPECT_EQ(TRA.MEMO.str(), "memo 5");
    f.close();
    EXPECT_NE(access(path("TRACK.dat-journal").c_str(), F_OK), 0);
    for (const std::string& line : check_data_file(decl::TRA, path("TRACK.dat"))) ADD_FAILURE() << line;
}

TEST_F(StoreTest, AnotherProgramsDatabaseWithAHotJournalIsLeftAsItIs) {
    KOVA_SQLITE_ONLY("the rollback journal");
    AsNetwork network;
    std::string p = path("SERVER.dat");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=DELETE; CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    die_in_a_write(p, std::string("INSERT INTO t(x) ") + kManyRows + "SELECT randomblob(500) FROM n;");
    std::string before = test::read_bytes(p);
    std::string journal = test::read_bytes(p + "-journal");
    auto findings = check_data_file(decl::SER, p);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_NE(findings[0].find("not a KOVA data file"), std::string::npos) << findings[0];
    file(SER).open_shared();
    EXPECT_EQ(errorcode(), err::NOT_OUR_FORMAT) << error_detail();   // as check says, not 5
    EXPECT_FALSE(file(SER).is_open());
    EXPECT_EQ(test::read_bytes(p), before);
    EXPECT_EQ(test::read_bytes(p + "-journal"), journal);
}

// A bulk run whose transaction SQLite gave up half-way (here: the file may
// not grow, and the run's pages had to be written out early) is lost as a
// whole: the writes after the loss fail instead of being committed on their
// own, and the flush reports the loss.
TEST_F(StoreTest, ABulkRunLostHalfWayFailsToTheEndAndLeavesNothing) {
    KOVA_SQLITE_ONLY("a file size limit under the data file");
    fresh(decl::TRA);
    file(TRA).close();
    Pipe report;
    pid_t child = spawn([&] {
        report.close_read();
        signal(SIGXFSZ, SIG_IGN);
        TraStation s;
        s.f.open_shared();
        if (errorcode()) return 1;
        s.add(1);   // committed before the run
        if (errorcode()) return 2;
        s.f.stream();
        if (errorcode()) return 3;
        // Little memory for pages: they go to the log before the commit.
        sqlite3_soft_heap_limit64(1 << 20);
        struct rlimit rl{512 * 1024, 512 * 1024};
        setrlimit(RLIMIT_FSIZE, &rl);
        LONG doc = 2;
        for (; doc < 200000 && s.add(doc); ++doc) {}
        int32_t codes[3] = {errorcode(), 0, 0};
        // Room again: nothing of the run may reach the file now.
        struct rlimit big{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &big);
        s.add(doc + 1);
        codes[1] = errorcode();
        s.f.flush();
        codes[2] = errorcode();
        (void)!write(report.fd[1], codes, sizeof codes);
        s.add(doc + 2);   // after the flush: an ordinary add again
        return errorcode() == 0 ? 0 : 4;
    });
    report.close_write();
    int32_t codes[3] = {-1, -1, -1};
    ASSERT_EQ(read(report.fd[0], codes, sizeof codes), static_cast<ssize_t>(sizeof codes));
    ASSERT_EQ(wait_child(child), 0);
    EXPECT_NE(codes[0], 0);
    EXPECT_NE(codes[1], 0) << "an add after the loss was taken";
    EXPECT_NE(codes[2], 0) << "the flush of a lost run reported success";
    DataFile& f = file(TRA);
    f.open_shared();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    EXPECT_EQ(f.records(), 2);   // the add before the run and the one after it
    f.set(TRA.DOC_KEY);
    f.next();
    EXPECT_EQ(TRA.DOC_NUMBER, 1);
    f.next();
    EXPECT_GT(TRA.DOC_NUMBER, 2);
    f.close();
    for (const std::string& line : check_data_file(decl::TRA, path("TRACK.dat"))) ADD_FAILURE() << line;
}

// Record numbers are 32-bit: the add that would need the next one fails
// with nothing added, in a bulk run as outside one.
TEST_F(StoreTest, AnAddPastTheLastRecordNumberFailsAndAddsNothing) {
    KOVA_SQLITE_ONLY("the record number counter, set by hand in the file");
    DataFile& f = fresh(decl::SER);
    f.close();
    tamper(path("SERVER.dat"), "DELETE FROM sqlite_sequence WHERE name = 'records'; "
                                   "INSERT INTO sqlite_sequence(name, seq) VALUES('records', 2147483646)");
    f.open_shared();
    ASSERT_EQ(errorcode(), 0);
    for (bool in_stream : {false, true}) {
        SCOPED_TRACE(in_stream ? "in a bulk run" : "alone");
        f.clear_buffer();
        if (in_stream) f.stream();
        SER.LAN_NUM = in_stream ? 2 : 1;
        f.add();
        EXPECT_EQ(errorcode(), in_stream ? err::CANNOT_LOG : 0) << error_detail();
        if (in_stream) {
            f.flush();
            EXPECT_EQ(errorcode(), 0) << error_detail();
        } else {
            EXPECT_EQ(f.pointer(), 2147483647);
            SER.LAN_NUM = 3;
            f.add();
            EXPECT_EQ(errorcode(), err::CANNOT_LOG);
        }
        EXPECT_EQ(f.records(), 1);
    }
    f.set(SER.K_NUM);
    f.next();
    EXPECT_EQ(SER.LAN_NUM, 1);
    EXPECT_TRUE(f.eof());
    f.close();
    for (const std::string& line : check_data_file(decl::SER, path("SERVER.dat"))) ADD_FAILURE() << line;
}

// A read under a hold that had to wait for another station gives the record
// as that station left it: changed, or (in a sequence) gone and passed over.
TEST_F(StoreTest, AReadThatWaitsForAHoldReadsTheRecordAsItIsOnceHeld) {
    enum class By { key, next };
    enum class Then { changed, deleted };
    struct Case {
        const char* what;
        By by;
        Then then;
        LONG want_doc;   // the document the waiting station reads, held
        const char* want_problem;
    } cases[] = {
        {"get by key, changed meanwhile", By::key, Then::changed, 1, "changed"},
        {"next, changed meanwhile", By::next, Then::changed, 1, "changed"},
        {"next, deleted meanwhile", By::next, Then::deleted, 2, "problem 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TraStation a;
        DataFile& f = fresh(decl::TRA);
        f.close();
        a.f.open_shared();
        ASSERT_NE(a.add(1), 0);
        ASSERT_NE(a.add(2), 0);
        a.f.get(LONG{1});
        a.f.hold();
        ASSERT_EQ(errorcode(), 0);
        Pipe ready;
        pid_t child = spawn([&] {
            ready.close_read();
            TraStation b;
            b.f.open_shared();
            if (errorcode()) return 1;
            set_wait_time(10);
            b.f.clear_buffer();
            if (c.by == By::key) {
                b.buf.DOC_NUMBER = 1;
            } else {
                b.f.set(TRA.DOC_KEY);
            }
            b.f.hold();
            ready.send('r');
            if (c.by == By::key) b.f.get(b.buf.DOC_KEY);
            else b.f.next();
            if (errorcode()) return 2;
            if (b.buf.DOC_NUMBER != c.want_doc) return 3;
            if (b.buf.PROBLEM.str() != c.want_problem) return 4;
            if (b.f.held() != b.f.pointer()) return 5;
            return 0;
        });
        ready.close_write();
        ASSERT_EQ(ready.receive(), 'r');
        usleep(300 * 1000);   // the other station waits for the hold now
        if (c.then == Then::changed) {
            a.buf.PROBLEM = "changed";
            a.f.put();
        } else {
            a.f.del();
        }
        EXPECT_EQ(errorcode(), 0) << error_detail();
        EXPECT_EQ(wait_child(child), 0);
        a.f.close();
        remove_data_file(decl::TRA);
    }
}

// A new data file is built in a file that the store made itself: the make
// never opens what is there already, a symbolic link included.
TEST_F(StoreTest, TheFileANewDataFileIsBuiltInIsMadeExclusively) {
    std::string p = path("made");
    EXPECT_EQ(platform::create_new_file(p), 0);
    EXPECT_EQ(test::read_bytes(p), "");
    EXPECT_EQ(platform::create_new_file(p), EEXIST);
    std::string target = path("target");
    std::string link = path("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(platform::create_new_file(link), EEXIST);
    EXPECT_EQ(platform::path_kind(target), platform::PathKind::missing);
    // and the store's create leaves no private file behind
    file(SER).create();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    file(SER).close();
    int others = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().find(".new-") != std::string::npos) ++others;
    EXPECT_EQ(others, 0);
}

// A damaged page in the middle of a file: a walk that tests the end before
// each read meets the failure at a read, never ends early as if it had read
// everything.
TEST_F(StoreTest, AWalkOverADamagedPageFailsAtAReadInsteadOfEndingEarly) {
    KOVA_SQLITE_ONLY("a damaged page of the file");
    DataFile& f = fresh(decl::TRA);
    f.stream();
    for (LONG d = 1; d <= 3000; ++d) {
        f.clear_buffer();
        TRA.DOC_NUMBER = d;
        TRA.PROBLEM = "problem";
        f.add();
    }
    f.flush();
    ASSERT_EQ(errorcode(), 0);
    f.close();
    int64_t page = 0, page_size = 0;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path("TRACK.dat").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = 'records' AND pagetype = 'leaf' ORDER BY pageno", -1,
                           &st, nullptr);
        std::vector<int64_t> leaves;
        while (st && sqlite3_step(st) == SQLITE_ROW) leaves.push_back(sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
        sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW) page_size = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(db);
        if (leaves.size() < 10) GTEST_SKIP() << "no page statistics in this SQLite";
        page = leaves[leaves.size() / 2];
    }
    {
        std::fstream io(path("TRACK.dat"), std::ios::in | std::ios::out | std::ios::binary);
        io.seekp((page - 1) * page_size);
        std::string junk(static_cast<std::size_t>(page_size), '\xff');
        io.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    f.open_shared();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    for (int forward = 1; forward >= 0; --forward) {
        SCOPED_TRACE(forward ? "next" : "previous");
        f.set();
        int read = 0;
        bool failed = false;
        while (forward ? !f.eof() : !f.bof()) {
            if (forward) f.next(); else f.previous();
            if (errorcode()) {
                failed = true;
                break;
            }
            ++read;
        }
        EXPECT_TRUE(failed) << "the walk ended after " << read << " of 3000 records without a failure";
        EXPECT_EQ(errorcode(), err::INVALID_DATA_FILE) << error_detail();
        CLRERR();
    }
}

// An open that the operating system refuses for want of file descriptors is
// its own error number, 4, not a refusal of access.
TEST_F(StoreTest, AnOpenWithoutFreeFileDescriptorsIs4) {
    KOVA_SQLITE_ONLY("the descriptors of data files (a server's connection needs a socket)");
    fresh(decl::SER).close();
    pid_t child = spawn([&] {
        (void)file(SER).is_open();
        int next_free = dup(0);
        if (next_free < 0) return 1;
        close(next_free);
        struct rlimit rl{static_cast<rlim_t>(next_free), static_cast<rlim_t>(next_free)};
        if (setrlimit(RLIMIT_NOFILE, &rl) != 0) return 2;
        file(SER).open_shared();
        int code = errorcode();
        return code == err::TOO_MANY_OPEN_FILES ? 0 : 10 + code;
    });
    EXPECT_EQ(wait_child(child), 0);
    file(SER).open_shared();
    EXPECT_EQ(errorcode(), 0);
}
