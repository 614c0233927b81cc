// kova-admin and the site scripts, run as real programs on real data
// directories; other stations are forked processes using the record store.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "records/dates.h"
#include "model/declarations.h"
#include "records/store.h"
#include "e2e/run_process.h"
#include "e2e/station_process.h"
#include "tools/site_fixture.h"

namespace fs = std::filesystem;
using namespace kova;

namespace {

// Adjacent string literals are joined by the compiler, so KOVA_SOURCE_DIR must be a string literal
// macro. The demo test compares the scripts in a new data directory with the ones in this folder.
const std::string SCRIPTS = KOVA_SOURCE_DIR "/data/demo";

// Every record of a file through the store, in record-number order.
template <class Buffer>
auto read_all(const std::string& dir, Buffer& buffer) {
    using Record = std::remove_reference_t<decltype(buffer.RECORD)>;
    // The directory is set before the open because open_shared takes no path: the file is found
    // through its buffer and the directory last set. Tests use different temporary directories, so
    // each call names its own again.
    set_data_directory(dir);
    DataFile& f = file(buffer);
    f.open_shared();
    // The ASSERT_ macros return without a value and cannot be used in a function that returns a
    // vector. A failed open is therefore recorded as a test failure here, and the function goes on
    // to its normal end.
    EXPECT_EQ(errorcode(), 0) << error_detail();
    std::vector<Record> out;
    // The reading starts before the first record. Each next() fills the one shared buffer, so its
    // RECORD is copied into the vector before the following next() overwrites it.
    f.set();
    while (!f.eof()) {
        f.next();
        // An error ends the loop with the records read so far. The callers compare the size of the
        // result with the number they expect, which is where a short read shows.
        if (errorcode()) break;
        out.push_back(buffer.RECORD);
    }
    // The error state outlives the call that set it. It is cleared after the loop and again after
    // the close, so that the next errorcode() a test asks for belongs to its own operation.
    CLRERR();
    f.close();
    CLRERR();
    return out;
}

// A station that keeps adding problems (document numbers 1001, 1002, ...,
// each its own commit) and reports every committed number through a pipe.
class StationAdding {
public:
    // Forks in the constructor. The child stays in its loop until an error or a signal ends it and
    // leaves through _exit, so it does not run the parent's test code, destructors or exit
    // handlers a second time. The parent returns at once with the reading end of the pipe.
    explicit StationAdding(const std::string& dir) {
        int p[2];
        if (pipe(p) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            close(p[0]);
            // The child opens the file itself, after the fork, because an SQLite connection must
            // not be carried across one.
            set_data_directory(dir);
            DataFile& f = file(decl::TRA);
            f.open_shared();
            if (errorcode()) _exit(1);
            // The demo's problems are numbered from 1 to 60. Starting at 1001 keeps the station's
            // adds apart from them, and the unbroken count lets a test see a gap.
            for (LONG doc = 1001;; ++doc) {
                TRA.clear();
                TRA.DOC_NUMBER = doc;
                TRA.DATE = today();
                TRA.FIXED = "NO";
                TRA.PROBLEM = "Added by the busy station";
                f.add();
                if (errorcode()) _exit(2);
                // The number is sent after the add has returned without an error, so whatever the
                // parent reads is committed. The reverse does not hold: a kill between the add and
                // the write leaves one committed problem that was not reported.
                if (write(p[1], &doc, sizeof doc) != sizeof doc) _exit(3);
            }
        }
        // The parent must give up its copy of the writing end. While it held one, a read after the
        // child's death would wait forever instead of reporting the end of the pipe.
        close(p[1]);
        fd_ = p[0];
    }
    // Waits until n adds are committed.
    void wait_for(int n) {
        // Each read blocks until the station has reported one more add. If the station has ended,
        // the read comes up short and the wait stops early, with last_ still at the last number
        // received.
        for (int i = 0; i < n; ++i) {
            LONG doc;
            if (read(fd_, &doc, sizeof doc) != sizeof doc) break;
            last_ = doc;
        }
    }
    // Kills the station (as a crash would) and returns the last number it reported.
    LONG stop() {
        // Once stopped, pid_ is -1 and a second call just returns last_, so the destructor may
        // follow an explicit stop. The test for a positive number matters too, as kill with -1
        // would signal every process this user may signal.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            int status;
            waitpid(pid_, &status, 0);
            pid_ = -1;
            // Numbers written before the kill are still in the pipe. They are read up to its end,
            // which comes because the child, the last writer, is gone by now; last_ then holds the
            // highest number reported.
            LONG doc;
            while (read(fd_, &doc, sizeof doc) == sizeof doc) last_ = doc;
            close(fd_);
        }
        return last_;
    }
    // Covers a test that leaves early through a failed ASSERT: without this the child would go on
    // adding to the data directory while it is being removed.
    ~StationAdding() { stop(); }

private:
    // Minus one means that there is no child to kill or wait for.
    pid_t pid_ = -1;
    int fd_ = -1;
    LONG last_ = 0;
};

