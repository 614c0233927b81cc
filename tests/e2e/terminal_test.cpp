// The real terminal, end to end: kova-termcheck runs in tmux, keys go in
// through tmux, the screen comes back through capture-pane.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>

#include "platform/cp437.h"
#include "tmux_driver.h"

using kova::test::Tmux;

namespace {

// Runs kova-termcheck inside a private tmux server and compares the captured screen, colours, key
// codes and terminal modes with fixed expectations. Each test gets its pane from launch(), waits
// for text that shows the program is ready, sends keys or signals, and reads rows back through the
// Tmux driver. A shell wrapped around the program saves its exit code and the stty settings left
// behind, which expect_restored() checks after the program has ended. Waiting for screen text has
// to come before reading rows or typing, because the program runs asynchronously to the test.
const std::string kTermcheck = std::string(KOVA_BINARY_DIR) + "/kova-termcheck";

class TerminalE2E : public ::testing::Test {
protected:
    // A skip raised here also keeps the test body from running, so a machine without tmux or the
    // built program reports skipped tests instead of failures.
    void SetUp() override {
        if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
        if (!std::filesystem::exists(kTermcheck)) GTEST_SKIP() << "kova-termcheck is not built";
    }

};

// The test program's start command: the stty file is only known once the
// server's directory exists, so the pane is (re)started with it.
std::unique_ptr<Tmux> launch(std::vector<std::string> env, int cols = 80, int rows = 25) {
    // The placeholder sleep only keeps the session alive until respawn-pane -k kills it and puts
    // the real command in the same pane, at the same size.
    auto t = std::make_unique<Tmux>(std::vector<std::string>{"sh", "-c", "exec sleep 600"}, cols, rows);
    // env drops an inherited NO_COLOR first and applies the assignments after it, so the caller's
    // environment cannot change the colours while a test can still pass NO_COLOR=1 itself.
    std::vector<std::string> a = {"respawn-pane", "-k", "--", "env", "-u", "NO_COLOR"};
    a.insert(a.end(), env.begin(), env.end());
    // The two paths arrive as $0 and $1, so they need no quoting inside the script. rc is saved
    // before stty overwrites $?, and DONE is printed after stty has finished. The last sleep keeps
    // the pane alive so its screen and flags can still be queried.
    a.insert(a.end(), {"sh", "-c", "\"$0\"; rc=$?; stty -a > \"$1\"; echo \"DONE-$rc\"; exec sleep 600",
                       kTermcheck, t->dir() + "/stty"});
    t->tmux(a);
    return t;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// After the program ended: the terminal is back in its normal state.
void expect_restored(const Tmux& t, const std::string& done) {
    // A failed ASSERT here returns from this helper only; the calling test carries on with its
    // next statement.
    ASSERT_TRUE(t.wait_for(done)) << t.capture();
    // tmux reports these flags as 0 or 1: main screen showing, cursor visible, keypad and cursor
    // keys out of application mode.
    EXPECT_EQ(t.display("#{alternate_on}"), "0");
    EXPECT_EQ(t.display("#{cursor_flag}"), "1");
    EXPECT_EQ(t.display("#{keypad_flag}"), "0");
    EXPECT_EQ(t.display("#{keypad_cursor_flag}"), "0");
    ASSERT_TRUE(Tmux::wait_until([&] { return !read_file(t.dir() + "/stty").empty(); }, 5000));
    std::stringstream stty(read_file(t.dir() + "/stty"));
    std::set<std::string> words;
    // Splitting at blanks keeps "echo" and "-echo" apart, so a flag that is switched off does not
    // count as present.
    for (std::string w; stty >> w;) words.insert(w);
    for (const char* flag : {"icanon", "echo", "isig", "icrnl", "opost", "ixon", "iexten"})
        EXPECT_TRUE(words.count(flag)) << flag << " in " << stty.str();
}

int pid_on_screen(const Tmux& t) {
    // rfind with position 0 is a prefix test. Without the prefix the result is 0, which callers
    // must reject before using it as a process id.
    std::string row = t.row(23);
    return row.rfind("PID ", 0) == 0 ? std::atoi(row.c_str() + 4) : 0;
}

}  // namespace

TEST_F(TerminalE2E, DrawsTheGridWithCp437GlyphsAndColours) {
    auto t = launch({});
    ASSERT_TRUE(t->wait_for("PID ")) << t->capture();
    EXPECT_EQ(t->row(1), "  KOVA TERMCHECK");
    for (int line = 0; line < 8; ++line) {
        std::string want = "    ";
        for (int i = 0; i < 32; ++i) want += kova::platform::cp437_utf8(uint8_t(line * 32 + i));
        while (!want.empty() && want.back() == ' ') want.pop_back();
        EXPECT_EQ(t->row(3 + line), want) << "row " << 3 + line;
    }
    // 16 colours: yellow on blue title, bright and normal foregrounds, blink.
    std::string title = t->row(1, true);
    EXPECT_NE(title.find("\x1b[93m"), std::string::npos) << title;
    EXPECT_NE(title.find("\x1b[44m"), std::string::npos) << title;
    std::string chart = t->row(12, true);
    // The chart's labels count colours in PC order, where 1 is blue, while ANSI has blue as 4:
    // label 01 therefore appears with SGR 34. Label 08, the first bright colour, appears with SGR
    // 90.
    EXPECT_NE(chart.find("\x1b[90m08"), std::string::npos) << chart;
    EXPECT_NE(chart.find("\x1b[34m01"), std::string::npos) << chart;
    EXPECT_NE(t->row(20, true).find("\x1b[5m"), std::string::npos);
    EXPECT_EQ(t->display("#{cursor_y},#{cursor_x}"), "20,0");   // row 21, column 1
    t->keys({"C-x"});
    expect_restored(*t, "DONE-0");
}

TEST_F(TerminalE2E, EightColourTerminalShowsBrightAsBoldAndNoColorReverses) {
    {
        // This replaces the TERM that tmux sets, so the program sees a terminal description with
        // eight colours and has to show brightness through bold.
        auto t = launch({"TERM=xterm"});
        ASSERT_TRUE(t->wait_for("PID ")) << t->capture();
        std::string title = t->row(1, true);
        EXPECT_NE(title.find("\x1b[1m"), std::string::npos) << title;
        EXPECT_EQ(title.find("\x1b[93m"), std::string::npos) << title;
        t->keys({"C-x"});
        ASSERT_TRUE(t->wait_for("DONE-0"));
    }
    {
        auto t = launch({"NO_COLOR=1"});
        ASSERT_TRUE(t->wait_for("PID ")) << t->capture();
        std::string grey_row = t->row(19, true);   // background 7: reversed
        EXPECT_NE(grey_row.find("\x1b[7m"), std::string::npos) << grey_row;
        for (int bg = 40; bg <= 47; ++bg)   // no background colours
            EXPECT_EQ(grey_row.find("\x1b[" + std::to_string(bg) + "m"), std::string::npos) << grey_row;
        std::string title = t->row(1, true);       // yellow on blue: plain, bold
        EXPECT_EQ(title.find("\x1b[7m"), std::string::npos) << title;
        EXPECT_NE(title.find("\x1b[1m"), std::string::npos) << title;
        t->keys({"C-x"});
        ASSERT_TRUE(t->wait_for("DONE-0"));
    }
}

TEST_F(TerminalE2E, KeysArriveAsTheSystemsKeyCodes) {
    auto t = launch({});
    ASSERT_TRUE(t->wait_for("PID ")) << t->capture();
    struct Case {
        std::vector<std::string> send;   // tmux key names; "-l" types, "-H" sends bytes
        int code;
    };
    // Letters with a modifier follow a sum on the capital's code: C-a is 512 + 65 = 577 and M-a is
    // 1024 + 65 = 1089. M-m is the exception, giving 512 + 77 = 589, the same as Ctrl-M sent as
    // raw bytes. Function keys add likewise: M-F1 is 2049 + 1024 = 3073. Typed é and │ come back
    // as their CP437 codes, 130 and 179.
    const std::vector<Case> cases = {
        {{"-l", "a"}, 97},        {{"Enter"}, 257},        {{"Escape"}, 256},
        {{"M-a"}, 1089},          {{"C-a"}, 577},          {{"C-c"}, 579},
        {{"C-s"}, 595},           {{"C-z"}, 602},          {{"F1"}, 2049},
        {{"F2"}, 2050},           {{"F10"}, 2058},         {{"F12"}, 2060},
        {{"S-F1"}, 3585},         {{"C-F12"}, 2572},       {{"M-F1"}, 3073},
        {{"BTab"}, 276},          {{"Tab"}, 259},          {{"BSpace"}, 258},
        {{"C-Enter"}, 280},       {{"M-Enter"}, 280},      {{"C-j"}, 280},
        {{"S-Enter"}, 274},       {{"C-Escape"}, 279},     {{"S-Escape"}, 273},
        {{"KP*"}, 260},           {{"KP-"}, 264},          {{"KP+"}, 267},
        {{"Home"}, 261},          {{"End"}, 268},          {{"PageUp"}, 263},
        {{"PageDown"}, 270},      {{"C-PageUp"}, 284},     {{"C-PageDown"}, 288},
        {{"C-Home"}, 283},        {{"C-End"}, 287},        {{"C-Left"}, 285},
        {{"C-Right"}, 286},       {{"IC"}, 271},           {{"DC"}, 272},
        {{"Up"}, 262},            {{"Down"}, 269},         {{"Left"}, 265},
        {{"Right"}, 266},         {{"C-Space"}, 290},      {{"S-Space"}, 289},
        {{"M-m"}, 589},           {{"C-BSpace"}, 281},     {{"-l", "é"}, 130},
        {{"-l", "│"}, 179},       {{"-H", "\x1b[109;5u"}, 589},
        {{"-H", "\x1b[27;5;13~"}, 280},
    };
    int n = 0;
    for (const auto& c : cases) {
        if (c.send[0] == "-l") t->type(c.send[1]);
        else if (c.send[0] == "-H") t->bytes(c.send[1]);
        else t->keys({c.send[0]});
        ++n;
        // The running count tells a new key from the one before it: C-Enter, M-Enter and C-j all
        // give 280, so the code alone would already match the old screen.
        std::string want = "N=" + std::to_string(n) + " LAST=" + std::to_string(c.code);
        ASSERT_TRUE(t->wait_for(want, 5000)) << c.send.back() << ": " << t->row(21);
    }
    // Keys typed faster than the screen is drawn all arrive, in order.
    t->type("0123456789");
    // Ten digits raise the count by ten, and the last one, '9', is code 57.
    ASSERT_TRUE(t->wait_for("N=" + std::to_string(n + 10) + " LAST=57")) << t->row(22);
    EXPECT_NE(t->row(22).find("48 49 50 51 52 53 54 55 56 57"), std::string::npos) << t->row(22);
    t->keys({"C-x"});
    expect_restored(*t, "DONE-0");
}

TEST_F(TerminalE2E, ScrollsResizesAndWaitsWhileTooSmall) {
    auto t = launch({});
    ASSERT_TRUE(t->wait_for("PID ")) << t->capture();
    std::string row4 = t->row(4), row19 = t->row(19);
    t->keys({"C-d"});
    ASSERT_TRUE(t->wait_for("SCROLLED 1")) << t->capture();
    // The scroll moves the area up one row: old row 4 is now row 3, old row 19 is row 18, and the
    // new line fills row 19.
    EXPECT_EQ(t->row(3), row4);
    EXPECT_EQ(t->row(18), row19);
    EXPECT_EQ(t->row(19), "SCROLLED 1");

    t->resize(60, 20);
    ASSERT_TRUE(t->wait_for("KOVA needs a terminal of at least 80 columns and 25 rows")) << t->capture();
    t->type("zz");   // not acted on while the screen cannot be seen
    t->resize(100, 30);
    ASSERT_TRUE(t->wait_for("PID ")) << t->capture();
    EXPECT_EQ(t->row(1), "  KOVA TERMCHECK");
    EXPECT_EQ(t->row(19), "SCROLLED 1");
    t->type("q");
    // N=1 shows that the two z's typed under the notice were dropped; had they been counted, q
    // (113) would be N=3.
    ASSERT_TRUE(t->wait_for("N=1 LAST=113")) << t->row(21);
    t->keys({"C-x"});
    expect_restored(*t, "DONE-0");
}

TEST_F(TerminalE2E, StartingTooSmallShowsTheNoticeUntilResized) {
    auto t = launch({}, 70, 24);
    ASSERT_TRUE(t->wait_for("70 columns and 24 rows")) << t->capture();
    // Exactly 80 by 25 is enough; the limit itself is accepted.
    t->resize(80, 25);
    ASSERT_TRUE(t->wait_for("PID ")) << t->capture();
    EXPECT_EQ(t->row(1), "  KOVA TERMCHECK");
    t->keys({"C-x"});
    expect_restored(*t, "DONE-0");
}

TEST_F(TerminalE2E, TheTooSmallNoticeIsLeftWithEscOrCtrlC) {
    for (const char* key : {"Escape", "C-c"}) {
        // One row short is enough to bring up the notice. Either key ends the program, so each
        // needs its own launch, and leaving this way gives exit code 1 instead of 0.
        auto t = launch({}, 80, 24);
        ASSERT_TRUE(t->wait_for("press Esc or Ctrl-C to leave")) << t->capture();
        t->keys({key});
        expect_restored(*t, "DONE-1");
    }
}

TEST_F(TerminalE2E, ATerminalWithoutEightColoursGetsMonochrome) {
    auto t = launch({"TERM=vt100"});
    ASSERT_TRUE(t->wait_for("PID ")) << t->capture();
    for (int r : {1, 19}) {
        const std::string row = t->row(r, true);
        for (int c = 30; c <= 47; ++c)   // no colour, foreground or background (39, 49: the defaults)
            if (c != 38 && c != 39) {
                EXPECT_EQ(row.find("\x1b[" + std::to_string(c) + "m"), std::string::npos) << r << ": " << row;
            }
    }
    EXPECT_NE(t->row(19, true).find("\x1b[7m"), std::string::npos);   // grey: reversed
    t->keys({"C-x"});
    expect_restored(*t, "DONE-0");
}

TEST_F(TerminalE2E, SuspendHandsTheTerminalToAProgramAndResumeRedraws) {
    auto t = launch({});
    ASSERT_TRUE(t->wait_for("PID ")) << t->capture();
    t->keys({"C-y"});
    ASSERT_TRUE(t->wait_for("SHELL-PROMPT")) << t->capture();
    EXPECT_EQ(t->display("#{alternate_on}"), "0");
    t->type("hello");
    t->keys({"Enter"});
    ASSERT_TRUE(t->wait_for("PID ")) << t->capture();
    EXPECT_EQ(t->display("#{alternate_on}"), "1");
    EXPECT_EQ(t->row(1), "  KOVA TERMCHECK");
    t->keys({"C-Enter"});   // key modes are back too
    // Ctrl-Enter arrives as 280 and not as plain Enter's 257, and the count of 1 shows that
    // "hello" and its Enter went to the other program.
    ASSERT_TRUE(t->wait_for("N=1 LAST=280")) << t->row(21);
    t->keys({"C-x"});
    expect_restored(*t, "DONE-0");
}

TEST_F(TerminalE2E, AnAbortRestoresTheTerminal) {
    // In a build with AddressSanitizer this keeps the sanitizer from taking over SIGABRT; other
    // builds ignore the variable.
    auto t = launch({"ASAN_OPTIONS=handle_abort=0"});
    ASSERT_TRUE(t->wait_for("PID ")) << t->capture();
    t->keys({"C-]"});
    // The shell reports a program killed by a signal as 128 plus its number, so SIGABRT (6) gives
    // DONE-134.
    expect_restored(*t, "DONE-" + std::to_string(128 + SIGABRT));
}

TEST_F(TerminalE2E, SigtermAndSighupRestoreTheTerminal) {
    for (int sig : {SIGTERM, SIGHUP}) {
        auto t = launch({});
        ASSERT_TRUE(t->wait_for("PID ")) << t->capture();
        int pid = pid_on_screen(*t);
        // kill() with 0 would signal the test's own process group, so a PID that could not be read
        // must stop the test here.
        ASSERT_GT(pid, 1);
        ASSERT_EQ(::kill(pid, sig), 0);
        expect_restored(*t, "DONE-" + std::to_string(128 + sig));
    }
}
