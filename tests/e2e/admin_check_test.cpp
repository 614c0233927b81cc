// kova-admin check says what is wrong: a data file the system refuses to
// let the user read is reported as refused (not as damaged, with no advice
// to rebuild or restore), a lock file that is a directory or a link is
// reported although every data file is sound, and a damaged record is named
// by file and record number, and moved aside (kept and listed) by the
// repair and by a rebuild.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/station.h"
#include "records/store_fixture.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;

struct AdminCheck : ::testing::Test {
    std::string dir;
    void SetUp() override {
        if (!fs::exists(KOVA_ADMIN)) GTEST_SKIP() << "kova-admin is not built";
        char tmpl[] = "/tmp/kova-check-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(run_program({KOVA_ADMIN, "demo", dir}).status, 0);
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    std::string at(const std::string& name) const { return dir + "/" + name; }
};

// kova-admin run as another user, for a file the system refuses to that
// user: as root (where modes refuse nothing) the check runs as nobody.
RunResult as_refused_user(const std::vector<std::string>& argv) {
    if (::geteuid() != 0) return run_program(argv);
    RunResult r;
    int fds[2];
    if (::pipe(fds) != 0) return r;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

TEST_F(AdminCheck, AFileTheSystemRefusesIsReportedAsRefusedNotDamaged) {
    // The directory open to everybody (a reader of a WAL file makes its log
    // files there), TRACK.dat to its owner only (and to nobody at all when
    // the test is not root).
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    for (const auto& e : fs::directory_iterator(dir)) ::chmod(e.path().c_str(), 0666);
    ASSERT_EQ(::chmod(at("TRACK.dat").c_str(), ::geteuid() == 0 ? 0600 : 0000), 0);
    RunResult check = as_refused_user({KOVA_ADMIN, "check", dir});
    ASSERT_NE(check.status, 126) << "could not become another user";
    EXPECT_EQ(check.status, 1) << check.out;
    EXPECT_NE(check.out.find("TRACK.dat     CANNOT BE READ (the system refuses this user)"), std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("Permission denied"), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find("DAMAGED"), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find("rebuild"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("CLIENTS.dat   ok, 12 records"), std::string::npos) << check.out;   // the others are read
    ::chmod(at("TRACK.dat").c_str(), 0644);
    EXPECT_EQ(run_program({KOVA_ADMIN, "check", dir}).status, 0);

    // A directory the user may not write in refuses every WAL file (whose
    // log files the checks above left are gone again).
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().string();
        if (n.ends_with("-wal") || n.ends_with("-shm")) fs::remove(e.path());
    }
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    if (::geteuid() == 0) {
        check = as_refused_user({KOVA_ADMIN, "check", dir});
        EXPECT_EQ(check.status, 1) << check.out;
        EXPECT_NE(check.out.find("may not write in the directory"), std::string::npos) << check.out;
        EXPECT_EQ(check.out.find("DAMAGED"), std::string::npos) << check.out;
    }
}

TEST_F(AdminCheck, ALockFileThatIsNoPlainFileIsReported) {
    struct Case {
        const char* name;
        void (*make)(const std::string& path);
        std::string said;
    };
    const Case cases[] = {
        {"a directory", [](const std::string& p) { fs::create_directory(p); }, "a directory, not a lock file"},
        {"a dangling link", [](const std::string& p) { fs::create_symlink("/nonexistent/kova-lock", p); },
         "a symbolic link to /nonexistent/kova-lock, which does not exist, not a lock file"},
        {"a link to a file", [](const std::string& p) { fs::create_symlink("/etc/hostname", p); },
         "a symbolic link to /etc/hostname, not a lock file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string lock = at("TRACK.dat-lock");
        std::error_code ec;
        fs::remove_all(lock, ec);
        c.make(lock);
        RunResult check = run_program({KOVA_ADMIN, "check", dir});
        EXPECT_EQ(check.status, 1) << check.out;
        EXPECT_NE(check.out.find(lock + ": " + c.said + ": no station can open TRACK.dat"), std::string::npos)
            << check.out;
        EXPECT_EQ(check.out.find("No damage found"), std::string::npos) << check.out;
        EXPECT_NE(check.out.find("TRACK.dat     ok, 60 records"), std::string::npos) << check.out;
        fs::remove_all(lock, ec);
    }
    EXPECT_EQ(run_program({KOVA_ADMIN, "check", dir}).status, 0);
}

TEST_F(AdminCheck, ADamagedRecordIsNamedAndTheRepairOrARebuildMovesItAsideKept) {
    tamper(at("TRACK.dat"), "UPDATE records SET image = substr(image, 1, 300) WHERE recno = 7");
    RunResult check = run_program({KOVA_ADMIN, "check", dir});
    EXPECT_EQ(check.status, 1) << check.out;
    EXPECT_NE(check.out.find("TRACK.dat     DAMAGED:"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(at("TRACK.dat") + ": record 7: image of 300 bytes, not 555"), std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("--repair"), std::string::npos) << check.out;

    RunResult repair = run_program({KOVA_ADMIN, "check", "--repair", dir});
    EXPECT_EQ(repair.status, 0) << repair.out;
    EXPECT_NE(repair.out.find("repaired: record 7 (image of 300 bytes, not 555): moved aside into " +
                              at("TRACK.dat-quarantine")),
              std::string::npos)
        << repair.out;
    EXPECT_NE(repair.out.find("TRACK.dat     ok, 59 records"), std::string::npos) << repair.out;

    // Listed by every check from then on, and the check passes.
    check = run_program({KOVA_ADMIN, "check", dir});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("kept in TRACK.dat-quarantine: record 7 (image of 300 bytes, not 555), moved aside "),
              std::string::npos)
        << check.out;

    // A rebuild moves a damaged record aside as well, and says so.
    tamper(at("TRACK.dat"), "UPDATE records SET image = image || x'00' WHERE recno = 9");
    RunResult rebuild = run_program({KOVA_ADMIN, "rebuild", dir});
    EXPECT_EQ(rebuild.status, 0) << rebuild.out;
    EXPECT_NE(rebuild.out.find("TRACK.dat     keys rebuilt, 58 records"), std::string::npos) << rebuild.out;
    EXPECT_NE(rebuild.out.find("moved aside into TRACK.dat-quarantine: record 9 (image of 556 bytes, not 555)"),
              std::string::npos)
        << rebuild.out;
    check = run_program({KOVA_ADMIN, "check", dir});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("kept in TRACK.dat-quarantine: record 9"), std::string::npos) << check.out;
}

}  // namespace
}  // namespace kova::test
