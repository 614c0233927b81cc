// The DOS services that work on the screen: keys typed ahead, the last key
// code, the bell of the tone service, the command prompt and running
// commands with the terminal handed over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "library/dos1.h"
#include "platform/exit.h"
#include "platform/headless_terminal.h"
#include "screen/handler.h"

using namespace kova;
namespace fs = std::filesystem;

namespace {

// The headless terminal, counting how often the terminal was handed over
// and taken back, and whether the screen was presented before it went.
class CountingTerminal : public platform::HeadlessTerminal {
public:
    void suspend() override {
        ++suspends;
        presents_at_suspend = presents();
        HeadlessTerminal::suspend();
    }
    void resume() override {
        ++resumes;
        HeadlessTerminal::resume();
    }
    int suspends = 0, resumes = 0, presents_at_suspend = -1;
};

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1); else unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_.c_str(), old_->c_str(), 1); else unsetenv(name_.c_str());
    }
private:
    std::string name_;
    std::optional<std::string> old_;
};

struct DosScreenTest : ::testing::Test {
    CountingTerminal term;
    screen::Handler h{term};
    screen::UseHandler use{h};

    DosScreenTest() { term.one_key_per_wait(true); }

    std::vector<key::Code> drain() {
        std::vector<key::Code> out;
        while (h.typeahead() > 0) out.push_back(h.read_key());
        return out;
    }
};

// A screen with something on it, to see it come back.
const screen::ScreenDef kBackdrop{
    .save_screen = true,
    .in_window = false,
    .colour = screen::attr(screen::YELLOW, screen::BLUE),
    .elements = {screen::text(3, 5, "The caller's screen")},
};

}  // namespace

// ---- PUTKBD --------------------------------------------------------------------

