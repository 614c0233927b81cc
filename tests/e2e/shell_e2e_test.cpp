// The real program in tmux: started in an empty directory, through the
// sign-on and the menus, the create question of a data file, the calendar
// and the calculator, a site script, and out through "Exit".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/tmux_driver.h"

namespace kova::test {
namespace {

const std::string kKova = std::string(KOVA_BINARY_DIR) + "/kova";

class ShellE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
        if (!std::filesystem::exists(kKova)) GTEST_SKIP() << "kova is not built";
        char tmpl[] = "/tmp/kova-shell-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        data = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        if (!data.empty()) std::filesystem::remove_all(data, ec);
    }
    // The program in the data directory (cwd); its exit code goes to the
    // file exit.code beside the data when it has ended.
    std::vector<std::string> command() const {
        return {"/bin/sh", "-c", "cd \"$0\" && \"$1\"; echo $? > exit.code.tmp && mv exit.code.tmp exit.code",
                data, kKova};
    }
    std::string exit_code() const {
        std::ifstream in(data + "/exit.code");
        std::string s;
        std::getline(in, s);
        return s;
    }
    std::string data;
};

TEST_F(ShellE2E, FromAnEmptyDirectoryThroughTheMenusAndOutThroughExit) {
    std::ofstream(data + "/BACKUP.BAT") << "echo \"$KOVA_HOME\" > ran.txt\n";
    Tmux t(command());
    ASSERT_TRUE(t.started());

    // The sign-on waits for a key; no file is created before a menu needs one.
    ASSERT_TRUE(t.wait_for("Press any key to continue...")) << t.capture();
    EXPECT_NE(t.capture().find("K   O   V   A"), std::string::npos);
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Main Menu")) << t.capture();
    ASSERT_TRUE(t.wait_for("Information"));
    EXPECT_FALSE(std::filesystem::exists(data + "/TRCODE.dat"));

    // Data, Codes: the trouble-code file is missing and is created on Yes.
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Tasks - Vanilla")) << t.capture();
    t.keys({"Down", "Down", "Down", "Down", "Enter"});
    ASSERT_TRUE(t.wait_for("TRCODE File not found!  Do you want to create it?")) << t.capture();
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Trouble / Code List")) << t.capture();
    EXPECT_TRUE(std::filesystem::exists(data + "/TRCODE.dat"));
    // The empty table offers an add: cancelled, the table is left.
    ASSERT_TRUE(t.wait_for("This Table is empty.")) << t.capture();
    t.keys({"Escape"});
    ASSERT_TRUE(Tmux::wait_until([&] { return t.capture().find("Trouble / Code List") == std::string::npos; },
                                 10000)) << t.capture();
    ASSERT_TRUE(t.wait_for("Tasks - Vanilla"));
    // Esc leaves the data menu.
    t.keys({"Escape"});
    ASSERT_TRUE(Tmux::wait_until([&] { return t.capture().find("Tasks - Vanilla") == std::string::npos; },
                                 10000)) << t.capture();

    // The calendar and the calculator from the main menu.
    t.keys({"F8"});
    ASSERT_TRUE(t.wait_for("Sun Mon Tue Wed Thu Fri Sat")) << t.capture();
    t.keys({"Escape"});
    ASSERT_TRUE(Tmux::wait_until([&] { return t.capture().find("Sun Mon Tue") == std::string::npos; }, 10000));
    t.keys({"F6"});
    ASSERT_TRUE(t.wait_for(" MC  ")) << t.capture();
    t.keys({"Escape"});
    ASSERT_TRUE(Tmux::wait_until([&] { return t.capture().find(" MC  ") == std::string::npos; }, 10000));

    // F5: a command prompt; leaving it comes back to the same menu.
    t.keys({"F5"});
    ASSERT_TRUE(t.wait_for("Type exit or press Ctrl-D to return to KOVA.")) << t.capture();
    t.type("exit");
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Main Menu")) << t.capture();
    // The other way the prompt says: end of input.
    // (A command's answer shows that the shell reads this time.)
    t.keys({"F5"});
    t.type("echo READY-$((40+2))");
    t.keys({"Enter"});
    // and the next prompt (the shell reads the terminal again: an end of
    // input typed before it would be lost).
    ASSERT_TRUE(Tmux::wait_until([&] {
        const std::string c = t.capture();
        const std::size_t at = c.find("READY-42\n");
        return at != std::string::npos && at + 9 < c.size() && c[at + 9] != '\n' && c[at + 9] != ' ';
    }, 10000)) << t.capture();
    t.keys({"C-d"});
    ASSERT_TRUE(t.wait_for("Main Menu")) << t.capture();

    // Utilities, Backup Data: the site's script runs in the data directory
    // and the menu comes back.
    t.keys({"Down", "Down", "Enter"});
    ASSERT_TRUE(t.wait_for("Backup Data")) << t.capture();
    t.keys({"Enter"});
    ASSERT_TRUE(Tmux::wait_until([&] { return std::filesystem::exists(data + "/ran.txt"); }, 10000));
    // The script is told where the program lives (to find kova-admin there).
    if (!std::getenv("KOVA_HOME")) {
        ASSERT_TRUE(Tmux::wait_until([&] { return std::filesystem::file_size(data + "/ran.txt") > 0; }, 10000));
        std::ifstream in(data + "/ran.txt");
        std::string home;
        std::getline(in, home);
        EXPECT_EQ(home, std::filesystem::canonical(KOVA_BINARY_DIR).string());
    }
    ASSERT_TRUE(t.wait_for("Rebuild Key Files")) << t.capture();
    ASSERT_TRUE(t.wait_for("Main Menu"));
    // A script that is not there is reported.
    t.keys({"Down", "Enter"});
    ASSERT_TRUE(t.wait_for("RESTORE.BAT not found in the data directory")) << t.capture();
    t.keys({"Enter"});
    ASSERT_TRUE(Tmux::wait_until(
        [&] { return t.capture().find("RESTORE.BAT not found") == std::string::npos; }, 10000));

    // Back to the main menu and out through "Exit": exit code 0.
    t.keys({"Escape"});
    ASSERT_TRUE(Tmux::wait_until([&] { return t.capture().find("Backup Data") == std::string::npos; }, 10000));
    t.keys({"Down", "Down", "Enter"});   // Utilities -> Information -> Exit
    ASSERT_TRUE(Tmux::wait_until([&] { return std::filesystem::exists(data + "/exit.code"); }, 10000))
        << t.capture();
    EXPECT_EQ(exit_code(), "0");
}

