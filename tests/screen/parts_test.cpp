// The handler's parts used on their own: a keyboard over a cell buffer, a
// window stack over a cell buffer, with no handler installed.
#include <gtest/gtest.h>

#include <string>

#include "platform/headless_terminal.h"
#include "screen/cells.h"
#include "screen/keyboard.h"
#include "screen/windows.h"

namespace kova::screen {
namespace {

using namespace kova::key;

TEST(HandlerParts, TheKeyboardPresentsTheCellsBeforeEveryWaitOnly) {
    platform::HeadlessTerminal term;
    CellBuffer cells(term);
    Keyboard keys(term, cells);
    cells.write(3, 5, "typed so far", attr(YELLOW, BLUE));
    cells.set_cursor(3, 17);
    term.key(F1).key('x');
    // Without a help hook F1 is an ordinary key; the terminal saw the cells
    // before it was read.
    EXPECT_EQ(keys.read_key(), F1);
    EXPECT_EQ(term.presents(), 1);
    EXPECT_EQ(term.text(3, 5, 12), "typed so far");
    EXPECT_EQ(term.attr(3, 5), attr(YELLOW, BLUE));
    EXPECT_EQ(term.cursor().col, 17);
    // A key already waiting in the type-ahead queue needs no wait.
    ASSERT_EQ(keys.put_key('q'), 1);
    EXPECT_EQ(keys.read_key(), 'q');
    EXPECT_EQ(term.presents(), 1);
    EXPECT_EQ(keys.read_key(), 'x');
    EXPECT_EQ(keys.last_key(), 'x');
    EXPECT_EQ(term.presents(), 2);
}

// A terminal whose clock moves on by step_ms at every look, as the real clock
// does while long work runs without waiting for keys.
struct RunningClock : platform::HeadlessTerminal {
    int64_t t = 0, step_ms = 1;
    int64_t now_ms() override { return t += step_ms; }
};

TEST(HandlerParts, LongWorkPresentsItsProgressAtASteadyRate) {
    struct Case {
        int64_t step_ms;   // time each record of the work takes
        int records;
        int presents;      // what reached the terminal
    };
    const Case cases[] = {
        {1, 1000, 1000 / PROGRESS_PRESENT_MS},         // a record a millisecond
        {0, 100000, 0},                                // no time passes: nothing more to show
        {PROGRESS_PRESENT_MS, 10, 10},                 // slow records: each is shown
    };
    for (const Case& c : cases) {
        RunningClock term;
        CellBuffer cells(term);
        cells.present();   // as before the key that started the work
        const int before = term.presents();
        term.step_ms = c.step_ms;
        for (int i = 1; i <= c.records; ++i) {
            cells.write(25, 1, std::to_string(i), attr(BLACK, LIGHTGREY));
            cells.present_progress();
        }
        EXPECT_EQ(term.presents() - before, c.presents) << c.step_ms << " ms a record";
        if (c.presents > 0) {
            EXPECT_NE(term.text(25, 1, 1), " ");   // the count showed
        }
    }
}

TEST(HandlerParts, AWindowStackDrawsAndRestoresOnACellBufferAlone) {
    platform::HeadlessTerminal term;
    CellBuffer cells(term);
    WindowStack windows(cells);
    cells.write(6, 1, std::string(80, '.'), DEFAULT_ATTR);
    Str<4> v{"ab"};
    const ScreenDef def{.colour = attr(WHITE, RED), .rows = 3, .cols = 10, .row = 5, .col = 20,
                        .elements = {text(1, 2, "Hi"), entry(2, 3, str(4), v)}};
    {
        Window w = windows.open(def);
        EXPECT_TRUE(windows.is_current(def));
        EXPECT_EQ(cells.row_text(5).substr(19, 10), " Hi       ");
        EXPECT_EQ(cells.row_text(6).substr(18, 12), ".  ab      .");
        EXPECT_EQ(cells.cell(6, 22).attr, attr(WHITE, RED));
        EXPECT_EQ(windows.stop_rect(1), (Rect{6, 22, 1, 4}));
        EXPECT_EQ(windows.window_rect(), (Rect{5, 20, 3, 10}));
    }
    EXPECT_EQ(windows.depth(), 0);
    EXPECT_EQ(cells.row_text(6), std::string(80, '.'));
    EXPECT_EQ(term.presents(), 0);   // nothing waited for a key, nothing was sent
}

}  // namespace
}  // namespace kova::screen
