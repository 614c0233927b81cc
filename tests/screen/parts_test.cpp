// The handler's parts used on their own: a keyboard over a cell buffer, a
// window stack over a cell buffer, with no handler installed.
#include <gtest/gtest.h>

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