TEST_F(ShellE2E, TheCommandPromptStartsOnAClearScreenWithTheCursorOnTheLastRow) {
    // Output from before the program and from an earlier prompt must not show
    // around the next prompt; the prompt comes up on the last row.
    Tmux t({"/bin/sh", "-c",
            "export SHELL=/bin/sh PS1='prompt$ '; echo OUTPUT-FROM-BEFORE; cd \"$0\" && \"$1\"", data, kKova});
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Press any key to continue...")) << t.capture();
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Information")) << t.capture();

    // Only the banner and the prompt, at the bottom.
    auto only_the_prompt = [&](const std::string& what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(t.wait_for("prompt$")) << t.capture();
        const std::string screen = t.capture();
        EXPECT_EQ(screen.find("OUTPUT-FROM-BEFORE"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("FROM-THE-FIRST-PROMPT"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("Main Menu"), std::string::npos) << screen;
        for (int r = 1; r <= 23; ++r) EXPECT_EQ(t.row(r), "") << "row " << r << "\n" << screen;
        EXPECT_NE(t.row(24).find("to return to KOVA."), std::string::npos) << "the banner";
        EXPECT_EQ(t.display("#{cursor_y}"), "24");   // the last row, from 0
    };

    // F5 from the main menu.
    t.keys({"F5"});
    only_the_prompt("F5");
    t.type("echo FROM-THE-FIRST-PROMPT");
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("FROM-THE-FIRST-PROMPT\nprompt$")) << t.capture();
    t.type("exit");
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Main Menu")) << t.capture();

    // The utilities menu's shell.
    t.keys({"Down", "Down", "Enter"});
    ASSERT_TRUE(t.wait_for("Shell to DOS")) << t.capture();
    t.keys({"Down", "Down", "Down", "Enter"});
    only_the_prompt("Shell to DOS");
    t.type("exit");
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Backup Data")) << t.capture();
}

}  // namespace
}  // namespace kova::test