TEST_F(DosScreenTest, PutkbdKeepsFifteenKeystrokesAndDropsWhatWasTypedAhead) {
    h.put_keys(std::vector<key::Code>{'q', 'r'});
    PUTKBD("ABCDEFGHIJKLMNOPQRST");   // 20 characters
    auto got = drain();
    ASSERT_EQ(got.size(), 15u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(got[i], 'A' + i);
}

TEST_F(DosScreenTest, PutkbdExtendedGroups) {
    using std::string;
    struct Case {
        string text;
        std::vector<key::Code> keys;
    };
    const Case cases[] = {
        {string("\0\x01\x1B", 3), {key::ESC}},                          // the Esc of the menus
        {string("\0\x3D\0", 3), {key::F3}},
        {string("\0\x4F\0\0\x47\0\0\x77\0", 9) + "12/31/26",           // the calendar's keys
         {key::END, key::HOME, key::CTRL_HOME, '1', '2', '/', '3', '1', '/', '2', '6'}},
        {string("\0\x48\0x\0\x50", 6), {key::UP, 'x'}},                 // incomplete group at the end
        {string("\0", 1), {}},
        {" ", {' '}},
        {"\r\t\b\x1B", {key::ENTER, key::TAB, key::BACKSPACE, key::ESC}},
        {string("\0\x1C\x0A\0\x0F\0\0\x1E\0\0\x84\0", 12),
         {key::CTRL_ENTER, key::SHIFT_TAB, key::alt('A'), key::CTRL_PGUP}},
        {"\x82\xE1", {0x82, 0xE1}},                                    // code page 437 characters
    };
    for (const auto& c : cases) {
        PUTKBD(c.text);
        EXPECT_EQ(drain(), c.keys) << "case of " << c.text.size() << " bytes";
    }
}

TEST_F(DosScreenTest, PutkbdGroupsCountAsOneKeystrokeEach) {
    std::string text;
    for (int i = 0; i < 16; ++i) text += std::string("\0\x48\0", 3);   // 16 Up keys
    PUTKBD(text);
    EXPECT_EQ(drain().size(), 15u);
}

TEST_F(DosScreenTest, PutkbdKeysPassTheKeyMapping) {
    h.map_key(key::F10, KEY_CTRLENTER);
    PUTKBD(std::string("\0\x44\0", 3));   // F10
    EXPECT_EQ(drain(), std::vector<key::Code>{KEY_CTRLENTER});
}

TEST_F(DosScreenTest, PutkbdBlankReadBackLeavesABlankAsLastKey) {
    PUTKBD(" ");
    h.set_last_key(h.read_key());
    EXPECT_EQ(h.last_key(), ' ');
    CLRKCD();
    EXPECT_EQ(h.last_key(), 0);
    SETKCD(key::F9);
    EXPECT_EQ(h.last_key(), key::F9);
}

TEST(BiosKey, ScanCodesOfTheSystemKeys) {
    struct Case { uint8_t scan, ch; key::Code code; };
    const Case cases[] = {
        {0x01, 27, key::ESC}, {0x1C, 13, key::ENTER}, {0x0E, 8, key::BACKSPACE},
        {0x0F, 9, key::TAB}, {0x37, '*', key::KP_STAR}, {0x4A, '-', key::KP_MINUS},
        {0x4E, '+', key::KP_PLUS}, {0x0C, '-', '-'}, {0x47, 0, key::HOME}, {0x48, 0xE0, key::UP},
        {0x49, 0, key::PGUP}, {0x4B, 0, key::LEFT}, {0x4D, 0, key::RIGHT}, {0x4F, 0, key::END},
        {0x50, 0, key::DOWN}, {0x51, 0, key::PGDN}, {0x52, 0, key::INS}, {0x53, 0, key::DEL},
        {0x76, 0, key::CTRL_PGDN}, {0x73, 0, key::CTRL_LEFT}, {0x74, 0, key::CTRL_RIGHT},
        {0x75, 0, key::CTRL_END}, {0x72, 0, key::CTRL_PRTSC}, {0x44, 0, key::F10},
        {0x85, 0, key::F11}, {0x86, 0, key::F12}, {0x54, 0, key::SHIFT_F1}, {0x5E, 0, key::ctrl_f(1)},
        {0x68, 0, key::alt_f(1)}, {0x10, 0, key::alt('Q')}, {0x32, 0, key::alt('M')},
        {0x26, 0, key::alt('L')}, {0x00, 1, key::ctrl('A')}, {0x00, 26, key::ctrl('Z')},
        {0x00, 0xE0, 0xE0}, {0x00, 0x1D, 0}, {0x7F, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bios_key(c.scan, c.ch), c.code) << "scan " << int(c.scan) << " char " << int(c.ch);
}

// ---- The bell ------------------------------------------------------------------

TEST_F(DosScreenTest, BeepRingsTheBellOnlyWithSoundOn) {
    TONE(-1, 1);
    TONE();
    EXPECT_EQ(term.bells(), 1);
    TONE(50, 1);   // a silence never rings
    EXPECT_EQ(term.bells(), 1);
    TONE(-1, 0);
    TONE(440, 16);
    EXPECT_EQ(term.bells(), 1);
    TONE(-1, 1);
}

// ---- JUMP and running commands -----------------------------------------------------

TEST_F(DosScreenTest, JumpRunsTheShellWithTheTerminalHandedOverAndComesBack) {
    char tmpl[] = "/tmp/kova-jump-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string marker = std::string(tmpl) + "/ran";
    std::string script = std::string(tmpl) + "/shell";
    // A "shell" that notes it ran and leaves at once.
    std::ofstream(script) << "#!/bin/sh\ntouch '" << marker << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    ScopedEnv shell("SHELL", script.c_str());

    screen::Window back = h.open(kBackdrop);
    auto before = h.cells();
    JUMP();
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_EQ(term.suspends, 1);
    EXPECT_EQ(term.resumes, 1);
    EXPECT_FALSE(term.suspended());
    // The blank screen was presented before the terminal went to the shell.
    EXPECT_GE(term.presents_at_suspend, 1);
    EXPECT_EQ(h.cells(), before);   // the caller's screen is back
    EXPECT_EQ(h.depth(), 1);
    fs::remove_all(tmpl);
}

TEST_F(DosScreenTest, JumpWithBinTrue) {
    ScopedEnv shell("SHELL", "/bin/true");
    JUMP();
    EXPECT_EQ(term.suspends, 1);
    EXPECT_EQ(term.resumes, 1);
    EXPECT_EQ(h.depth(), 0);
}

TEST_F(DosScreenTest, JumpWithAShellThatCannotStartShowsAMessageAndLosesNothing) {
    ScopedEnv shell("SHELL", "/nonexistent");
    screen::Window back = h.open(kBackdrop);
    auto before = h.cells();
    term.key(key::ENTER);   // the key that the message waits for
    JUMP();
    EXPECT_EQ(term.resumes, term.suspends);
    EXPECT_FALSE(term.suspended());
    // The message was presented on top of the caller's screen ...
    std::string shown = term.dump();
    EXPECT_NE(shown.find("Cannot Start The Shell /nonexistent"), std::string::npos) << shown;
    EXPECT_NE(shown.find("The caller's screen"), std::string::npos);
    // ... and the screen is as it was once the key was read.
    EXPECT_EQ(h.cells(), before);
    EXPECT_EQ(term.pending(), 0u);
}

TEST_F(DosScreenTest, FixedCommandsRunInTheCurrentDirectoryAndReturnTheirStatus) {
    EXPECT_EQ(run_fixed_command("exit 3"), 3);
    EXPECT_EQ(term.suspends, 1);
    EXPECT_EQ(term.resumes, 1);
    EXPECT_EQ(run_fixed_command("test -d ."), 0);
    EXPECT_EQ(term.suspends, 2);
}

TEST_F(DosScreenTest, ProgramsRunWithAnArgumentVector) {
    auto r = run_program_interactive({"/bin/sh", "-c", "test \"$1\" = 'a b;c'", "sh", "a b;c"});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.status, 0);
    r = run_program_interactive({"kova-no-such-report-writer"});
    EXPECT_FALSE(r.started);
    EXPECT_EQ(term.suspends, 2);
    EXPECT_EQ(term.resumes, 2);
}
