// Opening files by name in a directory others can write: only regular
// files, never through a link for writing, never waiting on a FIFO; and the
// modes of new files (the umask, and the group of a shared directory).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/filelock.h"
#include "platform/files.h"

using namespace kova::platform;
namespace fs = std::filesystem;

namespace {

struct FilesTest : ::testing::Test {
    std::string dir;
    mode_t old_mask = 0;
    void SetUp() override {
        char tmpl[] = "/tmp/kova-files-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        old_mask = ::umask(022);
    }
    void TearDown() override {
        ::umask(old_mask);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string at(const std::string& name) const { return dir + "/" + name; }
    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static unsigned mode_of(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode) & 07777 : 0;
    }
};

TEST_F(FilesTest, AppendingCreatesAndAppendsToARegularFile) {
    const std::string log = at("ERROR.LOG");
    EXPECT_EQ(append_to_regular_file(log, "one\r\n"), 0);
    EXPECT_EQ(append_to_regular_file(log, "two\r\n"), 0);
    EXPECT_EQ(slurp(log), "one\r\ntwo\r\n");
    EXPECT_EQ(mode_of(log), 0644u);

    // Writing anew empties a regular file, and only once it is known to be one.
    std::ofstream(at("report.txt")) << "an old report";
    int fd = open_regular_for_writing(at("report.txt"), false, true);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    ::close(fd);
    EXPECT_EQ(slurp(at("report.txt")), "new");
}

// Stations that stop at the same moment append to one log side by side:
// every line lands whole, none over another (each is one write to a file
// opened for appending).
TEST_F(FilesTest, ProcessesAppendingAtOnceLoseNoLineAndMixNone) {
    const std::string log = at("ERROR.TXT");
    constexpr int kProcesses = 6, kLines = 150;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string line = "station " + std::to_string(p) + " " + std::string(200, char('a' + p)) + "\n";
            int failed = 0;
            for (int i = 0; i < kLines; ++i) failed += append_to_regular_file(log, line) != 0;
            ::_exit(failed == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::istringstream in(slurp(log));
    std::map<int, int> lines_of;
    std::string line;
    while (std::getline(in, line)) {
        ASSERT_EQ(line.size(), 10u + 200u) << line.substr(0, 40);
        const int p = line[8] - '0';
        EXPECT_EQ(line, "station " + std::to_string(p) + " " + std::string(200, char('a' + p)));
        ++lines_of[p];
    }
    for (int p = 0; p < kProcesses; ++p) EXPECT_EQ(lines_of[p], kLines) << "station " << p;
}

TEST_F(FilesTest, WritingRefusesEverythingButARegularFile) {
    const std::string outside = at("elsewhere/victim");
    fs::create_directory(at("elsewhere"));
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        int error;
    };
    const Case cases[] = {
        {"a link to a file elsewhere",
         [&](const std::string& p) {
             std::ofstream(outside) << "precious";
             fs::create_symlink(outside, p);
         },
         ELOOP},
        {"a dangling link", [&](const std::string& p) { fs::create_symlink(outside, p); }, ELOOP},
        {"a link to a device", [](const std::string& p) { fs::create_symlink("/dev/null", p); }, ELOOP},
        {"a FIFO without a reader", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }, EINVAL},
        {"a directory", [](const std::string& p) { fs::create_directory(p); }, EISDIR},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(outside);
        const std::string name = at("LOG" + std::to_string(n++));
        c.make(name);
        const bool had_outside = fs::exists(outside);
        for (bool truncate : {false, true}) {
            EXPECT_EQ(open_regular_for_writing(name, !truncate, truncate), -c.error);
        }
        EXPECT_EQ(append_to_regular_file(name, "x"), c.error);
        if (had_outside) EXPECT_EQ(slurp(outside), "precious");
        else EXPECT_FALSE(fs::exists(outside));
        EXPECT_FALSE(file_error_text(c.error).empty());
    }

    // A FIFO with a reader waiting is refused too, and the reader gets nothing.
    const std::string fifo = at("FIFO");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(append_to_regular_file(fifo, "x"), EINVAL);
    char c;
    EXPECT_LE(::read(reader, &c, 1), 0);
    ::close(reader);
}

TEST_F(FilesTest, ReadingTakesOnlyARegularFileOfBoundedSize) {
    std::string out;
    std::ofstream(at("PROB.HLP")) << "@@ X y\ntext\n";
    EXPECT_EQ(read_regular_file(at("PROB.HLP"), 100, out), 0);
    EXPECT_EQ(out, "@@ X y\ntext\n");
    // A link to a regular file is followed (an installed help file).
    fs::create_symlink(at("PROB.HLP"), at("LINKED.HLP"));
    EXPECT_EQ(read_regular_file(at("LINKED.HLP"), 100, out), 0);
    EXPECT_EQ(out, "@@ X y\ntext\n");

    ASSERT_EQ(::mkfifo(at("FIFO.HLP").c_str(), 0666), 0);
    fs::create_symlink("/dev/zero", at("ZERO.HLP"));
    fs::create_directory(at("DIR.HLP"));
    struct Case {
        const char* name;
        std::size_t bound;
        int error;
    };
    const Case cases[] = {
        {"MISSING.HLP", 100, ENOENT},
        {"FIFO.HLP", 100, EINVAL},       // returns at once, no writer waited for
        {"ZERO.HLP", 1u << 30, EINVAL},  // never read from, however large the bound
        {"DIR.HLP", 100, EISDIR},
        {"PROB.HLP", 11, EFBIG},         // one byte over the bound
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        out = "left over";
        EXPECT_EQ(read_regular_file(at(c.name), c.bound, out), c.error);
        EXPECT_TRUE(out.empty());
    }
    EXPECT_EQ(read_regular_file(at("PROB.HLP"), 12, out), 0);   // exactly the bound
}

