// A data file the system refuses to the user who runs the program: the
// fatal window names the path and the system's reason, ERROR.TXT beside
// ERROR.LOG gets a readable line (made group-writable in a group's
// directory), and the last word on the terminal once it is given back says
// the same. As root, for whom modes refuse nothing, the program runs as
// nobody; otherwise the lock file's mode refuses the user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "e2e/station.h"
#include "records/store_fixture.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;

struct RefusedFile : DataDirTest {
    void SetUp() override {
        make_dir("kova-refused");
        if (IsSkipped()) return;
        ASSERT_EQ(run_program({KOVA_ADMIN, "demo", dir}).status, 0);
        // Open to everybody (so nobody may write the logs and the exit code
        // there), and so group-writable: the logs get the group's write.
        ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
        if (::geteuid() != 0) {
            ASSERT_EQ(::chmod((dir + "/TRACK.dat-lock").c_str(), 0444), 0);
        }
    }
};

unsigned mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

TEST_F(RefusedFile, ThePathAndTheReasonReachTheWindowTheTextLogAndTheTerminal) {
    std::vector<std::string> as_user;
    std::string user;
    if (::geteuid() == 0) {
        as_user = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        user = "nobody";
        // A build tree nobody may enter (under /root) leaves nothing to test.
        std::vector<std::string> version = as_user;
        version.insert(version.end(), {KOVA, "--version"});
        if (run_program(version).status != 0) GTEST_SKIP() << "nobody cannot run " << KOVA;
    } else {
        user = std::string(std::getenv("USER") ? std::getenv("USER") : "");
    }
    // The program in the data directory, its standard error kept in a file
    // (what it prints there once the terminal is given back would scroll
    // off the pane), its exit code in another. The paths are arguments of
    // a fixed script.
    std::vector<std::string> argv{"env"};
    argv.insert(argv.end(), as_user.begin(), as_user.end());
    for (const std::string& a : {std::string("sh"), std::string("-c"),
                                 std::string("cd \"$1\" && \"$2\" 2> stderr.out; echo $? > exit.out"),
                                 std::string("sh"), dir, KOVA})
        argv.push_back(a);
    Tmux t(argv);
    ASSERT_TRUE(t.started());
    auto expect = [&t](const std::string& text) {
        EXPECT_TRUE(t.wait_for(text, 15000)) << "waiting for \"" << text << "\":\n" << t.capture();
    };
    expect("Press any key to continue");
    t.keys({"Enter"});
    expect("Main Menu");
    t.keys({"Enter"});   // " Data "
    expect("Tasks - Vanilla");
    t.keys({"Enter"});   // the problem log
    expect("An unexpected error has occurred!");
    expect("Location: OPEN_/100");
    expect("Path    : TRACK.dat-lock");
    expect("Reason  : Permission denied");
    t.type("opening tasks");
    t.keys({"F10"});
    ASSERT_TRUE(Tmux::wait_until([&] { return fs::exists(dir + "/exit.out"); }, 15000)) << t.capture();
    EXPECT_EQ(read_bytes(dir + "/exit.out"), "1\n");
    EXPECT_EQ(read_bytes(dir + "/stderr.out"),
              "kova: An unexpected error has occurred! ACCESS DENIED (OPEN_/100, TRACK): "
              "TRACK.dat-lock: Permission denied, logged in ERROR.LOG\n");

    const std::string text_log = read_bytes(dir + "/ERROR.TXT");
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d ([^@]+)@[^\[]+\[\d+\]: error 5 ACCESS DENIED at )"
                          R"(OPEN_/100, file TRACK: TRACK\.dat-lock: Permission denied; described: opening tasks)"
                          "\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text_log, m, line)) << text_log;
    if (!user.empty()) {
        EXPECT_EQ(m[1].str(), user);
    }
    EXPECT_EQ(read_bytes(dir + "/ERROR.LOG").substr(70, 5), "TRACK");

    // Both logs as the data files are made in a group's directory: the
    // group may write what the owner may.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    unsigned want = 0666u & ~static_cast<unsigned>(mask);
    want |= (want & 0700u) >> 3;
    EXPECT_EQ(mode_of(dir + "/ERROR.TXT"), want);
    EXPECT_EQ(mode_of(dir + "/ERROR.LOG"), want);
}

}  // namespace
}  // namespace kova::test
