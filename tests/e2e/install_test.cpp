// cmake --install into a temporary prefix, and the programs run from there:
// the layout (bin/, share/kova/, share/man/), the shipped files found from
// the program's own location after the prefix has been moved, and F1 in a
// data directory without PROB.HLP reading the installed help file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "e2e/run_process.h"
#include "e2e/tmux_driver.h"

namespace fs = std::filesystem;

namespace {

std::string text_of(const std::string& path) {
    std::stringstream s;
    s << std::ifstream(path, std::ios::binary).rdbuf();
    return s.str();
}

bool executable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) == 0111;
}

TEST(Install, IntoAPrefixAndRunFromThere) {
    TempDir tmp;
    const std::string first = tmp / "first";
    const Outcome inst = run({"/usr/bin/env", "cmake", "--install", KOVA_BINARY_DIR, "--prefix", first});
    ASSERT_EQ(inst.code, 0) << inst.out << inst.err;
    for (const char* program : {"bin/kova", "bin/kova-admin", "bin/kova-print"})
        EXPECT_TRUE(executable(first + "/" + program)) << program;
    EXPECT_EQ(text_of(first + "/share/kova/PROB.HLP"), text_of(KOVA_SOURCE_DIR "/data/PROB.HLP"));
    for (const char* script : {"BACKUP.BAT", "RESTORE.BAT", "REBUILD_.BAT"})
        EXPECT_TRUE(executable(first + "/share/kova/demo/" + script)) << script;
    EXPECT_EQ(text_of(first + "/share/man/man1/kova.1"), text_of(KOVA_SOURCE_DIR "/man/kova.1"));
    EXPECT_EQ(text_of(first + "/share/man/man1/kova-print.1"), text_of(KOVA_SOURCE_DIR "/man/kova-print.1"));
    EXPECT_EQ(text_of(first + "/share/man/man8/kova-admin.8"), text_of(KOVA_SOURCE_DIR "/man/kova-admin.8"));

    // The installed help file is told apart from the source tree's.
    const std::string marker = "THE INSTALLED HELP FILE";
    std::ofstream(first + "/share/kova/PROB.HLP", std::ios::trunc) << "@@ M_ Main Menu\n" << marker << "\n";
    // Moved as a whole: the programs look beside themselves, not where they
    // were installed or built.
    const std::string prefix = tmp / "moved";
    fs::rename(first, prefix);

    const std::string site = tmp / "site";
    const std::map<std::string, std::string> env{{"KOVA_SHARE", ""}};
    const Outcome demo = run({prefix + "/bin/kova-admin", "demo", site}, "", "", env);
    ASSERT_EQ(demo.code, 0) << demo.err;
    EXPECT_NE(text_of(site + "/PROB.HLP").find(marker), std::string::npos);
    EXPECT_EQ(text_of(site + "/BACKUP.BAT"), text_of(KOVA_SOURCE_DIR "/data/demo/BACKUP.BAT"));
    const Outcome version = run({prefix + "/bin/kova", "--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out.rfind("kova ", 0), 0u) << version.out;

    // F1 on the main menu of a data directory without a help file.
    if (!kova::test::Tmux::available()) GTEST_SKIP() << "tmux is not installed: F1 from the prefix not tried";
    fs::remove(site + "/PROB.HLP");
    kova::test::Tmux t({"/usr/bin/env", "-u", "KOVA_SHARE", "/bin/sh", "-c", "cd \"$0\" && exec \"$1\"", site,
                        prefix + "/bin/kova"});
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Press any key to continue...")) << t.capture();
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Main Menu")) << t.capture();
    t.keys({"F1"});
    EXPECT_TRUE(t.wait_for(marker)) << t.capture();
}

// The manual pages format without a warning at 80 columns, and name every
// command and option the programs' own usage names.
TEST(ManPages, FormatCleanlyAndNameEveryCommand) {
    if (!fs::exists("/usr/bin/man")) GTEST_SKIP() << "man is not installed: the pages are not formatted";
    struct Page {
        std::string file, program;
        std::vector<std::string> words;
    };
    const Page pages[] = {
        {"man/kova.1", "kova", {"--help", "--version", "NO_COLOR", "TERM", "KOVA_SHARE", "EXIT STATUS", "PROB.HLP"}},
        {"man/kova-admin.8", "kova-admin",
         {"demo", "check", "backup", "backups", "restore", "rebuild", "prune", "--keep", "EXIT STATUS", "EXAMPLES"}},
        {"man/kova-print.1", "kova-print",
         {"--view", "--help", "--version", "KOVA_LPT1", "PRNCTL_.dat", "EXIT STATUS", "EXAMPLES"}},
    };
    const std::map<std::string, std::string> env{{"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}, {"MAN_KEEP_FORMATTING", ""}};
    for (const Page& p : pages) {
        const Outcome r = run({"/usr/bin/man", "--warnings", "-l", KOVA_SOURCE_DIR "/" + p.file}, "", "", env);
        EXPECT_EQ(r.code, 0) << p.file;
        EXPECT_EQ(r.err, "") << p.file;
        for (const std::string& w : p.words) EXPECT_NE(r.out.find(w), std::string::npos) << p.file << ": " << w;
        // Every command the usage lists ("  NAME DIR") has its entry.
        const Outcome usage = run({KOVA_BINARY_DIR "/" + p.program, "--help"});
        std::istringstream lines(usage.out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ') {
                const std::string word = line.substr(2, line.find(' ', 2) - 2);
                EXPECT_NE(r.out.find(word), std::string::npos) << p.file << " lacks " << word;
            }
    }
}

}  // namespace
