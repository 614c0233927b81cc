// Files at a data file's name that are not ours, damaged files, a full disk
// and a read-only directory: a clear error code, and the file left as it was.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <random>

#include "store_fixture.h"

using namespace kova;
using kova::test::StoreTest;

namespace {

// The stream closes as the function returns, so the bytes are in the file before a caller reads it
// back. Opening alone creates the file, so an empty string leaves one of length zero.
void write_file(const std::string& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A failed ASSERT returns from this helper only; the calling test goes on. With wal set, closing
// the last connection folds the WAL back into the main file, whose header stays marked as WAL.
void foreign_database(const std::string& p, bool wal) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
    std::string sql = std::string(wal ? "PRAGMA journal_mode=WAL;" : "") +
                      "CREATE TABLE invoices(id INTEGER PRIMARY KEY, amount REAL);"
                      "INSERT INTO invoices(amount) VALUES (12.5), (99);";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// Every operation that could touch the file, each expected to fail.
void try_everything(DataFile& f, const std::string& what) {
    SCOPED_TRACE(what);
    f.open_shared();
    EXPECT_NE(errorcode(), 0);
    EXPECT_FALSE(f.is_open());
    EXPECT_FALSE(error_detail().empty());
    f.open_exclusive();
    EXPECT_NE(errorcode(), 0);
    f.create();
    EXPECT_NE(errorcode(), 0);
    f.rebuild_keys();
    EXPECT_NE(errorcode(), 0);
    // records() opens the file implicitly, so it fails here as the opens do and must give 0 along
    // with the code.
    EXPECT_EQ(f.records(), 0);
    EXPECT_NE(errorcode(), 0);
    // Unlike the count, an add does not open the file on its own: the code is FILE_NOT_OPEN
    // whatever is wrong with the file.
    f.add();
    EXPECT_EQ(errorcode(), err::FILE_NOT_OPEN);
    EXPECT_FALSE(f.is_open());
}

}  // namespace

TEST_F(StoreTest, FilesThatAreNotOursAreReportedAndLeftUntouched) {
    KOVA_SQLITE_ONLY("other files at a data file's name");
    std::string p = path("TRACK.dat");
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 rnd(7);
    std::string noise(8192, '\0');
    for (char& c : noise) c = static_cast<char>(rnd());

    struct Case {
        const char* what;
        std::function<void()> make;
        // The code the open must give; 0 accepts whatever error comes. That is used for the 16
        // header bytes (15 characters and the NUL, hence the explicit length) followed by noise.
        int code;
    } cases[] = {
        {"a text file", [&] { write_file(p, "DOC,DATE,PROBLEM\n1,01/02/26,printer\n"); }, err::NOT_OUR_FORMAT},
        {"an empty file", [&] { write_file(p, ""); }, err::NOT_OUR_FORMAT},
        {"random bytes", [&] { write_file(p, noise); }, err::NOT_OUR_FORMAT},
        {"a header and noise", [&] { write_file(p, std::string("SQLite format 3\0", 16) + noise); }, 0},
        {"another program's database", [&] { foreign_database(p, false); }, err::NOT_OUR_FORMAT},
        {"another program's WAL database", [&] { foreign_database(p, true); }, err::NOT_OUR_FORMAT},
        {"the clients file under the problems' name",
         [&] {
             file(CLI).create();
             file(CLI).close();
             std::filesystem::copy_file(path("CLIENTS.dat"), p);
         },
         err::FILE_MISMATCH},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(p);
        c.make();
        // Taken after make() and before the first operation, so the comparison below also covers
        // create() and rebuild_keys(), which would write to a file they accepted.
        std::string before = test::read_bytes(p);
        try_everything(file(TRA), c.what);
        // Opened once more because try_everything ends with an add, which leaves FILE_NOT_OPEN in
        // place of the code the open gave.
        file(TRA).open_shared();
        if (c.code) {
            EXPECT_EQ(errorcode(), c.code) << c.what << ": " << error_detail();
        }
        EXPECT_EQ(test::read_bytes(p), before) << c.what << " was changed";
        auto findings = check_data_file(decl::TRA, p);
        EXPECT_FALSE(findings.empty()) << c.what;
    }
    EXPECT_EQ(error_text(err::NOT_OUR_FORMAT), "INVALID DATA FILE FORMAT");

    // a directory at the name
    std::filesystem::remove(p);
    std::filesystem::create_directory(p);
    file(TRA).open_shared();
    EXPECT_EQ(errorcode(), err::NOT_OUR_FORMAT);
    EXPECT_FALSE(check_data_file(decl::TRA, p).empty());
}

TEST_F(StoreTest, ATruncatedDataFileIsReportedAndLeftUntouched) {
    KOVA_SQLITE_ONLY("a data file cut short");
    DataFile& f = fresh(decl::TRA);
    f.stream();
    for (LONG d = 1; d <= 3000; ++d) {
        f.clear_buffer();
        TRA.DOC_NUMBER = d;
        TRA.DATE = 5000 - d;
        TRA.PRIORITY = d % 7;
        TRA.PROBLEM = "a problem text long enough to fill pages " + std::to_string(d);
        f.add();
    }
    f.flush();
    f.close();
    std::string p = path("TRACK.dat");
    auto size = std::filesystem::file_size(p);
    // The front half keeps the SQLite header, so the file still begins like a database while later
    // pages are gone.
    std::filesystem::resize_file(p, size / 2);
    std::string before = test::read_bytes(p);
    try_everything(f, "truncated");
    f.open_shared();
    EXPECT_TRUE(errorcode() == err::INVALID_DATA_FILE || errorcode() == err::NOT_OUR_FORMAT) << errorcode() << " " << error_detail();
    EXPECT_EQ(test::read_bytes(p), before);
    EXPECT_FALSE(check_data_file(decl::TRA, p).empty());
}

// A child process adds records under a file size limit and sends each stored record number through
// a pipe, then the error that stopped it. The parent then checks that exactly the reported records
// are in the file.
TEST_F(StoreTest, AFullDiskFailsTheAddWithACodeAndCorruptsNothing) {
    KOVA_SQLITE_ONLY("a full file system under the data file");
    DataFile& f = fresh(decl::TRA);
    // Closed before the child starts, since an SQLite connection must not be carried across a
    // fork; the child opens its own below.
    f.close();
    test::Pipe report;
    pid_t child = test::spawn([&] {
        report.close_read();
        // By default this signal kills the process at the limit. Ignored, it lets the write fail
        // with an error that the store can report.
        signal(SIGXFSZ, SIG_IGN);
        TRA_Buffer b;
        DataFile s(decl::TRA, &b.RECORD, b.MEMO.data());
        s.open_shared();
        if (errorcode()) return 1;
        // From here on no file may grow beyond 256 KB: the WAL fills up.
        struct rlimit rl{256 * 1024, 256 * 1024};
        // Set after the open, so only the adds meet the limit. It binds the child alone, and does
        // not apply to the pipe.
        setrlimit(RLIMIT_FSIZE, &rl);
        for (LONG d = 1; d < 100000; ++d) {
            s.clear_buffer();
            b.DOC_NUMBER = d;
            b.PROBLEM = "filling the disk";
            s.add();
            if (errorcode()) {
                // Sent negated, to tell it from a record number in the same stream: code 35
                // travels as -35 and the parent turns it back into 35.
                int32_t code = -errorcode();
                (void)!write(report.fd[1], &code, 4);
                return 0;
            }
            // Reached only when the add gave no error, so each number sent stands for a record the
            // file must still hold.
            int32_t r = s.pointer();
            (void)!write(report.fd[1], &r, 4);
        }
        // The limit was never met; the nonzero exit fails the parent's wait.
        return 2;
    });
    // While the parent held a write end of its own, the read loop below would never see the end of
    // the pipe.
    report.close_write();
    std::vector<int32_t> added;
    int code = 0;
    int32_t v;
    while (read(report.fd[0], &v, 4) == 4) {
        if (v < 0) code = -v;
        else added.push_back(v);
    }
    // Waited for only once the pipe is drained: a child blocked on a full pipe would never exit.
    ASSERT_EQ(test::wait_child(child), 0);
    EXPECT_TRUE(code == err::CANNOT_LOG || code == err::UNKNOWN_DOS_ERROR) << code;
    ASSERT_GT(added.size(), 10u);
    f.open_shared();
    ASSERT_EQ(errorcode(), 0) << error_detail();
    // An exact match: one more would mean that the failed add left a record behind, one fewer that
    // a reported one was lost.
    EXPECT_EQ(f.records(), static_cast<LONG>(added.size()));
    for (int32_t r : added) {
        f.get(LONG{r});
        ASSERT_EQ(errorcode(), 0) << "record " << r << " lost";
    }
    f.close();
    auto findings = check_data_file(decl::TRA, path("TRACK.dat"));
    for (const std::string& line : findings) ADD_FAILURE() << line;
}

namespace {
// Sets or clears the immutable attribute (root is not stopped by mode bits,
// but is by this one). false when the file system does not support it.
bool set_immutable(const std::string& p, bool on) {
    // Read-only is enough for the ioctl, and needed: neither a directory nor an immutable file can
    // be opened for writing.
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // The present flags are read first so that only the immutable bit changes.
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}
// Clears the attribute however the test ends, a skip or failed assertion included; otherwise the
// files could not be deleted afterwards.
struct Immutable {
    std::vector<std::string> paths;
    ~Immutable() {
        for (const std::string& p : paths) set_immutable(p, false);
    }
};
}  // namespace

TEST_F(StoreTest, AReadOnlyDirectoryGivesAnErrorCodeNeverACorruptFile) {
    DataFile& f = fresh(decl::SER);
    SER.LAN_NUM = 1;
    f.add();
    f.close();
    std::string before = test::read_bytes(path("SERVER.dat"));
    Immutable guard;
    for (const char* name : {"SERVER.dat", "SERVER.dat-lock", ""}) {
        // The empty name stands for the directory itself.
        std::string p = *name ? path(name) : dir;
        if (!set_immutable(p, true)) GTEST_SKIP() << "no immutable attribute on this file system";
        // Listed only once set, so a skip halfway through undoes just what was done.
        guard.paths.push_back(p);
    }
    // Opening needs to write (the lock file, the WAL): refused at the open.
    f.open_shared();
    EXPECT_EQ(errorcode(), err::ACCESS_DENIED) << error_detail();
    EXPECT_FALSE(f.is_open());
    // with only the directory read-only, the WAL cannot be made: refused as well
    set_immutable(path("SERVER.dat"), false);
    set_immutable(path("SERVER.dat-lock"), false);
    f.open_shared();
    EXPECT_EQ(errorcode(), err::ACCESS_DENIED) << error_detail();
    EXPECT_FALSE(f.is_open());
    file(CLI).create();
    EXPECT_EQ(errorcode(), err::ACCESS_DENIED);
    for (const std::string& p : guard.paths) set_immutable(p, false);
    guard.paths.clear();
    // Compared before the next open, which is allowed to write.
    EXPECT_EQ(test::read_bytes(path("SERVER.dat")), before);
    f.open_shared();
    EXPECT_EQ(errorcode(), 0);
    EXPECT_EQ(f.records(), 1);
    f.close();
    EXPECT_TRUE(check_data_file(decl::SER, path("SERVER.dat")).empty());
}

// A lock file that is not a plain file is refused, with the lock file named
// in the explanation and the data file as the file the error concerns; a
// link is never followed (a dangling one makes nothing at its target).
TEST_F(StoreTest, ALockFileThatIsADirectoryOrALinkIsRefusedAndNamed) {
    KOVA_SQLITE_ONLY("the lock file beside a data file");
    fresh(decl::SER).close();
    const std::string lock = path("SERVER.dat-lock"), target = path("elsewhere");
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a directory", [&] { std::filesystem::create_directory(lock); }},
        {"a dangling link", [&] { std::filesystem::create_symlink(target, lock); }},
        {"a link to a file", [&] {
             // The temporary stream closes at the end of this statement, leaving a target of
             // exactly one byte.
             std::ofstream(target) << "x";
             std::filesystem::create_symlink(target, lock);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // On a link this removes the link and not what it points to, so the target is removed
        // separately.
        std::filesystem::remove_all(lock);
        std::filesystem::remove(target);
        c.make();
        file(SER).open_shared();
        EXPECT_EQ(errorcode(), err::ACCESS_DENIED) << error_detail();
        EXPECT_NE(std::string(error_detail()).find("SERVER.dat-lock"), std::string::npos) << error_detail();
        EXPECT_EQ(error_file(), "SERVER.dat");
        EXPECT_FALSE(file(SER).is_open());
        std::filesystem::remove_all(lock);
        // Holds when the target is absent (the dangling link) or still one byte long (the linked
        // file); any other size means something was written through the link.
        EXPECT_FALSE(std::filesystem::exists(target) && std::filesystem::file_size(target) != 1) << "written through";
    }
    std::filesystem::remove(target);
    file(SER).open_shared();
    EXPECT_EQ(errorcode(), 0) << error_detail();
}