// Is there a line of text holding a and, after it, b?
bool has_line(const std::string& text, const std::string& a, const std::string& b) {
    // The search for b starts behind the end of a, so the two cannot overlap. Looking at the first
    // a in a line is enough, since it leaves the longest rest to search. Words on different lines
    // do not count: "TRACK.dat ok" followed by "SERVER.dat DAMAGED" is no match for TRACK.dat and
    // DAMAGED.
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto at = line.find(a);
        if (at != std::string::npos && line.find(b, at + a.size()) != std::string::npos) return true;
    }
    return false;
}

// Changes a data file behind the store's back, to make faults the store itself would not write.
// The file is created when it is absent, which the restore test uses to make a foreign database.
// It returns void because ASSERT_EQ needs that, and the connection is closed before kova-admin is
// run on the file.
void exec_sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    char* msg = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
    EXPECT_EQ(rc, SQLITE_OK) << (msg ? msg : "");
    sqlite3_free(msg);
    sqlite3_close(db);
}

class AdminTest : public ::testing::Test {
protected:
    // Declared before data, whose initializer uses it: members are initialized in the order of
    // their declaration. Each test gets a directory of its own, and the data directory below it
    // does not exist until the demo command or the test makes it.
    TempDir tmp;
    std::string data = tmp / "data";

    void make_demo() {
        Outcome r = admin({"demo", data});
        ASSERT_EQ(r.code, 0) << r.out << r.err;
    }
};

// ------------------------------------------------------------------ usage

TEST(AdminUsage, BadCommandLinesExitTwoWithAMessage) {
    // Status 2 stands for a command line that is not understood, as against 1 for a command that
    // was understood and failed. The message and the usage text both go to the error output.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{}, "no command"},
        {{"frobnicate", "/tmp"}, "unknown command"},
        {{"check"}, "DIR is missing"},
        {{"check", "/tmp", "extra"}, "too many"},
        {{"backup", "/tmp", "a", "b"}, "too many"},
        {{"rebuild", "--force", "/tmp"}, "unknown option"},
    };
    for (const auto& c : cases) {
        Outcome r = admin(c.args);
        EXPECT_EQ(r.code, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("usage: kova-admin"), std::string::npos);
    }
    // Asked for, the usage text is a result and goes to the standard output with status 0; after a
    // mistake the same text goes to the error output.
    Outcome help = admin({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("usage: kova-admin"), std::string::npos);
    EXPECT_NE(help.out.find("restore DIR [FROM]"), std::string::npos);
}

TEST(AdminUsage, CommandsOnAMissingDirectoryFail) {
    // The demo command is left out of this list because it makes the directory it is given.
    for (const char* cmd : {"check", "backup", "restore", "rebuild"}) {
        Outcome r = admin({cmd, "/nonexistent/kova-data"});
        EXPECT_EQ(r.code, 1) << cmd;
        EXPECT_NE(r.err.find("/nonexistent/kova-data"), std::string::npos) << r.err;
    }
}

// ------------------------------------------------------------------ demo