TEST_F(FilesTest, NewFilesFollowTheUmaskAndTheGroupOfASharedDirectory) {
    const std::string shared = at("shared"), setgid = at("setgid"), plain = at("plain"), tmp = at("tmp");
    for (const auto& d : {shared, setgid, plain, tmp}) fs::create_directory(d);
    ASSERT_EQ(::chmod(shared.c_str(), 0775), 0);
    ASSERT_EQ(::chmod(setgid.c_str(), 02755), 0);
    ASSERT_EQ(::chmod(plain.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(tmp.c_str(), 01777), 0);   // everyone's, as /tmp
    struct Case {
        mode_t umask;
        const std::string& dir;
        bool executable;
        unsigned mode;
    };
    const Case cases[] = {
        {022, plain, false, 0644}, {077, plain, false, 0600}, {002, plain, false, 0664},
        {022, plain, true, 0755},  {022, shared, false, 0664}, {077, shared, false, 0660},
        {077, setgid, false, 0660}, {027, setgid, true, 0770}, {022, tmp, false, 0644},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("umask " + std::to_string(c.umask) + " in " + c.dir + (c.executable ? ", executable" : ""));
        ::umask(c.umask);
        EXPECT_EQ(new_file_mode(c.dir, c.executable), c.mode);
        if (c.executable) continue;
        // A file the program creates there gets that mode.
        const std::string log = c.dir + "/LOG" + std::to_string(n++);
        ASSERT_EQ(append_to_regular_file(log, "x"), 0);
        EXPECT_EQ(mode_of(log), c.mode);
    }
    ::umask(022);
    EXPECT_EQ(new_directory_mode(setgid), 02775u);
    EXPECT_EQ(new_directory_mode(shared), 0775u);
    EXPECT_EQ(new_directory_mode(plain), 0755u);
    EXPECT_EQ(directory_of("a/b/c"), "a/b");
    EXPECT_EQ(directory_of("c"), ".");
    EXPECT_EQ(directory_of("/c"), "/");
}

// The lock files of the data files are opened the same way: a link, a FIFO
// or a directory at a lock file's name is refused, never followed or waited on.
TEST_F(FilesTest, ALockFileNameThatIsNotAPlainFileIsRefused) {
    const std::string victim = at("victim");
    std::ofstream(victim) << "precious";
    fs::create_symlink(victim, at("A.dat-lock"));
    fs::create_symlink(at("nowhere"), at("B.dat-lock"));
    ASSERT_EQ(::mkfifo(at("C.dat-lock").c_str(), 0666), 0);
    fs::create_directory(at("D.dat-lock"));
    const std::pair<const char*, int> cases[] = {
        {"A.dat-lock", ELOOP}, {"B.dat-lock", ELOOP}, {"C.dat-lock", EINVAL}, {"D.dat-lock", EISDIR}};
    for (const auto& [name, error] : cases) {
        SCOPED_TRACE(name);
        LockFile lock;
        EXPECT_EQ(lock.open(at(name)), error);
        EXPECT_FALSE(lock.is_open());
    }
    EXPECT_EQ(slurp(victim), "precious");
    EXPECT_FALSE(fs::exists(at("nowhere")));
    LockFile good;
    EXPECT_EQ(good.open(at("E.dat-lock")), 0);
    EXPECT_EQ(good.try_lock(0, 1, true), LockFile::Result::ok);
}

}  // namespace

// The file-system facts: the network file systems by their statfs type, and
// the type given by KOVA_SIMULATE_FS_TYPE in place of the real one.
TEST(FileSystemFacts, NetworkFileSystemsAreKnownByTheirType) {
    struct Case { unsigned long type; bool network; const char* name; };
    const Case cases[] = {
        {0x6969UL, true, "nfs"}, {0x517BUL, true, "smb"}, {0xFF534D42UL, true, "cifs"},
        {0xFE534D42UL, true, "smb2"}, {0xEF53UL, false, ""} /* ext4 */, {0x01021994UL, false, ""} /* tmpfs */,
        {0x794C7630UL, false, ""} /* overlay */,
    };
    for (const Case& c : cases) {
        FsInfo info = file_system_of_type(c.type);
        EXPECT_TRUE(info.ok);
        EXPECT_EQ(info.network, c.network) << std::hex << c.type;
        EXPECT_EQ(info.name, c.name) << std::hex << c.type;
    }
    ::setenv("KOVA_SIMULATE_FS_TYPE", "0x6969", 1);
    FsInfo simulated = file_system_of("/tmp");
    ::unsetenv("KOVA_SIMULATE_FS_TYPE");
    EXPECT_TRUE(simulated.network);
    EXPECT_EQ(simulated.name, "nfs");
    EXPECT_FALSE(file_system_of("/nonexistent/kova-dir").ok);
}
