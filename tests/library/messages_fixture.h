// A headless screen for the message, alert and progress tests: the handler
// drives a HeadlessTerminal, keys come from its script, and the settings the
// tests change are put back afterwards.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "library/alerts.h"
#include "library/dos1.h"
#include "library/messages.h"
#include "library/progress.h"
#include "platform/clock.h"
#include "platform/headless_terminal.h"
#include "screen/handler.h"

namespace kova::testing_screen {

struct InteractionScreen : ::testing::Test {
    platform::HeadlessTerminal term;
    screen::Handler h{term};
    screen::UseHandler use{h};

    void SetUp() override {
        // Every key is waited for, so the screen is presented before each one
        // and term's cells show what the user saw when he pressed it.
        term.one_key_per_wait(true);
        // A recognisable backdrop: every cell a letter of its row, colour by row.
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c)
                h.put_cell(r, c, platform::Cell{static_cast<uint8_t>('a' + (r + c) % 26),
                                                static_cast<uint8_t>(0x10 * (r % 8) + (c % 16))});
        backdrop = h.cells();
    }
    void TearDown() override {
        MSG_JUSTIFY = "C";
        ACTION_JUSTIFY = "C";
        MSG_BEEP = 1;
        ASK_BEEP = 0;
        LINE_BEEP = 0;
        MSG_FG = 0;
        MSG_BG = 7;
        SHOW_DATE = SHOW_TIME = SHOW_PATH = SHOW_MEMORY = 0;
        SHADOWS_ON = 1;
        ACTION = 0;
        HOT_TARGET = 0;
        FIELD_JUMP = 0;
        EXTRAKEY_ACCEPT = EXTRAKEY_CANCEL = EXTRAKEY_ESCAPE = 0;
        platform::set_clock(std::nullopt);
        EXPECT_EQ(shadows_held(), 0);
        EXPECT_EQ(saved_texts_held(), 0);
        EXPECT_EQ(MESSAGE_LINE.depth(), 0);
    }

    // What the terminal showed at the last wait for a key.
    std::string shown(int r, int c, int n) const { return term.text(r, c, n); }
    uint8_t shown_attr(int r, int c) const { return term.attr(r, c); }
    uint8_t shown_ch(int r, int c) const { return term.ch(r, c); }
    // The buffer now.
    std::string now(int r, int c, int n) const {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>(h.cell(r, c + i).ch);
        return s;
    }
    bool screen_restored() const { return h.cells() == backdrop; }

    platform::CellGrid backdrop{};
};

}  // namespace kova::testing_screen