TEST_F(AdminTest, DemoMakesARealisticDataSetThatChecksClean) {
    make_demo();
    for (const FileDecl* d : all_files()) EXPECT_TRUE(fs::exists(data + "/" + d->external_name())) << d->external_name();
    for (const char* s : {"BACKUP.BAT", "RESTORE.BAT", "REBUILD_.BAT"})
        EXPECT_EQ(slurp(data + "/" + s), slurp(SCRIPTS + "/" + s)) << s;

    Outcome check = admin({"check", data});
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("No damage found"), std::string::npos);

    auto clients = read_all(data, CLI);
    ASSERT_EQ(clients.size(), 12u);
    // Names are cut to 15 characters because the problems' REASSIGN values are looked up in this
    // set further down. The size of 3 also shows that the cut leaves the administrators' names
    // distinct.
    std::set<std::string> admins;
    for (const auto& c : clients) {
        EXPECT_EQ(c.CLIENTFN.str(), c.FIRST_NAME.str() + " " + c.CLIENT_LN.str());
        EXPECT_TRUE(c.ADDMINISTR == "YES" || c.ADDMINISTR == "NO");
        if (c.ADDMINISTR == "YES") admins.insert(c.CLIENTFN.str().substr(0, 15));
    }
    EXPECT_EQ(admins.size(), 3u);

    auto codes = read_all(data, TRC);
    EXPECT_EQ(codes.size(), 12u);
    std::map<std::string, std::string> describe;
    for (const auto& t : codes) describe[t.TRCODE.str()] = t.TRDESCRIBE.str();
    auto lans = read_all(data, SER);
    EXPECT_GE(lans.size(), 4u);
    EXPECT_LE(lans.size(), 5u);
    // The unary plus yields a plain number instead of the record's field itself, for use as a map
    // key here and in the comparisons below.
    std::map<LONG, std::string> lan_names;
    for (const auto& l : lans) lan_names[+l.LAN_NUM] = l.LANNAME.str();
    // Holds pointers into the clients vector, so that vector must not grow or be replaced while
    // this map is in use.
    std::map<std::string, const CLI_Record*> by_name;
    for (const auto& c : clients) by_name[c.CLIENTFN.str()] = &c;

    auto problems = read_all(data, TRA);
    ASSERT_GE(problems.size(), 50u);
    const LONG day = today();
    int fixed = 0;
    for (std::size_t i = 0; i < problems.size(); ++i) {
        const auto& p = problems[i];
        SCOPED_TRACE("problem " + std::to_string(p.DOC_NUMBER));
        // Records come in record-number order, so the first (i = 0) must be document 1, the second
        // document 2, and so on without a gap.
        EXPECT_EQ(+p.DOC_NUMBER, static_cast<LONG>(i + 1));
        EXPECT_LE(+p.DATE, day);
        EXPECT_GE(+p.DATE, day - 200);
        if (i) {
            EXPECT_GE(+p.DATE, +problems[i - 1].DATE);   // numbered as reported
        }
        // A problem carries copies of the names and descriptions behind its codes. Each copy is
        // compared with the file it came from, so a code without a match, or a stale copy, fails.
        EXPECT_EQ(p.LAN_NAME.str(), lan_names[+p.LAN]);
        EXPECT_EQ(p.TRDESCRIBE.str(), describe[p.TR_CODE.str()]);
        // The CLIENT_LN of a problem holds the client's whole name, the CLIENTFN of the client
        // file, while the problem's own CLIENTFN stays blank. This check must come before the
        // lookup below, where operator[] would insert a null pointer for an unknown name.
        ASSERT_TRUE(by_name.count(p.CLIENT_LN.str()));
        const CLI_Record& c = *by_name[p.CLIENT_LN.str()];
        EXPECT_EQ(p.CLIENTST, c.MAIL_ST);
        EXPECT_EQ(p.CLIENTLOC, c.LOCATION);
        EXPECT_EQ(p.CLIENTPH, c.PHONE);
        EXPECT_TRUE(p.CLIENTFN.blank());
        EXPECT_TRUE(admins.count(p.REASSIGN.str()));
        EXPECT_GE(+p.PRIORITY, 1);
        EXPECT_LE(+p.PRIORITY, 5);
        EXPECT_FALSE(p.PROBLEM.blank());
        // A fixed problem has a date between its report and today, some time spent and a comment;
        // an open one has the date 0. The counts after the loop make sure that both kinds occur,
        // so neither branch passes by not being run.
        if (p.FIXED == "YES") {
            ++fixed;
            EXPECT_GE(+p.DATE_FIX, +p.DATE);
            EXPECT_LE(+p.DATE_FIX, day);
            EXPECT_GT(+p.TOTAL_TIME, 0);
            EXPECT_FALSE(p.COMMENT1.blank());
        } else {
            EXPECT_EQ(p.FIXED, "NO");
            EXPECT_EQ(+p.DATE_FIX, 0);
        }
    }
    EXPECT_GT(fixed, 10);
    EXPECT_LT(fixed, static_cast<int>(problems.size()));

    auto printers = read_all(data, PC_);
    ASSERT_GE(printers.size(), 1u);
    for (const auto& p : printers) {
        EXPECT_FALSE(p.NAME.blank());
        EXPECT_TRUE(p.PORT == "LPT1" || p.PORT == "LPT2" || p.PORT == "LPT3");
        EXPECT_EQ(p.BOLDON[0], '\x1b');   // control strings are the bytes themselves
    }
    // These two files exist but hold no records. The read also proves that they open, since
    // read_all records a failure when the open gives an error.
    EXPECT_TRUE(read_all(data, REP).empty());
    EXPECT_TRUE(read_all(data, TF_).empty());
}

TEST_F(AdminTest, DemoRefusesADirectoryThatHoldsDataFiles) {
    make_demo();
    // The bytes are compared and not the records, so even a rewrite with the same contents would
    // be noticed.
    const std::string before = slurp(data + "/TRACK.dat");
    Outcome again = admin({"demo", data});
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find("already holds data files"), std::string::npos) << again.err;
    EXPECT_EQ(slurp(data + "/TRACK.dat"), before);

    // One stray data file is enough.
    const std::string other = tmp / "other";
    // This file is not even a database: its presence under a data file's name is what makes the
    // demo refuse, and no other file may be made beside it.
    fs::create_directory(other);
    std::ofstream(other + "/CLIENTS.dat") << "x";
    EXPECT_EQ(admin({"demo", other}).code, 1);
    EXPECT_EQ(slurp(other + "/CLIENTS.dat"), "x");
    EXPECT_FALSE(fs::exists(other + "/TRACK.dat"));
}

