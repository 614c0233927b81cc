// Windows: placement, the stack and what it restores, colours, repeat
// groups and the table bar, screen strings, screen operations.
#include "screen_fixture.h"

#include "screen/memtable.h"
#include "records/dates.h"
#include "records/errors.h"

namespace kova::screen::testing {
namespace {

using namespace kova::key;

// A full-width screen with one entry stop at a chosen place, from which
// pop-ups are placed.
struct PlaceTest : ScreenTest {
    Str<60> v;
    Window base_at(int row, int col, int width) {
        base = ScreenDef{.rows = 0,
                         .elements = {hidden(1, 1), entry(row, col, str(width), v)}};
        Window w = h.open(base);
        h.select(2);
        h.select_all();
        h.accept();   // input ends on stop 2 without a key
        return w;
    }
    Rect popup(int rows, int cols) {
        pop = ScreenDef{.rows = rows, .cols = cols};
        Window w = h.open(pop);
        return h.window_rect();
    }
    ScreenDef base, pop;
};

TEST_F(PlaceTest, PopUpPlacement) {
    struct C {
        int row, col, width;   // the stop
        int rows, cols;        // the pop-up
        Rect expect;
    };
    const C cases[] = {
        {5, 10, 10, 6, 20, {6, 20, 6, 20}},      // below, after the end
        {20, 10, 10, 6, 20, {14, 20, 6, 20}},    // no room below: ends on the row above
        {20, 10, 10, 20, 20, {3, 20, 20, 20}},   // neither: centred (25-20)/2+1
        {19, 10, 10, 6, 20, {20, 20, 6, 20}},    // rows 20..25 fit exactly below
        {5, 60, 10, 6, 20, {6, 41, 6, 20}},      // no room right: ends at the stop's first column
        {5, 15, 10, 6, 70, {6, 6, 6, 70}},       // neither: centred (80-70)/2+1
        {5, 61, 10, 6, 10, {6, 71, 6, 10}},      // columns 71..80 fit exactly
        {5, 20, 55, 6, 20, {6, 1, 6, 20}},       // first column 20 is just wide enough
        {5, 19, 55, 6, 20, {6, 31, 6, 20}},      // column 19 is not: centred
        {1, 1, 10, 24, 10, {2, 11, 24, 10}},     // 24 rows fit below row 1
        {21, 10, 10, 20, 20, {1, 20, 20, 20}},   // rows 1..20 end exactly on the row above
        {25, 10, 10, 24, 20, {1, 20, 24, 20}},   // a stop on the last row: above
        {20, 10, 10, 22, 20, {2, 20, 22, 20}},   // centred, odd remainder: (25-22)/2+1
        {13, 10, 10, 25, 20, {1, 20, 25, 20}},   // a full-height pop-up starts on row 1
        {5, 15, 10, 6, 71, {6, 5, 6, 71}},       // centred, odd remainder: (80-71)/2+1
        {5, 80, 1, 6, 20, {6, 61, 6, 20}},       // a stop in the last column: ends there
        {5, 20, 60, 6, 1, {6, 80, 6, 1}},        // one column left after the stop
    };
    for (const auto& c : cases) {
        Window w = base_at(c.row, c.col, c.width);
        Rect r = popup(c.rows, c.cols);
        EXPECT_EQ(r, c.expect) << "stop " << c.row << "," << c.col;
    }
}

// The stop's place on the screen counts, not its place in its window.
TEST_F(ScreenTest, PopUpIsPlacedFromTheStopsScreenPosition) {
    Str<6> v;
    ScreenDef form{.rows = 10, .cols = 40, .row = 4, .col = 21,
                   .elements = {entry(3, 5, str(6), v)}};
    Window f = h.open(form);
    term.key(ENTER);
    h.accept();
    ASSERT_EQ(h.stop_rect(1), (Rect{6, 25, 1, 6}));
    ScreenDef pop{.rows = 5, .cols = 30};
    Window w = h.open(pop);
    EXPECT_EQ(h.window_rect(), (Rect{7, 31, 5, 30}));
}

TEST_F(ScreenTest, PopUpFromAMenuIsPlacedNextToTheHighlightedItem) {
    Str<10> pick;
    ScreenDef menu{.rows = 6, .cols = 14, .row = 3, .col = 40,
                   .elements = {choice(1, 1, Format{}, pick), item(2, 2, " First    "),
                                item(3, 2, " Second   "), item(4, 2, " Third    ")}};
    Window m = h.open(menu);
    EXPECT_EQ(at(3, 40, 10), "          ");   // the menu's variable is not drawn
    term.keys({DOWN, ENTER});
    h.accept();
    EXPECT_EQ(h.stop_rect(1), (Rect{5, 41, 1, 10}));
    ScreenDef pop{.rows = 3, .cols = 24};
    Window w = h.open(pop);
    EXPECT_EQ(h.window_rect(), (Rect{6, 51, 3, 24}));
}

TEST_F(ScreenTest, PopUpWithoutAScreenIsCentred) {
    ScreenDef pop{.rows = 6, .cols = 20};
    Window w = h.open(pop);
    EXPECT_EQ(h.window_rect(), (Rect{10, 31, 6, 20}));
}

TEST_F(ScreenTest, DisplayVariablesShowThroughTheirFormat) {
    ScreenText locator, when;
    ScreenDef d{.rows = 3, .cols = 30, .row = 1, .col = 1,
                .elements = {display(1, 1, num_bz(5), locator), display(2, 1, date_fmt(), when)}};
    Window w = h.open(d);
    locator.set(123.0);
    EXPECT_EQ(at(1, 1, 5), "  123");
    locator.set(0.0);
    EXPECT_EQ(at(1, 1, 5), "     ");
    when.set(static_cast<double>(date_from_ymd(2026, 2, 3)));
    EXPECT_EQ(at(2, 1, 8), " 2/03/26");
}

TEST_F(ScreenTest, SelectRelativeAndNextStop) {
    Str<2> a, b, c;
    ScreenDef d{.rows = 5, .cols = 30, .row = 1, .col = 1,
                .elements = {entry(1, 1, str(2), a), entry(2, 1, str(2), b), entry(3, 1, str(2), c)}};
    Window w = h.open(d);
    h.select(3);
    term.key(ENTER);
    h.accept();
    EXPECT_EQ(h.current_stop(), 3);
    EXPECT_EQ(h.next_stop(), 4);      // past the last stop; accept enters the last one
    h.select_relative(-2);
    EXPECT_EQ(h.next_stop(), 1);
    h.select_relative(-5);
    EXPECT_EQ(h.next_stop(), 1);
}

TEST_F(ScreenTest, CloseRestoresWhatTheWindowCovered) {
    h.write(10, 10, "underneath", attr(YELLOW, BLUE));
    auto before = h.cells();
    ScreenDef a{.colour = attr(WHITE, RED), .rows = 5, .cols = 20, .row = 8, .col = 5,
                .elements = {text(1, 1, "first")}};
    ScreenDef b{.colour = attr(BLACK, GREEN), .rows = 3, .cols = 10, .row = 9, .col = 9,
                .elements = {text(1, 1, "second")}};
    {
        Window wa = h.open(a);
        auto with_a = h.cells();
        EXPECT_EQ(at(8, 5, 5), "first");
        {
            Window wb = h.open(b);
            EXPECT_EQ(at(9, 9, 6), "second");
            EXPECT_EQ(h.depth(), 2);
        }
        EXPECT_EQ(h.cells(), with_a);
        EXPECT_EQ(h.depth(), 1);
        h.close(b);           // not the current screen: nothing happens
        EXPECT_EQ(h.depth(), 1);
        h.close(a);
        EXPECT_EQ(h.depth(), 0);
        EXPECT_FALSE(wa.is_open());
    }
    EXPECT_EQ(h.cells(), before);
}

TEST_F(ScreenTest, SaveWholeScreenAndFillingTheScreen) {
    h.write(25, 1, "status", attr(WHITE, MAGENTA));
    auto before = h.cells();
    ScreenDef filling{.in_window = false, .colour = attr(LIGHTGREY, BLUE), .rows = 4, .cols = 10,
                      .row = 3, .col = 3};
    {
        Window w = h.open(filling);
        EXPECT_EQ(attr_at(25, 1), attr(LIGHTGREY, BLUE));   // the whole screen filled
        EXPECT_EQ(at(25, 1, 6), "      ");
    }
    EXPECT_EQ(h.cells(), before);
    ScreenDef saving{.save_screen = true, .rows = 4, .cols = 10, .row = 3, .col = 3};
    {
        Window w = h.open(saving);
        h.write(25, 1, "scribble", attr(RED, BLACK));   // outside the window
    }
    EXPECT_EQ(h.cells(), before);
}

TEST_F(ScreenTest, ColourFlagsAndColourAreas) {
    h.colour_area(1, 1, 25, 80, attr(GREEN, BROWN));
    ScreenDef d{.colour = attr(WHITE, BLUE), .rows = 5, .cols = 30, .row = 1, .col = 1,
                .elements = {
                    colour_area(5, 1, 1, 30, attr(LIGHTCYAN, BLACK)),
                    text(1, 1, "b", attr(LIGHTGREY, BLUE)).blink(),
                    text(1, 2, "h", attr(LIGHTGREY, BLUE)).bright(),
                    text(1, 3, "r", attr(YELLOW, RED)).reverse(),
                    text(2, 1, "plain"),
                    text(5, 2, "area"),           // drawn after the colour area, in the screen colour
                }};
    ScreenDef see{.colour_beneath = true, .rows = 1, .cols = 10, .row = 20, .col = 1,
                  .elements = {text(1, 1, "through")}};
    Window w = h.open(d);
    EXPECT_EQ(attr_at(1, 1), attr(LIGHTGREY, BLUE) | 0x80);
    EXPECT_EQ(attr_at(1, 2), attr(WHITE, BLUE));
    EXPECT_EQ(attr_at(1, 3), attr(RED, YELLOW & 7) | ((YELLOW & 8) << 4));
    EXPECT_EQ(attr_at(2, 1), attr(WHITE, BLUE));
    EXPECT_EQ(attr_at(5, 1), attr(LIGHTCYAN, BLACK));
    Window w2 = h.open(see);
    EXPECT_EQ(attr_at(20, 1), attr(GREEN, BROWN));    // colours from beneath, nothing painted
    EXPECT_EQ(attr_at(20, 9), attr(GREEN, BROWN));
}

TEST_F(ScreenTest, CompressedText) {
    EXPECT_EQ(expand_text("a\xFF-\x05" "b"), "a-----b");
    EXPECT_EQ(expand_text("x\xFF"), "x");
    // The width is the expanded text's, also for a run cut short.
    for (std::string_view stored : {"a\xFF-\x05" "b", "x\xFF", "\xFF=\x03" "ab\xFF"}) {
        Element e = ctext(1, 1, stored);
        EXPECT_EQ(element_text_width(e), static_cast<int>(expand_text(stored).size())) << stored;
    }
    ScreenDef d{.rows = 2, .cols = 20, .row = 1, .col = 1,
                .elements = {ctext(1, 1, "\xC9\xFF\xCD\x08\xBB")}};
    Window w = h.open(d);
    EXPECT_EQ(at(1, 1, 10), "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB");
}

TEST_F(ScreenTest, ScreenStringsWriteAndReadTheScreen) {
    ScreenText slot;
    ScreenText hot;
    ScreenDef d{.colour = attr(WHITE, RED), .rows = 5, .cols = 40, .row = 2, .col = 7,
                .elements = {screen_string(2, 18, 10, slot, attr(LIGHTCYAN, BLACK)),
                             display(4, 7, pattern("HOT"), hot, attr(RED, RED))}};
    {
        Window w = h.open(d);
        EXPECT_EQ(at(5, 13, 3), "HOT");
        slot = "Add Record";
        EXPECT_EQ(at(3, 24, 10), "Add Record");
        EXPECT_EQ(attr_at(3, 24), attr(LIGHTCYAN, BLACK));
        h.show(3, 24, "Chg");
        EXPECT_EQ(slot.get(), "Chg Record");   // reading reads the screen
        hot.set(0.0);
        EXPECT_EQ(at(5, 13, 3), "HOT");
        EXPECT_TRUE(slot.on_screen());
    }
    EXPECT_FALSE(slot.on_screen());
    slot = "kept";
    EXPECT_EQ(slot.get(), "kept");
}

TEST_F(ScreenTest, ScreenTextGoesBackToTheScreenThatShowedItBefore) {
    ScreenText slot;
    ScreenDef d{.rows = 3, .cols = 20, .row = 1, .col = 1, .elements = {screen_string(1, 1, 5, slot)}};
    ScreenDef again{.rows = 3, .cols = 20, .row = 10, .col = 1, .elements = {screen_string(1, 1, 5, slot)}};
    Window outer = h.open(d);
    {
        Window inner = h.open(again);
        slot = "inner";
        EXPECT_EQ(at(10, 1, 5), "inner");
    }
    slot = "outer";
    EXPECT_EQ(at(1, 1, 5), "outer");
    EXPECT_EQ(at(10, 1, 5), "     ");
}

TEST_F(ScreenTest, ScreenTextOutlivesItsHandler) {
    ScreenText slot;
    {
        platform::HeadlessTerminal t2;
        Handler h2(t2);
        ScreenDef d{.rows = 3, .cols = 20, .row = 1, .col = 1, .elements = {screen_string(1, 1, 5, slot)}};
        Window w = h2.open(d);
        slot = "x";
    }
    slot = "later";   // no handler behind it any more
    EXPECT_EQ(slot.get(), "later");
}

TEST_F(ScreenTest, ScreenTextDestroyedBeforeItsWindowIsForgotten) {
    auto slot = std::make_unique<ScreenText>();
    ScreenDef d{.rows = 3, .cols = 20, .row = 1, .col = 1, .elements = {screen_string(1, 1, 5, *slot)}};
    Window w = h.open(d);
    slot.reset();
    w.close();   // must not touch the destroyed object
    EXPECT_EQ(h.depth(), 0);
}

// A table of 4 rows by 2 columns: point field over a repeat group.
struct TableTest : ScreenTest {
    LONG bar = 1;
    LONG row = 1;
    ScreenText cell_text;
    ScreenDef def{.colour = attr(YELLOW, BLACK), .rows = 8, .cols = 40, .row = 5, .col = 5,
                  .elements = {
                      hidden(1, 1),
                      hidden(1, 2),
                      repeat(4, 2, 1, 20, &row),
                      point(2, 2, 1, 15, &bar).in(1),
                      screen_string(2, 3, 12, cell_text).in(1),
                  }};
    void fill() {
        for (int i = 1; i <= 8; ++i) {
            row = i;
            cell_text = "row " + std::to_string(i);
        }
    }
};

TEST_F(TableTest, RepeatGroupMembersGoDownThenAcross) {
    Window w = h.open(def);
    fill();
    EXPECT_EQ(at(6, 7, 5), "row 1");
    EXPECT_EQ(at(9, 7, 5), "row 4");
    EXPECT_EQ(at(6, 27, 5), "row 5");
    EXPECT_EQ(at(9, 27, 5), "row 8");
    row = 6;
    EXPECT_EQ(cell_text.trimmed(), "row 6");
}

// Opening draws every member of a repeat group at every instance: colour
// areas first, then texts and fields in definition order.
TEST_F(ScreenTest, OpeningDrawsEveryRepeatGroupMemberAtEveryInstance) {
    LONG index = 1;
    Str<4> code{"AB"};
    LONG count = 7;
    ScreenDef d{.colour = attr(WHITE, BLUE), .rows = 6, .cols = 40, .row = 2, .col = 3,
                .elements = {
                    repeat(3, 2, 2, 15, &index),
                    text(1, 1, "\xB3", attr(YELLOW, BLUE)).in(1),
                    entry(1, 2, str(4), code, attr(LIGHTGREEN, BLUE)).in(1),
                    entry(1, 7, num(3), &count).in(1),
                    colour_area(1, 11, 1, 2, attr(BLACK, CYAN)).in(1),
                }};
    Window w = h.open(d);
    for (int k = 0; k < 6; ++k) {
        int r = 2 + (k % 3) * 2, c = 3 + (k / 3) * 15;
        SCOPED_TRACE("instance " + std::to_string(k + 1));
        EXPECT_EQ(at(r, c, 13), "\xB3" "AB     7    ");
        EXPECT_EQ(attr_at(r, c), attr(YELLOW, BLUE));
        EXPECT_EQ(attr_at(r, c + 1), attr(LIGHTGREEN, BLUE));
        EXPECT_EQ(attr_at(r, c + 6), attr(WHITE, BLUE));
        EXPECT_EQ(attr_at(r, c + 10), attr(BLACK, CYAN));
        EXPECT_EQ(attr_at(r + 1, c), attr(WHITE, BLUE));   // the rows between are the screen's
    }
}

TEST_F(TableTest, BarMovesWithinTheVisibleRowsAndHandsKeysOver) {
    Window w = h.open(def);
    fill();
    h.select(3);
    term.keys({DOWN, DOWN, ENTER});
    h.accept();
    EXPECT_EQ(h.current_stop(), 3);
    EXPECT_EQ(h.last_key(), ENTER);
    EXPECT_EQ(bar, 3);
    EXPECT_EQ(h.field_text(3).substr(1, 5), "row 3");
    EXPECT_EQ(attr_at(7, 7), attr(YELLOW, BLACK));   // bar removed on return

    h.select(3);
    term.keys({RIGHT, 'x'});   // to the next column; a character completes
    h.accept();
    EXPECT_EQ(bar, 7);
    EXPECT_EQ(h.last_key(), 'x');

    h.set_point_rows(3, 3);   // only three rows hold data
    h.select(3);
    bar = 1;
    term.keys({END, DOWN});   // Down on the last row completes
    h.accept();
    EXPECT_EQ(bar, 3);
    EXPECT_EQ(h.last_key(), DOWN);

    h.select(3);
    bar = 2;
    term.keys({UP, UP});      // Up on the first row completes
    h.accept();
    EXPECT_EQ(bar, 1);
    EXPECT_EQ(h.last_key(), UP);

    h.select(3);
    term.keys({F3, ESC});     // other keys beep; Esc goes back to stop 2
    h.accept();
    EXPECT_EQ(h.current_stop(), 2);
    EXPECT_EQ(h.last_key(), ESC);
    EXPECT_EQ(term.bells(), 1);
}

// Every key of the bar: which move it, which complete it (the procedure
// sees the stop and the key), which go back, which beep.
TEST_F(TableTest, EveryKeyOfTheBar) {
    struct C {
        const char* what;
        int start;
        std::vector<Code> keys;
        int stop;      // where input ended
        Code key;      // the key that ended it
        int bar;       // the bar's row then
        int bells;
    };
    const C cases[] = {
        {"Enter", 2, {ENTER}, 3, ENTER, 2, 0},
        {"Backspace", 2, {BACKSPACE}, 3, BACKSPACE, 2, 0},
        {"PgUp", 2, {PGUP}, 3, PGUP, 2, 0},
        {"PgDn", 2, {PGDN}, 3, PGDN, 2, 0},
        {"Ins", 2, {INS}, 3, INS, 2, 0},
        {"Del", 2, {DEL}, 3, DEL, 2, 0},
        {"Ctrl-PgUp", 2, {CTRL_PGUP}, 3, CTRL_PGUP, 2, 0},
        {"Ctrl-PgDn", 2, {CTRL_PGDN}, 3, CTRL_PGDN, 2, 0},
        {"a blank", 2, {' '}, 3, ' ', 2, 0},
        {"a code page letter", 2, {0x82}, 3, 0x82, 2, 0},
        {"Tab moves, then completes at the last row", 7, {TAB, TAB}, 3, TAB, 8, 0},
        {"Down at the last row", 8, {DOWN}, 3, DOWN, 8, 0},
        {"Shift-Tab moves up, then goes back at the first", 2, {SHIFT_TAB, SHIFT_TAB}, 2, SHIFT_TAB, 1, 0},
        {"Esc goes back", 5, {ESC}, 2, ESC, 5, 0},
        {"Home, End", 4, {HOME, ENTER}, 3, ENTER, 1, 0},
        {"End", 4, {END, ENTER}, 3, ENTER, 8, 0},
        {"Left and Right by a column", 2, {RIGHT, LEFT, RIGHT, ENTER}, 3, ENTER, 6, 0},
        {"Right in the last column, Left in the first beep", 6, {RIGHT, LEFT, LEFT, ENTER}, 3, ENTER, 2, 2},
        {"other keys beep", 3, {F3, CTRL_HOME, alt('X'), ENTER}, 3, ENTER, 3, 3},
    };
    Window w = h.open(def);
    fill();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int bells = term.bells();
        bar = c.start;
        h.select(3);
        for (Code k : c.keys) term.key(k);
        h.accept();
        EXPECT_EQ(h.current_stop(), c.stop);
        EXPECT_EQ(h.last_key(), c.key);
        EXPECT_EQ(bar, c.bar);
        EXPECT_EQ(term.bells() - bells, c.bells);
        EXPECT_EQ(term.pending(), 0u);
        term.clear_script();
    }
}

TEST_F(TableTest, BarIsDrawnReversed) {
    Window w = h.open(def);
    fill();
    bar = 2;
    h.select(3);
    EXPECT_THROW(h.accept(), platform::ScriptEnded);
    EXPECT_EQ(term.attr(7, 6), reversed(attr(YELLOW, BLACK)));
    EXPECT_EQ(term.attr(7, 20), reversed(attr(YELLOW, BLACK)));
    EXPECT_EQ(term.attr(7, 21), attr(YELLOW, BLACK));
}

// The bar in its own selected colour; one equal to the bar's normal colour
// would not show, so the bar is reversed instead.
TEST_F(TableTest, BarInItsSelectedColourUnlessThatIsItsNormalColour) {
    struct C {
        Attr sel;
        Attr shown;
    };
    const C cases[] = {
        {attr(WHITE, MAGENTA), attr(WHITE, MAGENTA)},
        {attr(YELLOW, BLACK), reversed(attr(YELLOW, BLACK))},
    };
    for (const auto& c : cases) {
        def.elements[3].sel_colour = c.sel;
        Window w = h.open(def);
        fill();
        bar = 2;
        h.select(3);
        EXPECT_THROW(h.accept(), platform::ScriptEnded);
        EXPECT_EQ(term.attr(7, 6), c.shown) << int(c.sel);
        EXPECT_EQ(term.attr(7, 21), attr(YELLOW, BLACK));
    }
}

TEST_F(ScreenTest, ShowBlankAndScrollAreas) {
    h.set_colour(WHITE, BLUE);
    h.show(3, 5, "hello");
    EXPECT_EQ(attr_at(3, 5), attr(WHITE, BLUE));
    h.reset_colour();
    h.show(3, 5, 42.0, num(4));
    EXPECT_EQ(at(3, 5, 5), "  42o");
    EXPECT_EQ(attr_at(3, 5), attr(WHITE, BLUE));     // no colour set: keeps what is there
    for (int r = 1; r <= 5; ++r) h.show(r, 1, std::string(1, static_cast<char>('0' + r)));
    h.scroll_area(1, 1, 5, 80, 1);
    EXPECT_EQ(at(1, 1, 1), "2");
    EXPECT_EQ(at(4, 1, 1), "5");
    EXPECT_EQ(at(5, 1, 1), " ");
    ASSERT_EQ(term.scrolls().size(), 1u);
    EXPECT_EQ(term.scrolls()[0].top, 1);
    EXPECT_EQ(term.scrolls()[0].bottom, 5);
    EXPECT_EQ(term.scrolls()[0].n, 1);
    h.scroll_area(1, 1, 5, 10, -2);                   // not full width: no hint
    EXPECT_EQ(at(3, 1, 1), "2");
    EXPECT_EQ(at(1, 1, 1), " ");
    EXPECT_EQ(term.scrolls().size(), 1u);
    h.blank_area(3, 1, 1, 80);
    EXPECT_EQ(h.row_text(3), std::string(80, ' '));
    auto saved = h.save_text(1, 1, 2, 3);
    h.blank_area(1, 1, 25, 80);
    h.restore_text(saved);
    EXPECT_EQ(at(2, 1, 1), " ");
}

TEST(MemTable, AddGetPutDeleteAndErrorThirty) {
    MemTable<int> t;
    t.add(10);
    t.add(30);
    t.add(20, 2);   // before position 2
    ASSERT_EQ(t.count(), 3u);
    int v = 0;
    EXPECT_TRUE(t.get(2, v));
    EXPECT_EQ(v, 20);
    EXPECT_EQ(errorcode(), 0);
    EXPECT_TRUE(t.put(25));
    EXPECT_TRUE(t.get(2, v));
    EXPECT_EQ(v, 25);
    EXPECT_FALSE(t.get(4, v));
    EXPECT_EQ(errorcode(), 30);
    EXPECT_EQ(v, 25);               // untouched
    EXPECT_FALSE(t.get(0, v));
    EXPECT_EQ(errorcode(), 30);
    EXPECT_TRUE(t.get(1, v));
    EXPECT_TRUE(t.del());
    EXPECT_FALSE(t.del());          // nothing current after a delete
    EXPECT_EQ(errorcode(), 30);
    EXPECT_EQ(t.count(), 2u);
    EXPECT_TRUE(t.get(1, v));
    EXPECT_EQ(v, 25);
    t.free();
    EXPECT_EQ(t.count(), 0u);
    EXPECT_FALSE(t.get(1, v));
}

}  // namespace
}  // namespace kova::screen::testing
