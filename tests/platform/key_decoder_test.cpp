#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/terminfo.h"

using namespace kova::platform;
namespace key = kova::key;
using Codes = std::vector<key::Code>;

namespace {

// Everything the bytes give, the way the terminal drives the decoder: keys
// while there are any, then (no more bytes coming) the escape delay runs out.
Codes decode(KeyDecoder& d, std::string_view bytes) {
    Codes out;
    d.feed(bytes);
    for (int round = 0; round < 2; ++round) {
        while (key::Code k = d.next()) out.push_back(k);
        if (!d.pending()) break;
        d.timeout();
    }
    return out;
}

Codes decode(std::string_view bytes) {
    KeyDecoder d;
    return decode(d, bytes);
}

// The same bytes arriving one at a time, the delay never running out in
// between.
Codes decode_bytewise(KeyDecoder& d, std::string_view bytes) {
    Codes out;
    for (char c : bytes) {
        d.feed(std::string_view(&c, 1));
        while (key::Code k = d.next()) out.push_back(k);
    }
    if (d.pending()) d.timeout();
    while (key::Code k = d.next()) out.push_back(k);
    return out;
}

struct Case {
    const char* what;
    std::string bytes;
    Codes keys;
};

// What terminals send, by terminal family. Sequences that only differ in the
// timing (a lone Esc) are in the timeout test.
const std::vector<Case>& cases() {
    using namespace kova::key;
    static const std::vector<Case> c = {
        // Legacy bytes (xterm, VTE, Konsole, tmux without extended keys).
        {"letters", "aZ", {'a', 'Z'}},
        {"Enter", "\r", {ENTER}},
        {"Ctrl-J is the Ctrl-Enter alias", "\n", {CTRL_ENTER}},
        {"Tab", "\t", {TAB}},
        {"Backspace", "\x7f", {BACKSPACE}},
        {"Ctrl-Backspace (and Ctrl-H)", "\x08", {CTRL_BACKSPACE}},
        {"Ctrl-A, Ctrl-C, Ctrl-S, Ctrl-Z", "\x01\x03\x13\x1a", {ctrl('A'), ctrl('C'), ctrl('S'), ctrl('Z')}},
        {"Ctrl-Space", std::string("\0", 1), {CTRL_SPACE}},
        {"Ctrl-backslash and Ctrl-]", "\x1c\x1d", {604, 605}},
        {"Alt-a, Alt-A", "\x1b" "a\x1b" "A", {alt('A'), alt('A')}},
        {"Alt-d", "\x1b" "d", {1092}},
        {"Alt-M is the Ctrl-M alias", "\x1bm", {ctrl('M')}},
        {"Alt-Enter is the Ctrl-Enter alias", "\x1b\r", {CTRL_ENTER}},
        {"Alt-1", "\x1b" "1", {1024 + '1'}},
        {"Esc Esc", "\x1b\x1b", {ESC, ESC}},
        {"Esc then an arrow", "\x1b\x1b[A", {ESC, UP}},
        {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {UP, DOWN, RIGHT, LEFT}},
        {"arrows, cursor key mode", "\x1bOA\x1bOB\x1bOC\x1bOD", {UP, DOWN, RIGHT, LEFT}},
        {"Home End", "\x1b[H\x1b[F\x1bOH\x1bOF", {HOME, END, HOME, END}},
        {"Home End numbered", "\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {HOME, END, HOME, END}},
        {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {INS, DEL, PGUP, PGDN}},
        {"Ctrl-Home Ctrl-End", "\x1b[1;5H\x1b[1;5F", {CTRL_HOME, CTRL_END}},
        {"Ctrl-PgUp Ctrl-PgDn", "\x1b[5;5~\x1b[6;5~", {CTRL_PGUP, CTRL_PGDN}},
        {"Ctrl-Left Ctrl-Right", "\x1b[1;5D\x1b[1;5C", {CTRL_LEFT, CTRL_RIGHT}},
        {"Shift-Up is Up", "\x1b[1;2A", {UP}},
        {"Shift-Tab", "\x1b[Z", {SHIFT_TAB}},
        {"F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {F1, F2, F3, F4}},
        {"F5-F12", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
         {F5, F6, F7, F8, F9, F10, F11, F12}},
        {"Shift-F1 Ctrl-F1 Alt-F1", "\x1b[1;2P\x1b[1;5P\x1b[1;3P", {shift_f(1), ctrl_f(1), alt_f(1)}},
        {"Shift-F3 (CSI 1;2R)", "\x1b[1;2R", {shift_f(3)}},
        {"Shift-F5 Ctrl-F12 Alt-F12", "\x1b[15;2~\x1b[24;5~\x1b[24;3~", {shift_f(5), ctrl_f(12), alt_f(12)}},
        {"Ctrl-Shift-F2 counts as Ctrl", "\x1b[1;6Q", {ctrl_f(2)}},
        {"application keypad * + - Enter", "\x1bOj\x1bOk\x1bOm\x1bOM", {KP_STAR, KP_PLUS, KP_MINUS, ENTER}},
        {"application keypad digits / .", "\x1bOp\x1bOy\x1bOo\x1bOn", {'0', '9', '/', '.'}},
        {"Shift keypad - +", "\x1bO2m\x1bO2k\x1b[1;2m\x1b[1;2k",
         {SHIFT_KP_MINUS, SHIFT_KP_PLUS, SHIFT_KP_MINUS, SHIFT_KP_PLUS}},
        // Linux console.
        {"Linux F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {F1, F2, F3, F4, F5}},
        {"Linux Shift-F1..F8", "\x1b[25~\x1b[26~\x1b[28~\x1b[29~\x1b[31~\x1b[34~",
         {shift_f(1), shift_f(2), shift_f(3), shift_f(4), shift_f(5), shift_f(8)}},
        {"Linux Shift-Tab", "\x1b\t", {SHIFT_TAB}},
        // Konsole and rxvt variants.
        {"Konsole Shift-F1 Ctrl-F4", "\x1bO2P\x1bO5S", {shift_f(1), ctrl_f(4)}},
        {"rxvt F1-F4", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {F1, F2, F3, F4}},
        {"rxvt Ctrl-Home Ctrl-PgDn", "\x1b[7^\x1b[6^", {CTRL_HOME, CTRL_PGDN}},
        {"rxvt Ctrl-Left, Shift-Up", "\x1bOd\x1b[a", {CTRL_LEFT, UP}},
        {"rxvt Shift-Del, Shift-Home, Shift-End keep the next key", "\x1b[3$a\x1b[7$b\x1b[8$c",
         {DEL, 'a', HOME, 'b', END, 'c'}},
        {"rxvt Shift-F11 Shift-F12", "\x1b[23$\x1b[24$", {shift_f(11), shift_f(12)}},
        {"rxvt Ctrl-F1 Ctrl-F12 Ctrl-Shift-F3", "\x1b[11^\x1b[24^\x1b[25^", {ctrl_f(1), ctrl_f(12), ctrl_f(3)}},
        // xterm modifyOtherKeys (level 2).
        {"mok Ctrl-Enter Shift-Enter", "\x1b[27;5;13~\x1b[27;2;13~", {CTRL_ENTER, SHIFT_ENTER}},
        {"mok Ctrl-M Ctrl-I Ctrl-H", "\x1b[27;5;109~\x1b[27;5;105~\x1b[27;5;104~",
         {ctrl('M'), ctrl('I'), ctrl('H')}},
        {"mok Shift-Space Ctrl-Space", "\x1b[27;2;32~\x1b[27;5;32~", {SHIFT_SPACE, CTRL_SPACE}},
        {"mok Ctrl-Esc Shift-Esc", "\x1b[27;5;27~\x1b[27;2;27~", {CTRL_ESC, SHIFT_ESC}},
        {"mok Ctrl- Shift-Backspace", "\x1b[27;5;127~\x1b[27;2;127~\x1b[27;5;8~",
         {CTRL_BACKSPACE, SHIFT_BACKSPACE, CTRL_BACKSPACE}},
        {"mok Alt-a Ctrl-Shift-a Ctrl-Tab", "\x1b[27;3;97~\x1b[27;6;97~\x1b[27;5;9~", {alt('A'), ctrl('A'), TAB}},
        {"mok Ctrl-J stays the accept alias", "\x1b[27;5;106~", {CTRL_ENTER}},
        // CSI-u: kitty, tmux extended keys, xterm formatOtherKeys.
        {"CSI-u Ctrl-Enter Shift-Enter", "\x1b[13;5u\x1b[13;2u", {CTRL_ENTER, SHIFT_ENTER}},
        {"CSI-u Esc Ctrl-Esc Shift-Esc", "\x1b[27u\x1b[27;5u\x1b[27;2u", {ESC, CTRL_ESC, SHIFT_ESC}},
        {"CSI-u Ctrl-C Ctrl-M Ctrl-I Ctrl-H", "\x1b[99;5u\x1b[109;5u\x1b[105;5u\x1b[104;5u",
         {ctrl('C'), ctrl('M'), ctrl('I'), ctrl('H')}},
        {"CSI-u Alt-a Alt-t", "\x1b[97;3u\x1b[116;3u", {alt('A'), alt('T')}},
        {"CSI-u Ctrl-Tab Ctrl-Backspace", "\x1b[9;5u\x1b[127;5u", {TAB, CTRL_BACKSPACE}},
        {"CSI-u Shift-Space", "\x1b[32;2u", {SHIFT_SPACE}},
        {"CSI-u lock states ignored", "\x1b[97;69u\x1b[97;133u", {ctrl('A'), ctrl('A')}},
        {"CSI-u key release ignored", "\x1b[97;5:3u\x1b[97;5:1u", {ctrl('A')}},
        {"CSI-u shifted key", "\x1b[97:65;2u", {'A'}},
        {"kitty keypad * - + Enter", "\x1b[57411u\x1b[57412u\x1b[57413u\x1b[57414u",
         {KP_STAR, KP_MINUS, KP_PLUS, ENTER}},
        {"kitty Shift keypad - +", "\x1b[57412;2u\x1b[57413;2u", {SHIFT_KP_MINUS, SHIFT_KP_PLUS}},
        {"kitty keypad digit and Ctrl-PrtSc", "\x1b[57400u\x1b[57361;5u\x1b[57361u", {'1', CTRL_PRTSC}},
        {"kitty F3", "\x1b[13~\x1b[13;2~", {F3, shift_f(3)}},
        {"CSI-u a letter with an accent", "\x1b[233u", {130}},
        // Replies and reports are swallowed.
        {"DA1 reply", "\x1b[?1;2c" "a", {'a'}},
        {"kitty flags reply", "\x1b[?0u" "b", {'b'}},
        {"XTVERSION reply", "\x1bP>|tmux 3.3a\x1b\\" "c", {'c'}},
        {"DA2 reply", "\x1b[>41;354;0c" "d", {'d'}},
        {"OSC colour reply", "\x1b]11;rgb:0000/0000/0000\x07" "e", {'e'}},
        {"cursor position report", "\x1b[12;40R" "f", {'f'}},
        {"bracketed paste markers", "\x1b[200~x\x1b[201~", {'x'}},
        {"unknown sequences", "\x1b[99z\x1b[1;2;3;4;5;6q\x1b[>1;2M" "g", {'g'}},
        // UTF-8 text.
        {"UTF-8 to CP437", "é│ßäÇ\u00A0", {130, 179, 225, 132, 128, 255}},
        {"UTF-8 without a CP437 character", "€中😀x", {'x'}},
        {"broken UTF-8", "\xff\xc3(\x80y", {'(', 'y'}},
        {"Alt with a non-ASCII letter", "\x1b\xc3\xa9", {130}},
        {"Alt-P and Alt-] stay keys", "\x1bPx\x1b]y", {alt('P'), 'x', alt(']'), 'y'}},
    };
    return c;
}

}  // namespace

TEST(KeyDecoder, TablesOfTerminalSequences) {
    for (const auto& c : cases()) {
        EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
    }
}

TEST(KeyDecoder, SequencesSplitAcrossReadsDecodeTheSame) {
    for (const auto& c : cases()) {
        if (c.what == std::string("Esc Esc")) continue;   // timing decides, see below
        KeyDecoder d;
        EXPECT_EQ(decode_bytewise(d, c.bytes), c.keys) << c.what;
    }
}

TEST(KeyDecoder, TerminfoSequencesOfKnownTerminalsAgreeWithTheBuiltInOnes) {
    // The decoder with a terminal's terminfo table and without it gives the
    // same keys for every sequence that terminal sends.
    for (const char* term : {"xterm", "xterm-256color", "tmux-256color", "screen", "linux", "rxvt"}) {
        TermCaps caps = load_terminfo(term);
        if (!caps.found) continue;
        EXPECT_GT(caps.keys.size(), 20u) << term;
        KeyDecoder with(caps.keys);
        // rxvt and screen number their modified function keys their own way
        // (rxvt: kf11-kf20 for Shift-F1..F10), unlike the xterm scheme the
        // built-in decoding follows: there terminfo decides.
        const bool own_fkeys = std::string(term) == "rxvt" || std::string(term) == "screen";
        // The Linux console's keypad uses SS3 R and S, xterm's F3 and F4.
        const bool linux_console = std::string(term) == "linux";
        for (const auto& k : caps.keys) {
            EXPECT_EQ(decode(with, k.bytes), Codes{k.code}) << term << " " << k.code;
            bool keypad = k.code == key::KP_STAR || k.code == key::KP_MINUS || k.code == key::KP_PLUS || k.code == '/';
            if ((!own_fkeys || k.code < key::F1) && !(linux_console && keypad)) {
                EXPECT_EQ(decode(k.bytes), Codes{k.code}) << term << " without terminfo: " << k.code;
            }
        }
        // Everything of the big table still decodes with a terminal's table.
        if (!own_fkeys && !linux_console) {
            for (const auto& c : cases()) {
                EXPECT_EQ(decode(with, c.bytes), c.keys) << term << ": " << c.what;
            }
        }
    }
}

TEST(KeyDecoder, LinuxConsoleApplicationKeypad) {
    TermCaps caps = load_terminfo("linux");
    if (!caps.found) GTEST_SKIP() << "no terminfo entry for linux";
    KeyDecoder d(caps.keys);
    EXPECT_EQ(decode(d, "\x1bOR\x1bOS\x1bOl\x1bOQ\x1bOM\x1b[[C\x1b[[D"),
              (Codes{key::KP_STAR, key::KP_MINUS, key::KP_PLUS, '/', key::ENTER, key::F3, key::F4}));
}

TEST(KeyDecoder, RxvtFunctionKeysByItsOwnNumbering) {
    // rxvt's Shift-F1 and F2 are its F11 and F12, so its terminfo F13 is
    // Shift-F3, and its F23 on are the Ctrl function keys.
    using namespace kova::key;
    for (const char* term : {"rxvt", "rxvt-unicode"}) {
        TermCaps caps = load_terminfo(term);
        if (!caps.found) continue;
        KeyDecoder d(caps.keys);
        EXPECT_EQ(decode(d, "\x1b[11~\x1b[23~\x1b[25~\x1b[34~\x1b[23$\x1b[11^\x1b[12^\x1b[24^\x1b[25^"),
                  (Codes{F1, F11, shift_f(3), shift_f(10), shift_f(11), ctrl_f(1), ctrl_f(2), ctrl_f(12),
                         ctrl_f(3)}))
            << term;
    }
}

TEST(KeyDecoder, BackspaceByteFollowsTheTerminal) {
    // Where the terminal's Backspace key sends ^H, ^H is Backspace; elsewhere
    // it is what Ctrl-Backspace sends.
    KeyDecoder vt({{"\x08", key::BACKSPACE}});
    EXPECT_EQ(decode(vt, "\x08\x7f"), (Codes{key::BACKSPACE, key::BACKSPACE}));
    TermCaps caps = load_terminfo("vt100");
    if (caps.found) {
        KeyDecoder d(caps.keys);
        EXPECT_EQ(decode(d, "\x08"), Codes{key::BACKSPACE});
    }
    EXPECT_EQ(decode("\x08"), Codes{key::CTRL_BACKSPACE});
}

TEST(KeyDecoder, TheEscapeDelayTellsEscFromAltAndSequences) {
    using namespace kova::key;
    KeyDecoder d;
    // A lone Esc waits for the delay, then is Esc; what follows is itself.
    d.feed("\x1b");
    EXPECT_EQ(d.next(), 0);
    EXPECT_TRUE(d.pending());
    d.timeout();
    EXPECT_EQ(d.next(), ESC);
    d.feed("a");
    EXPECT_EQ(d.next(), 'a');
    // Esc and a letter within the delay: Alt.
    d.feed("\x1b");
    EXPECT_EQ(d.next(), 0);
    d.feed("x");
    EXPECT_EQ(d.next(), alt('X'));
    // Two Escs a delay apart are two Escs, also in one read.
    EXPECT_EQ(decode(d, "\x1b"), Codes{ESC});
    EXPECT_EQ(decode(d, "\x1b"), Codes{ESC});
    // A sequence cut short is dropped, not typed into a field.
    EXPECT_EQ(decode(d, "\x1b[1;5"), Codes{});
    EXPECT_EQ(decode(d, "z"), Codes{'z'});
    EXPECT_EQ(decode(d, "\x1bO2"), Codes{});
    EXPECT_EQ(decode(d, "\xe2\x94"), Codes{});
    EXPECT_EQ(decode(d, "q"), Codes{'q'});
    EXPECT_EQ(decode(d, "\x1bP>|unfinished"), Codes{});
    EXPECT_EQ(decode(d, "r"), Codes{'r'});
    // Esc and an introducer alone: Alt and the character.
    EXPECT_EQ(decode(d, "\x1b["), Codes{alt('[')});
    EXPECT_EQ(decode(d, "\x1bO"), Codes{alt('O')});
    EXPECT_EQ(decode(d, "\x1bP"), Codes{alt('P')});
    EXPECT_EQ(d.buffered(), 0u);
}

TEST(KeyDecoder, PartialSequenceWaitsForItsEnd) {
    KeyDecoder d;
    d.feed("\x1b[");
    EXPECT_EQ(d.next(), 0);
    d.feed("1;5");
    EXPECT_EQ(d.next(), 0);
    EXPECT_TRUE(d.pending());
    d.feed("Hk");
    EXPECT_EQ(d.next(), key::CTRL_HOME);
    EXPECT_EQ(d.next(), 'k');
    EXPECT_EQ(d.next(), 0);
    EXPECT_FALSE(d.pending());
    d.feed("\xe2\x94");
    EXPECT_EQ(d.next(), 0);
    d.feed("\x82");
    EXPECT_EQ(d.next(), 179);
}

TEST(KeyDecoder, ASequenceBegunIsToldFromALoneEsc) {
    // A lone Esc may be the Esc key: the terminal waits only the escape
    // delay for it. Past its introducer a sequence (or a UTF-8 character)
    // is surely one: it is waited for longer.
    struct C {
        const char* bytes;
        bool begun;
    } cases[] = {
        {"\x1b", false}, {"\x1b[", true}, {"\x1b[1;", true}, {"\x1bO", true}, {"\x1bO2", true},
        {"\x1bP>|tm", true}, {"\x1b]11;rgb", true}, {"\xe2\x94", true}, {"\xc3", true},
        {"\x1bP", false}, {"\x1b]", false},   // Alt-P and Alt-] come after the short delay
    };
    for (const auto& c : cases) {
        KeyDecoder d;
        d.feed(c.bytes);
        EXPECT_EQ(d.next(), 0) << c.bytes;
        EXPECT_TRUE(d.pending()) << c.bytes;
        EXPECT_EQ(d.pending_sequence(), c.begun) << c.bytes;
    }
    KeyDecoder d;
    EXPECT_FALSE(d.pending_sequence());
    d.feed("a");
    EXPECT_EQ(d.next(), 'a');
    EXPECT_FALSE(d.pending_sequence());
}

TEST(KeyDecoder, RepliesAreNoted) {
    KeyDecoder d;
    EXPECT_EQ(decode(d, "\x1b[?1u\x1b[?62;22c\x1bP>|kitty(0.26.5)\x1b\\"), Codes{});
    EXPECT_EQ(d.replies().kitty_flags, 1);
    EXPECT_EQ(d.replies().da1, 1);
    EXPECT_EQ(d.replies().version, "kitty(0.26.5)");
    KeyDecoder tmux;
    EXPECT_EQ(decode(tmux, "\x1b[?1;2c"), Codes{});
    EXPECT_EQ(tmux.replies().kitty_flags, -1);
    EXPECT_EQ(tmux.replies().da1, 1);
}

TEST(KeyDecoder, ALongPasteDecodesWithoutLoss) {
    std::mt19937 rng(3);
    std::string text;
    Codes want;
    for (int i = 0; i < 20000; ++i) {
        int code = rng() % 5 == 0 ? 128 + int(rng() % 128) : 32 + int(rng() % 95);
        want.push_back(code);
        text += cp437_utf8(uint8_t(code));
    }
    KeyDecoder d;
    Codes got;
    for (size_t at = 0; at < text.size();) {
        size_t n = std::min(text.size() - at, size_t(1 + rng() % 4096));
        d.feed(std::string_view(text).substr(at, n));
        at += n;
        while (key::Code k = d.next()) got.push_back(k);
    }
    EXPECT_EQ(got, want);
    EXPECT_FALSE(d.pending());
}

TEST(KeyDecoder, RandomBytesNeverCrashOrHang) {
    std::mt19937 rng(11);
    // Bytes drawn mostly from what sequences are made of, so that the odd
    // partial and broken sequence comes up often.
    const std::string alphabet = "\x1b\x1b\x1b[[O;;:P]\\\x07~u12345679?>abcdzABHFPQRS\r\n\t\x7f\x08\xc3\xa9\xe2\x94\x82\xff";
    TermCaps caps = load_terminfo("xterm-256color");
    KeyDecoder d(caps.keys);
    size_t keys = 0;
    const int rounds = std::getenv("KOVA_STRESS") ? 2000000 : 20000;   // long run on request
    for (int round = 0; round < rounds; ++round) {
        std::string chunk;
        int n = 1 + rng() % 12;
        for (int i = 0; i < n; ++i)
            chunk += rng() % 8 == 0 ? char(rng()) : alphabet[rng() % alphabet.size()];
        d.feed(chunk);
        int guard = 0;
        while (key::Code k = d.next()) {
            ASSERT_GT(k, 0);
            ASSERT_LT(k, 4096);
            ASSERT_LT(++guard, 1000);
            ++keys;
        }
        if (rng() % 3 == 0) d.timeout();
        ASSERT_LE(d.buffered(), 4096u + 12u);
    }
    d.timeout();
    while (d.next()) {
    }
    EXPECT_EQ(d.buffered(), 0u);
    EXPECT_GT(keys, 1000u);
}

TEST(KeyDecoder, ModifiedKeysOfTheSystemsTable) {
    using namespace kova::key;
    EXPECT_EQ(modified_key(f(10), 0, false), F10);
    EXPECT_EQ(modified_key(f(12), 4, false), 2572);
    EXPECT_EQ(modified_key(f(1), 2, false), 3073);
    EXPECT_EQ(modified_key(f(12), 1, false), 3596);
    EXPECT_EQ(modified_key('z', 4, true), 602);
    EXPECT_EQ(modified_key('[', 4, true), 603);
    EXPECT_EQ(modified_key('z', 2, true), 1114);
    EXPECT_EQ(modified_key(PGDN, 4, false), CTRL_PGDN);
    EXPECT_EQ(modified_key(UP, 4, false), UP);
}