TEST_F(AdminTest, ADemoThatFailsHalfWaySaysSoAndTakesBackWhatItMade) {
    // The LAN names file cannot be opened once made: its lock file's name is
    // taken by a directory.
    fs::create_directories(data + "/SERVER.dat-lock");
    Outcome r = admin({"demo", data});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.err.find("SERVER.dat"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Demo data written"), std::string::npos) << r.out;
    // Each file is looked for under its own name, with SQLite's two side files (-wal and -shm) and
    // with the store's lock file, so that nothing of a half-made set stays behind.
    for (const char* name : {"TRCODE.dat", "TRACK.dat", "CLIENTS.dat", "PRNCTL_.dat", "REPORTS.dat"})
        for (const char* suffix : {"", "-wal", "-shm", "-lock"})
            EXPECT_FALSE(fs::exists(data + "/" + name + suffix)) << name << suffix;
    EXPECT_FALSE(fs::exists(data + "/TagFile_.DAT"));
    // The directory was there before the demo started, so taking back what the demo made must not
    // include it.
    EXPECT_TRUE(fs::is_directory(data + "/SERVER.dat-lock"));
}

// ------------------------------------------------------------------ check and rebuild

// The check says when the data directory is on a network file system (here
// simulated: the type statfs gives is replaced by NFS's), and the files are
// still checked; on a local directory it says nothing of the kind.
TEST_F(AdminTest, CheckWarnsOfANetworkFileSystem) {
    make_demo();
    const std::string warning =
        "WARNING: Data directory on a network file system (nfs): keep every station on one host.";
    struct Case { const char* what; std::map<std::string, std::string> env; bool warned; };
    const Case cases[] = {
        {"nfs", {{"KOVA_SIMULATE_FS_TYPE", "0x6969"}}, true},
        {"local", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Started through run and not admin, because the simulated type is passed in the
        // environment. The status stays 0: the warning is advice and does not count as damage.
        Outcome check = run({ADMIN, "check", data}, "", "", c.env);
        EXPECT_EQ(check.code, 0) << check.out << check.err;
        EXPECT_EQ(check.out.find(warning) != std::string::npos, c.warned) << check.out;
        EXPECT_NE(check.out.find("No damage found"), std::string::npos) << check.out;
    }
}

TEST_F(AdminTest, CheckFindsDamagedKeysAndRebuildMendsThem) {
    // The image column holds the record itself; the k columns and the records_k indexes are
    // derived from it. The three faults touch only the derived part, which is why a rebuild can
    // mend them without losing a record.
    struct Case {
        const char* what;
        const char* file;
        const char* sql;
    };
    const Case cases[] = {
        {"a dropped index", "TRACK.dat", "DROP INDEX records_k1"},
        {"a stored key value that does not match its record", "CLIENTS.dat",
         "UPDATE records SET k2 = x'5A5A5A' WHERE recno = 3"},
        {"a key entry missing", "TRCODE.dat", "UPDATE records SET k0 = NULL WHERE recno = 2"},
    };
    // One data set serves all three cases, so each round has to end with a sound check before the
    // next fault is put in.
    make_demo();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec_sql(data + "/" + c.file, c.sql);
        Outcome check = admin({"check", data});
        EXPECT_EQ(check.code, 1) << check.out;
        EXPECT_TRUE(has_line(check.out, c.file, "DAMAGED")) << check.out;

        Outcome rebuild = admin({"rebuild", data});
        EXPECT_EQ(rebuild.code, 0) << rebuild.out << rebuild.err;
        EXPECT_NE(rebuild.out.find("All keys rebuilt"), std::string::npos) << rebuild.out;
        Outcome again = admin({"check", data});
        EXPECT_EQ(again.code, 0) << again.out;
    }
    // Nothing was lost on the way.
    EXPECT_EQ(read_all(data, CLI).size(), 12u);
    EXPECT_EQ(read_all(data, TRC).size(), 12u);
}

TEST_F(AdminTest, AFileThatIsNotOursIsReportedAndLeftByteIdentical) {
    make_demo();
    const std::string track = data + "/TRACK.dat";
    // The side files go as well, so that nothing of the old database lies beside the text. A -wal
    // file found at the end would then have been made by one of the commands.
    for (const char* suffix : {"", "-wal", "-shm", "-lock"}) fs::remove(track + suffix);
    const std::string text = "This is the site's phone list, not a KOVA file.\r\nx4417 Karen\r\n";
    std::ofstream(track, std::ios::binary) << text;

    Outcome check = admin({"check", data});
    EXPECT_EQ(check.code, 1);
    EXPECT_NE(check.out.find("TRACK.dat"), std::string::npos) << check.out;
    EXPECT_TRUE(has_line(check.out, "TRACK.dat", "DAMAGED")) << check.out;
    EXPECT_TRUE(has_line(check.out, "CLIENTS.dat", "ok, 12 records")) << check.out;   // the others are still checked

    EXPECT_EQ(admin({"rebuild", data}).code, 1);
    Outcome backup = admin({"backup", data});
    EXPECT_EQ(backup.code, 1);
    EXPECT_NE(backup.err.find("TRACK.dat"), std::string::npos) << backup.err;
    EXPECT_EQ(slurp(track), text);
    EXPECT_FALSE(fs::exists(track + "-wal"));
}

TEST_F(AdminTest, RebuildAndRestoreAreRefusedWhileAStationHasAFileOpen) {
    make_demo();
    ASSERT_EQ(admin({"backup", data}).code, 0);
    // Something to tell the backup from the files as they are.
    exec_sql(data + "/SERVER.dat", "DELETE FROM records WHERE recno = 1");
    // Counted after one LAN was deleted, so the backup holds one more than the live file. If the
    // demo made five, this is 4: a refused restore leaves 4, and one that goes through brings back
    // 5.
    const auto lans_before = read_all(data, SER).size();
    {
        // The station holds TRACK.dat alone, yet SERVER.dat must stay as it is too: one open file
        // stops the command for the whole set. The block ends the station before the restore that
        // is to succeed.
        StationHoldingFile station(data, decl::TRA);
        ASSERT_TRUE(station.ok());
        Outcome restore = admin({"restore", data});
        EXPECT_EQ(restore.code, 1);
        EXPECT_NE(restore.err.find("TRACK.dat is open at another station"), std::string::npos) << restore.err;
        EXPECT_NE(restore.err.find("Nothing was changed"), std::string::npos);
        Outcome rebuild = admin({"rebuild", data});
        EXPECT_EQ(rebuild.code, 1);
        EXPECT_NE(rebuild.err.find("TRACK.dat is open at another station"), std::string::npos) << rebuild.err;
    }
    EXPECT_EQ(read_all(data, SER).size(), lans_before);
    // Once the station is gone, the restore goes through.
    Outcome restore = admin({"restore", data});
    EXPECT_EQ(restore.code, 0) << restore.out << restore.err;
    EXPECT_EQ(read_all(data, SER).size(), lans_before + 1);
}

// A station killed in the middle of a write to a file under the rollback
// journal (as on a network drive) leaves the write to be rolled back: the
// check and the backup say so and change nothing; the rebuild (which opens
// the file as a station does) rolls it back.
TEST_F(AdminTest, AFileLeftInTheMiddleOfAWriteIsReportedAndRolledBackByTheRebuild) {
    make_demo();
    const std::string lans = data + "/SERVER.dat";
    const auto before = read_all(data, SER).size();
    exec_sql(lans, "PRAGMA journal_mode=DELETE");   // as the store keeps a file on a network drive
    pid_t child = fork();
    if (child == 0) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(lans.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) _exit(1);
        // With a cache of one page the 3000 rows do not fit in memory, so SQLite writes changed
        // pages into the data file before any commit, after saving the old ones in the journal.
        // Without this the kill would leave a data file that needs no rollback.
        sqlite3_exec(db,
                     "PRAGMA cache_size=1; BEGIN IMMEDIATE; "
                     "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 3000) "
                     "INSERT INTO records(image) SELECT randomblob(16) FROM n;",
                     nullptr, nullptr, nullptr);
        // SIGKILL gives SQLite no chance to roll back or close. If the open had failed the child
        // would have exited normally, and the WIFSIGNALED check in the parent tells the two apart.
        kill(getpid(), SIGKILL);
        _exit(2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(fs::exists(lans + "-journal"));
    // An ordinary open that reads the file would roll the write back and delete this journal.
    // Comparing it after the check and the backup shows that neither of them did so.
    const std::string journal = slurp(lans + "-journal");

    Outcome check = admin({"check", data});
    EXPECT_EQ(check.code, 1);
    EXPECT_TRUE(has_line(check.out, "SERVER.dat", "DAMAGED")) << check.out;
    EXPECT_NE(check.out.find("stopped in the middle of a write"), std::string::npos) << check.out;
    Outcome backup = admin({"backup", data});
    EXPECT_EQ(backup.code, 1);
    EXPECT_NE(backup.err.find("stopped in the middle of a write"), std::string::npos) << backup.err;
    EXPECT_EQ(slurp(lans + "-journal"), journal);

    Outcome rebuild = admin({"rebuild", data});
    EXPECT_EQ(rebuild.code, 0) << rebuild.out << rebuild.err;
    // The journal's absence, together with the old number of records below, shows that the
    // unfinished insert was undone and not kept.
    EXPECT_FALSE(fs::exists(lans + "-journal"));
    EXPECT_EQ(admin({"check", data}).code, 0);
    EXPECT_EQ(read_all(data, SER).size(), before);
}

// ------------------------------------------------------------------ backup and restore

TEST_F(AdminTest, BackupWhileAStationAddsThenRestoreGivesAConsistentSet) {
    make_demo();
    const std::string backups = data + "/BACKUP";
    std::string folder;
    {
        // The block limits the station's life: it must be gone before the restore, which refuses
        // files that another station has open.
        StationAdding station(data);
        station.wait_for(20);
        Outcome backup = admin({"backup", data});
        ASSERT_EQ(backup.code, 0) << backup.out << backup.err;
        station.wait_for(20);   // it kept going while the copy was made
        LONG last = station.stop();
        // Two waits of 20 read the numbers 1001 to 1040, and stop may add later ones still in the
        // pipe.
        EXPECT_GE(last, 1040);
        for (const auto& e : fs::directory_iterator(backups)) folder = e.path().string();
    }
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(fs::exists(folder + "/MANIFEST"));
    for (const FileDecl* d : all_files()) EXPECT_TRUE(fs::exists(folder + "/" + d->external_name()));
    // The copy has to be complete in its one file; a log beside it would mean that part of the
    // data is outside TRACK.dat.
    EXPECT_FALSE(fs::exists(folder + "/TRACK.dat-wal"));
    // Counted after the station was stopped, so it takes in adds made after the copy. The restored
    // file must hold fewer, and restoring the files kept from before must bring back exactly this
    // number.
    const auto now = read_all(data, TRA).size();

    Outcome restore = admin({"restore", data});
    ASSERT_EQ(restore.code, 0) << restore.out << restore.err;
    EXPECT_EQ(admin({"check", data}).code, 0);
    auto problems = read_all(data, TRA);
    // A snapshot: the demo's sixty, then an unbroken run of the station's adds.
    ASSERT_GE(problems.size(), 60u + 20u);
    EXPECT_LT(problems.size(), now);
    for (std::size_t i = 0; i < problems.size(); ++i) {
        // Index 59 is still the demo's document 60, index 60 is 1001 and index 61 is 1002. A copy
        // that caught only part of the adds would show a gap or a wrong number here.
        LONG want = i < 60 ? static_cast<LONG>(i + 1) : static_cast<LONG>(1001 + (i - 60));
        ASSERT_EQ(+problems[i].DOC_NUMBER, want) << i;
    }
    // The files as they were before the restore are kept, and can be put back.
    std::string before;
    // The restore keeps the replaced files in the same folder as the backups, so the name's
    // beginning tells them apart: rfind with position 0 matches only at the start.
    for (const auto& e : fs::directory_iterator(backups))
        if (e.path().filename().string().rfind("before-restore-", 0) == 0) before = e.path().string();
    ASSERT_FALSE(before.empty()) << restore.out;
    EXPECT_EQ(admin({"restore", data, before}).code, 0);
    EXPECT_EQ(read_all(data, TRA).size(), now);
}

TEST_F(AdminTest, BackupsAreDatedCompleteAndListedNewestFirst) {
    make_demo();
    ASSERT_EQ(admin({"backup", data}).code, 0);
    ASSERT_EQ(admin({"backup", data}).code, 0);   // the same second gets a -2
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(data + "/BACKUP")) names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 2u);
    for (const auto& n : names) {
        // Eight characters come before the first hyphen. A name starting with a dot would be a
        // copy that was not finished.
        EXPECT_EQ(n[8], '-') << n;
        EXPECT_NE(n[0], '.') << "a partial backup was left: " << n;
    }
    Outcome list = admin({"backups", data});
    EXPECT_EQ(list.code, 0);
    EXPECT_NE(list.out.find("7 data files"), std::string::npos) << list.out;

    // Elsewhere, by name.
    const std::string usb = tmp / "usb";
    // The third argument is the destination for a backup and the source for a restore, so the same
    // path serves both calls.
    Outcome away = admin({"backup", data, usb});
    EXPECT_EQ(away.code, 0) << away.err;
    EXPECT_EQ(admin({"restore", data, usb}).code, 0);
}

