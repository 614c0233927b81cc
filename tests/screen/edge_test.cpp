// Edge cases of the screen handler: windows and texts at the screen's edges,
// values wider than their fields, and completing such fields.
#include "screen_fixture.h"

#include <iterator>
#include <limits>
#include <random>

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
                .elements = {entry(1, 1, num(3), &n), entry(2, 1, with_sign(num(3)), &m), hidden(3, 1)}};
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
    // A text typed over it is read as usual; a broken one (a sign alone, in a
    // field that may be negative) is refused.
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


// Random screens anywhere on (and off) the screen, driven by random keys:
// nothing is written outside the cell buffer, no key sequence hangs the
// cycle, and closing every screen gives back the screen as it was.
TEST_F(ScreenTest, RandomScreensAndKeysLeaveTheScreenAsItWas) {
    std::mt19937 rng(1234);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int r = 1; r <= ROWS; ++r) h.write(r, 1, std::string(COLS, static_cast<char>('A' + r)), attr(CYAN, BLACK));
    const auto before = h.cells();
    const Code keys[] = {ESC, ENTER, BACKSPACE, TAB, KP_STAR, HOME, UP, PGUP, KP_MINUS, LEFT, RIGHT, KP_PLUS,
                         END, DOWN, PGDN, INS, DEL, SHIFT_TAB, CTRL_ESC, CTRL_ENTER, CTRL_HOME, CTRL_END,
                         CTRL_LEFT, CTRL_RIGHT, SHIFT_SPACE, 'a', 'Z', '0', '7', '/', ':', '.', '-', 'e', ' ',
                         130, 179, F1, SHIFT_F1, F9, ctrl('C'), alt('X')};
    for (int round = 0; round < 300; ++round) {
        Str<8> s8;
        Str<40> s40;
        std::string text_var;
        LONG n = pick(-5, 2000000);
        SHORT sh = 3;
        LONG date = pick(0, 110000);
        LONG time = pick(0, 8640001);
        double real = pick(0, 99999) / 7.0;
        LONG index = pick(-3, 40);
        ScreenText st1, st2;
        s8 = "abc";
        s40 = "a longer text that fills much of the field";
        text_var = "std";
        ScreenDef d;
        d.save_screen = pick(0, 3) == 0;
        d.in_window = pick(0, 4) != 0;
        d.colour_beneath = pick(0, 5) == 0;
        d.colour = static_cast<Attr>(pick(0, 255));
        d.rows = pick(0, 30);
        d.cols = pick(0, 90);
        d.row = pick(-1, 27);
        d.col = pick(-1, 85);
        const int count = pick(1, 14);
        for (int i = 0; i < count; ++i) {
            int r = pick(-2, 30), c = pick(-3, 90);
            Var v;
            Format f;
            switch (pick(0, 8)) {
                case 0: v = s8; f = str(pick(0, 12)); break;
                case 1: v = s40; f = str(pick(1, 60)); break;
                case 2: v = text_var; f = str(pick(1, 10)); break;
                case 3: v = &n; f = num(pick(0, 9), pick(0, 1) == 1); break;
                case 4: v = &date; f = date_fmt(); break;
                case 5: v = &time; f = time_fmt(); break;
                case 6: v = &real; f = num(pick(1, 9), false, pick(0, 3)); break;
                case 7: v = &sh; f = num(2); break;
                default: break;
            }
            Element e;
            switch (pick(0, 11)) {
                case 0: e = text(r, c, "some text on the screen", static_cast<Attr>(pick(0, 255))); break;
                case 1: e = ctext(r, c, "\xFF\xCD\x30\xBB"); break;
                case 2: e = screen_string(r, c, pick(0, 100), st1); break;
                case 3: e = display(r, c, num(pick(0, 12)), st2); break;
                case 4: e = colour_area(r, c, pick(0, 30), pick(0, 100), static_cast<Attr>(pick(0, 255))); break;
                case 5: e = entry(r, c, f, v); break;
                case 6: e = choice(r, c, f, v); break;
                case 7: e = item(r, c, pick(0, 1) ? "YES" : "NO item text"); break;
                case 8: e = pause(r, c, "press"); break;
                case 9: e = hidden(r, c); break;
                case 10: e = repeat(pick(0, 20), pick(0, 4), pick(-1, 3), pick(-5, 30), &index); break;
                default: e = point(r, c, pick(0, 3), pick(0, 90), &index); break;
            }
            if (pick(0, 2) == 0) e.in(pick(0, 2));
            e.flags |= static_cast<uint8_t>(pick(0, 63));
            e.attrs = static_cast<uint8_t>(pick(0, 127));
            d.elements.push_back(e);
        }
        {
            Window w = h.open(d);
            h.alert_clear();
            if (pick(0, 1)) h.alert_add(F9);
            st1 = std::string(static_cast<std::size_t>(pick(0, 120)), 'q');
            st2.set(pick(-100, 100000) * 1.5);
            (void)st1.get();
            if (pick(0, 3) == 0) h.select_all();
            for (int step = 0; step < 6; ++step) {
                term.clear_script();
                for (int k = pick(0, 25); k > 0; --k) term.key(keys[pick(0, static_cast<int>(std::size(keys)) - 1)]);
                h.select(pick(-2, count + 2));
                try {
                    h.accept();
                } catch (const platform::ScriptEnded&) {
                }
                switch (pick(0, 5)) {
                    case 0: h.display(); break;
                    case 1: h.update(); break;
                    case 2: h.erase(pick(0, count), pick(0, count)); break;
                    case 3: (void)h.field_text(pick(0, count)); break;
                    case 4: h.set_point_rows(pick(0, count), pick(-1, 30)); break;
                    default: (void)h.chosen_item(); break;
                }
            }
        }
        ASSERT_EQ(first_difference(h.cells(), before), "") << "round " << round;
        ASSERT_EQ(h.depth(), 0);
    }
}

