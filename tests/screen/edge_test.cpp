// Edge cases of the screen handler: windows and texts at the screen's edges,
// values wider than their fields, and completing such fields.
#include "screen_fixture.h"

namespace kova::screen::testing {
namespace {

using namespace kova::key;

// Where two screens first differ ("" when they are the same).
std::string first_difference(const CellGrid& a, const CellGrid& b) {
    for (int i = 0; i < ROWS * COLS; ++i)
        if (a[static_cast<std::size_t>(i)] != b[static_cast<std::size_t>(i)])
            return "row " + std::to_string(i / COLS + 1) + " column " + std::to_string(i % COLS + 1);
    return "";
}

TEST_F(ScreenTest, ANumberWiderThanItsFieldCanBeLeftUnchanged) {
    LONG n = 12345;
    LONG m = 77;
    ScreenDef d{.rows = 3, .cols = 20, .row = 1, .col = 1,
                .elements = {entry(1, 1, num(3), &n), entry(2, 1, num(3), &m), hidden(3, 1)}};
    Window w = h.open(d);
    EXPECT_EQ(at(1, 1, 3), "###");
    // Enter on the untouched field completes it and keeps the value.
    term.key(ENTER);
    h.accept();
    EXPECT_EQ(h.current_stop(), 1);
    EXPECT_EQ(n, 12345);
    EXPECT_EQ(at(1, 1, 3), "###");
    // Completing the screen passes it too.
    h.select(1);
    h.select_all();
    h.accept();
    EXPECT_EQ(h.current_stop(), 1);
    EXPECT_TRUE(h.completing());
    EXPECT_EQ(n, 12345);
    // A text typed over it is read as usual; a broken one is refused.
    h.select(1);
    term.key(CTRL_HOME).type("9").key(ENTER);
    h.accept();
    EXPECT_EQ(n, 9);
    h.select(2);
    term.type("-").key(DEL).key(DEL).key(ENTER).key(CTRL_HOME).type("5").key(ENTER);
    h.accept();
    EXPECT_EQ(term.bells(), 1);   // "-" alone is no number
    EXPECT_EQ(m, 5);
}


// Windows that reach past the screen's edges are cut off there; what they
// cover comes back whole when they close.
TEST_F(ScreenTest, WindowsAndTextsAtTheScreensEdgesAreClipped) {
    for (int r = 1; r <= ROWS; ++r) h.write(r, 1, std::string(COLS, static_cast<char>('a' + r % 26)), attr(GREEN, BLACK));
    const auto before = h.cells();
    Str<12> s1;
    s1 = "ABCDEFGHIJKL";
    LONG n = 42;
    ScreenText slot, shown;
    struct Case {
        const char* what;
        int row, col, rows, cols;
    } cases[] = {
        {"bottom right corner", 23, 75, 5, 10},
        {"taller than the screen", 1, 1, 40, 20},
        {"wider than the screen", 10, 1, 3, 120},
        {"right edge only", 12, 80, 2, 30},
        {"bottom row only", 25, 40, 6, 12},
    };
    for (const auto& c : cases) {
        ScreenDef d{.colour = attr(WHITE, BLUE), .rows = c.rows, .cols = c.cols, .row = c.row, .col = c.col,
                    .elements = {
                        text(1, 1, "a text much longer than any window could hold at the edge of the screen"),
                        ctext(2, 1, "\xFF=\xC8"),
                        colour_area(1, 1, 50, 150, attr(YELLOW, RED)),
                        screen_string(2, 3, 90, slot),
                        display(3, 4, num(8), shown),
                        entry(2, 5, str(12), s1),
                        entry(3, 6, num(5), &n),
                        choice(1, 8, str(12), s1),
                        item(1, 8, "first item"),
                        item(2, 8, "second item, long"),
                        pause(3, 9, "press a key to go on"),
                    }};
        {
            Window w = h.open(d);
            slot = std::string(200, 'x');
            shown.set(123456.0);
            EXPECT_EQ(slot.get().size(), 90u) << c.what;
            h.display();
            h.erase(2, 2);
            // Output inside the window's rectangle, which reaches past the edge.
            const Rect r = h.window_rect();
            h.show(r.row, r.col, std::string(static_cast<std::size_t>(r.cols), 'y'));
            h.blank_area(r.row, r.col, r.rows, r.cols);
            h.scroll_area(r.row, r.col, r.rows, r.cols, 3);
            h.scroll_area(r.row, r.col, r.rows, r.cols, -300);
            h.colour_area(r.row, r.col, r.rows, r.cols, attr(RED, GREEN));
            // Every stop once: typing past the edge, the choice, the pause.
            term.type("zzzzzzzzzzzzzzzz").key(ENTER).type("1").key(ENTER).keys({DOWN, ENTER}).key('q');
            h.select(1);
            for (int i = 0; i < 4; ++i) h.accept();
            EXPECT_EQ(h.current_stop(), 4) << c.what;
            EXPECT_EQ(term.pending(), 0u) << c.what;
        }
        EXPECT_EQ(first_difference(h.cells(), before), "") << c.what;
    }
}

// Taking a choice field into its variable (update) gives the item the field
// holds: the variable's own item until the user moves the highlight.
TEST_F(ScreenTest, AChoiceTakenIntoItsVariableBeforeItWasEnteredKeepsTheValue) {
    Str<3> fixed;
    fixed = "NO";
    ScreenDef def{.rows = 5, .cols = 30, .row = 2, .col = 2,
                  .elements = {choice(2, 2, str(3), fixed), item(2, 7, "YES"), item(2, 11, "NO"), hidden(4, 2)}};
    Window w = h.open(def);
    h.update();
    EXPECT_EQ(fixed.view(), "NO ");
    fixed = "YES";
    h.display();
    fixed = "NO";   // assigned but not shown: the field still holds YES
    h.update();
    EXPECT_EQ(fixed.view(), "YES");
    // Moved by the user, then left by an alert key: the moved-to item.
    h.alert_add(F9);
    term.keys({DOWN, F9});
    h.select(1);
    h.accept();
    h.update();
    EXPECT_EQ(fixed.view(), "NO ");
}

}  // namespace
}  // namespace kova::screen::testing