// A backup's copy whose only fault is its keys is restored (the keys can be
// rebuilt afterwards); any other fault stops the restore before anything is
// touched. The restore goes by the kind of each finding of the check.
TEST_F(AdminTest, RestoreTakesACopyWithDamagedKeysOnlyAndRefusesOtherFaults) {
    make_demo();
    struct Case {
        const char* what;
        const char* sql;
        bool restored;
    } cases[] = {
        // First the faults that stop it: the live files stay as they are.
        {"a record cut short", "UPDATE records SET image = x'01' WHERE recno = (SELECT min(recno) FROM records)", false},
        {"the kept count wrong", "UPDATE kova_count SET n = n + 3", false},
        {"a stored key value wrong", "UPDATE records SET k1 = x'00' WHERE recno = (SELECT min(recno) FROM records)", true},
        {"an index gone", "DROP INDEX records_k1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(admin({"backup", data}).code, 0);
        std::string newest;
        for (const auto& e : fs::directory_iterator(data + "/BACKUP"))
            if (e.path().string() > newest) newest = e.path().string();
        exec_sql(newest + "/TRACK.dat", c.sql);
        // Taken anew in each round, just before the restore, because a round that restores
        // replaces the live file.
        const std::string track = slurp(data + "/TRACK.dat");
        Outcome r = admin({"restore", data});
        if (c.restored) {
            // Restored, and said to need a rebuild (exit status 1).
            EXPECT_EQ(r.code, 1) << r.err;
            EXPECT_NE(r.out.find("the backup's copy has damaged keys"), std::string::npos) << r.out;
            // The two outputs are joined because the test does not care which of them carries this
            // sentence. The status is 1 although the files were restored, so that a caller notices
            // that a rebuild is still to be done.
            EXPECT_NE((r.out + r.err).find("Restore done, but 1 file needs 'kova-admin rebuild'"), std::string::npos)
                << r.out << r.err;
            EXPECT_EQ(r.err.find("not a sound KOVA data file"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.code, 1);
            EXPECT_NE(r.err.find("TRACK.dat is not a sound KOVA data file"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("Nothing was changed"), std::string::npos) << r.err;
            // Written as a plain comparison so that a failure prints the short message and not two
            // whole binary files.
            EXPECT_TRUE(slurp(data + "/TRACK.dat") == track) << "the live file was changed";
        }
    }
}

TEST_F(AdminTest, BackupAndRestoreFailCleanly) {
    // Nothing to back up.
    fs::create_directory(data);
    // The directory exists but holds no data files. That is a failure, status 1, not an empty
    // backup.
    Outcome empty = admin({"backup", data});
    EXPECT_EQ(empty.code, 1);
    EXPECT_NE(empty.err.find("no data files"), std::string::npos) << empty.err;
    Outcome none = admin({"restore", data});
    EXPECT_EQ(none.code, 1);
    EXPECT_NE(none.err.find("no backup"), std::string::npos) << none.err;

    make_demo();
    // A destination that cannot hold a folder.
    const std::string plain = tmp / "plain-file";
    std::ofstream(plain) << "x";
    Outcome bad = admin({"backup", data, plain});
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find(plain), std::string::npos) << bad.err;

    // A damaged backup is refused before anything is touched.
    ASSERT_EQ(admin({"backup", data}).code, 0);
    std::string folder;
    for (const auto& e : fs::directory_iterator(data + "/BACKUP")) folder = e.path().string();
    {
        // Opening for both reading and writing keeps the rest of the file. The 23 bytes written at
        // the start cover SQLite's 16-byte file signature, and the end of the block closes the
        // stream, so the damage is on disk before the restore runs.
        std::fstream f(folder + "/CLIENTS.dat", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(0);
        f << "garbage garbage garbage";
    }
    const std::string track = slurp(data + "/TRACK.dat");
    Outcome restore = admin({"restore", data});
    EXPECT_EQ(restore.code, 1);
    EXPECT_NE(restore.err.find("CLIENTS.dat"), std::string::npos) << restore.err;
    EXPECT_NE(restore.err.find("Nothing was changed"), std::string::npos) << restore.err;
    EXPECT_EQ(slurp(data + "/TRACK.dat"), track);

    // So is a sound SQLite file that is not one of ours.
    ASSERT_EQ(admin({"backup", data}).code, 0);
    std::string second;
    // No restore has gone through in this test, so the folder holds dated names only and the
    // greatest one is the newest. A second backup within the same second ends in -2 and still
    // sorts after the first.
    for (const auto& e : fs::directory_iterator(data + "/BACKUP"))
        if (e.path().string() > second) second = e.path().string();
    ASSERT_NE(second, folder);
    // The old copy is removed first, so exec_sql creates a fresh database. It is valid SQLite but
    // has none of the tables of a KOVA file, which a test of the file signature alone would not
    // notice.
    fs::remove(second + "/SERVER.dat");
    exec_sql(second + "/SERVER.dat", "CREATE TABLE phone_list(name, phone)");
    Outcome foreign = admin({"restore", data});
    EXPECT_EQ(foreign.code, 1);
    EXPECT_NE(foreign.err.find("SERVER.dat is not a sound KOVA data file"), std::string::npos) << foreign.err;
    EXPECT_EQ(slurp(data + "/TRACK.dat"), track);

    // A manifest cannot send the restore anywhere but over a data file.
    std::ofstream(folder + "/MANIFEST") << "KOVA backup\nfile ../../etc/passwd 1\n";
    // The folder is named because a restore without it would take the newer backup and not read
    // this manifest.
    Outcome evil = admin({"restore", data, folder});
    EXPECT_EQ(evil.code, 1);
    EXPECT_NE(evil.err.find("not a data file"), std::string::npos) << evil.err;
}

TEST_F(AdminTest, ARestoreThatFailsHalfWayPutsEveryFileBack) {
    make_demo();
    ASSERT_EQ(admin({"backup", data}).code, 0);
    std::string folder;
    for (const auto& e : fs::directory_iterator(data + "/BACKUP")) folder = e.path().string();
    // TRACK.dat is put back before CLIENTS.dat, and the switch fails just
    // after CLIENTS.dat is in place (as a full disk or an input/output error
    // would make it fail). A copy of another page size goes in like any other.
    exec_sql(folder + "/TRACK.dat", "DELETE FROM records WHERE recno > 10");
    exec_sql(folder + "/CLIENTS.dat", "PRAGMA page_size=1024; VACUUM");
    // TRCODE.dat, missing now, is made for the restore and must go again.
    for (const char* suffix : {"", "-wal", "-shm", "-lock"}) fs::remove(data + "/TRCODE.dat" + suffix);
    // The environment variable makes the program fail at the named step, after TRACK.dat and
    // CLIENTS.dat have both been switched, so there is real work to undo.
    Outcome restore = run({ADMIN, "restore", data}, "", "", {{"KOVA_ADMIN_FAIL_AT", "switched CLIENTS.dat"}});
    EXPECT_EQ(restore.code, 1);
    EXPECT_NE(restore.err.find("The data files are as they were before"), std::string::npos) << restore.err;
    // The backup's copy was cut down to 10 records, so 60 here proves that the old TRACK.dat was
    // put back and not merely that some sound file is in place.
    EXPECT_EQ(read_all(data, TRA).size(), 60u);
    EXPECT_EQ(read_all(data, CLI).size(), 12u);
    EXPECT_FALSE(fs::exists(data + "/TRCODE.dat"));
    Outcome check = admin({"check", data});
    // A missing data file is reported but is not damage, so the status is still 0.
    EXPECT_EQ(check.code, 0) << check.out;
    EXPECT_TRUE(has_line(check.out, "TRCODE.dat", "missing")) << check.out;
}

TEST_F(AdminTest, RestoreBringsBackAFileThatWasDeleted) {
    make_demo();
    ASSERT_EQ(admin({"backup", data}).code, 0);
    // Without its side files nothing of CLIENTS.dat is left, so the restore has no live file to
    // replace and must create it.
    for (const char* suffix : {"", "-wal", "-shm", "-lock"}) fs::remove(data + "/CLIENTS.dat" + suffix);
    Outcome restore = admin({"restore", data});
    EXPECT_EQ(restore.code, 0) << restore.out << restore.err;
    EXPECT_EQ(read_all(data, CLI).size(), 12u);
    EXPECT_EQ(admin({"check", data}).code, 0);
}

// ------------------------------------------------------------------ the site scripts

TEST_F(AdminTest, SiteScriptsRunKovaAdminOnTheCurrentDirectoryAndPause) {
    make_demo();
    // Tells the scripts which kova-admin to start. They are run with the data directory as the
    // current one, and the input given to run answers their questions.
    const std::map<std::string, std::string> env{{"KOVA_ADMIN", ADMIN}};
    // The one line of input answers the closing pause.
    Outcome backup = run({"/bin/sh", "BACKUP.BAT"}, "\n", data, env);
    EXPECT_EQ(backup.code, 0) << backup.out << backup.err;
    EXPECT_NE(backup.out.find("Backup complete"), std::string::npos) << backup.out;
    EXPECT_NE(backup.out.find("Press Enter to return"), std::string::npos);
    EXPECT_TRUE(fs::exists(data + "/BACKUP"));

    Outcome rebuild = run({"/bin/sh", "REBUILD_.BAT"}, "\n", data, env);
    EXPECT_EQ(rebuild.code, 0) << rebuild.out << rebuild.err;
    EXPECT_NE(rebuild.out.find("Press Enter to return"), std::string::npos);

    // The first line answers the question whether to restore, the empty second one the pause.
    // Saying no is a normal end with status 0, not a failure.
    Outcome declined = run({"/bin/sh", "RESTORE.BAT"}, "n\n\n", data, env);
    EXPECT_EQ(declined.code, 0);
    EXPECT_NE(declined.out.find("Nothing restored"), std::string::npos) << declined.out;
    // The backup restored here is the one the first script made, so the order of these runs
    // matters.
    Outcome restore = run({"/bin/sh", "RESTORE.BAT"}, "y\n\n", data, env);
    EXPECT_EQ(restore.code, 0) << restore.out << restore.err;
    EXPECT_NE(restore.out.find("Restore complete"), std::string::npos) << restore.out;

    // Found next to the kova program through KOVA_HOME, and a clear word when not found at all.
    Outcome home = run({"/bin/sh", "REBUILD_.BAT"}, "\n", data, {{"KOVA_ADMIN", ""}, {"KOVA_HOME", KOVA_BINARY_DIR}, {"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(home.code, 0) << home.out << home.err;
    // Both variables are empty and PATH is cut down to the system directories, so that a
    // kova-admin elsewhere on the tester's own PATH is not picked up.
    Outcome lost = run({"/bin/sh", "BACKUP.BAT"}, "\n", data,
                   {{"KOVA_ADMIN", ""}, {"KOVA_HOME", ""}, {"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(lost.code, 1);
    EXPECT_NE(lost.out.find("kova-admin not found"), std::string::npos) << lost.out;
}

}  // namespace