// Choice items and pause strings stored compressed show, highlight and
// choose as their expanded text.
TEST_F(ScreenTest, CompressedItemsShowAndChooseExpanded) {
    std::string chosen;
    ScreenDef d{.colour = attr(WHITE, BLUE), .rows = 4, .cols = 30, .row = 1, .col = 1,
                .elements = {choice(1, 1, str(0), chosen),
                             ctext(1, 1, "A\xFF-\x03"),
                             item(2, 1, "B\xFF=\x04").flag(show::COMPRESSED),
                             pause(3, 1, "\xFF.\x05").flag(show::COMPRESSED)}};
    d.elements[1].kind = ElemKind::item;   // the first item, built from ctext
    chosen = "B====";
    Window w = h.open(d);
    EXPECT_EQ(at(1, 1, 6), "A---  ");
    EXPECT_EQ(at(2, 1, 6), "B==== ");
    EXPECT_EQ(at(3, 1, 6), "..... ");
    term.key(ENTER);
    h.accept();
    EXPECT_EQ(h.chosen_item(), 2);   // the variable's item, found by its expanded text
    EXPECT_EQ(chosen, "B====");
    h.select(1);
    term.keys({'a'});
    EXPECT_THROW(h.accept(), platform::ScriptEnded);
    EXPECT_EQ(at(1, 1, 4), "A---");   // highlighted as it shows
    EXPECT_EQ(attr_at(1, 1), reversed(attr(WHITE, BLUE)));
    EXPECT_EQ(h.field_text(2), ".....");
}

// A window handle kept longer than its handler (in a long-lived object)
// closes nothing when it goes, and never a window of a later handler.
TEST(WindowHandle, OutlivingItsHandlerIsHarmless) {
    ScreenDef d{.rows = 2, .cols = 10, .row = 3, .col = 3, .elements = {text(1, 1, "old")}};
    Window kept;
    {
        platform::HeadlessTerminal term;
        Handler h(term);
        kept = h.open(d);
        EXPECT_TRUE(kept.is_open());
    }
    EXPECT_FALSE(kept.is_open());
    platform::HeadlessTerminal term;
    Handler later(term);
    Window mine = later.open(d);
    kept.close();
    EXPECT_TRUE(mine.is_open());
    EXPECT_EQ(later.depth(), 1);
}

// Saving a rectangle keeps only its part on the screen; putting it back
// restores exactly that part.
TEST_F(ScreenTest, SavedTextKeepsTheOnScreenPart) {
    h.write(24, 78, "abc", attr(RED, BLACK));
    h.write(25, 78, "def", attr(RED, BLACK));
    SavedText t = h.save_text(24, 78, 1000000, 1000000);
    EXPECT_EQ(t.rect, (Rect{24, 78, 2, 3}));
    EXPECT_EQ(t.cells.size(), 6u);
    h.blank_area(1, 1, 25, 80);
    h.restore_text(t);
    EXPECT_EQ(at(24, 78, 3), "abc");
    EXPECT_EQ(at(25, 78, 3), "def");
    EXPECT_TRUE(h.save_text(-5, -5, 3, 3).cells.empty());
    EXPECT_TRUE(h.save_text(30, 1, 3, 3).cells.empty());
    EXPECT_EQ(h.save_text(0, 0, 2, 2).cells.size(), 1u);
}

// Screen operations asked for rectangles far past the edges work on the part
// on the screen only, at once.
TEST_F(ScreenTest, AreasFarPastTheEdgesCostOnlyTheScreen) {
    constexpr int BIG = 2000000000;
    h.set_colour(attr(WHITE, RED));
    h.blank_area(-BIG, -BIG, BIG, BIG);
    h.blank_area(20, 70, BIG, BIG);
    h.colour_area(1, 1, BIG, BIG, attr(YELLOW, BLUE));
    h.scroll_area(1, 1, BIG, BIG, -BIG);
    h.scroll_area(1, 1, BIG, BIG, std::numeric_limits<int>::min());
    EXPECT_EQ(attr_at(25, 80), attr(WHITE, RED));   // the last scroll blanked it in the output colour
    ScreenDef d{.rows = BIG, .cols = BIG, .row = 3, .col = 3,
                .elements = {colour_area(1, 1, BIG, BIG, attr(GREEN, BLACK))}};
    {
        Window w = h.open(d);
        EXPECT_EQ(attr_at(25, 80), attr(GREEN, BLACK));
        EXPECT_EQ(attr_at(2, 2), attr(WHITE, RED));
    }
    EXPECT_EQ(attr_at(25, 80), attr(WHITE, RED));
}

}  // namespace
}  // namespace kova::screen::testing
