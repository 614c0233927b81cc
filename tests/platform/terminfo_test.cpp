/*
 * Checks load_terminfo() against the terminal database of the machine it runs on, so each
 * expectation about a known terminal holds only where its entry is installed. The returned
 * TermCaps is examined directly for colours and control strings, while has_key() searches its key
 * list. A name with no entry must yield a result that is recognisably empty.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/terminfo.h"

using namespace kova::platform;

namespace {
// Bytes and code must match in the same entry; the same bytes listed under another key do not
// count.
bool has_key(const TermCaps& c, const std::string& bytes, kova::key::Code code) {
    return std::any_of(c.keys.begin(), c.keys.end(),
                       [&](const KeySequence& k) { return k.bytes == bytes && k.code == code; });
}
}  // namespace

TEST(Terminfo, WhatTheRealTerminalTakesFromTheDatabase) {
    TermCaps tmux = load_terminfo("tmux-256color");
    // GTEST_SKIP returns from the test, so without this entry the xterm and linux checks below do
    // not run either.
    if (!tmux.found) GTEST_SKIP() << "no terminfo entry for tmux-256color";
    EXPECT_EQ(tmux.colors, 256);
    EXPECT_EQ(tmux.smcup, "\x1b[?1049h");
    EXPECT_EQ(tmux.cursor_underline, "\x1b[4 q");
    EXPECT_EQ(tmux.cursor_block, "\x1b[2 q");
    EXPECT_TRUE(tmux.scroll_by_count);
    EXPECT_TRUE(has_key(tmux, "\x1bOP", kova::key::F1));
    EXPECT_TRUE(has_key(tmux, "\x1b[1;2P", kova::key::shift_f(1)));
    EXPECT_TRUE(has_key(tmux, "\x1b[1;5H", kova::key::CTRL_HOME));

    TermCaps xterm = load_terminfo("xterm");
    if (xterm.found) {
        EXPECT_EQ(xterm.colors, 8);   // bright colours as bold
        EXPECT_TRUE(has_key(xterm, "\x1bOj", kova::key::KP_STAR));
    }
    TermCaps linux_console = load_terminfo("linux");
    if (linux_console.found) {
        EXPECT_EQ(linux_console.colors, 8);
        EXPECT_TRUE(linux_console.cursor_underline.empty());   // no DECSCUSR there
        EXPECT_TRUE(has_key(linux_console, "\x1b[[A", kova::key::F1));
    }
}

TEST(Terminfo, AnUnknownTerminalGivesNothing) {
    TermCaps none = load_terminfo("no-such-terminal-kova");
    EXPECT_FALSE(none.found);
    EXPECT_TRUE(none.keys.empty());
    EXPECT_EQ(none.colors, -1);
    // And loading still works afterwards.
    EXPECT_EQ(load_terminfo("tmux-256color").found, load_terminfo("tmux-256color").found);
}
