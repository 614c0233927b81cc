/*
 * Feeds what Renderer::render returns to an emulated terminal and compares the screen that results
 * with the grid that was asked for, cell by cell and pen by pen. Several tests also bound or spell
 * out the bytes themselves, since a right screen could still be reached by sending too much. A
 * Renderer remembers what it last sent, so its outputs must go to one VtScreen in order, with none
 * left out. Scroll hints are given before the render they belong to. The last tests check the
 * colour mapping and the cursor strings without the emulator or with very little of it.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/cp437.h"
#include "platform/renderer.h"
#include "vt_screen.h"

using namespace kova::platform;
using kova::test::VtScreen;

namespace {

// Rows and columns count from 1 as on the terminal, while the grid is one flat array: row 2,
// column 1 is index COLS. There is no range check, so a column past COLS lands in the next row.
Cell& at(CellGrid& g, int row, int col) { return g[(row - 1) * COLS + (col - 1)]; }

// Each byte fills one cell, so text must be in CP437, not UTF-8. The cast to uint8_t keeps bytes
// such as 0xB3 from going negative where char is signed.
void put(CellGrid& g, int row, int col, std::string_view text, uint8_t attr) {
    for (size_t i = 0; i < text.size(); ++i) at(g, row, col + int(i)) = Cell{uint8_t(text[i]), attr};
}

// A screen like the program's problem table: a title bar, a framed table of
// 15 rows with column separators (CP437 box characters), a bar row, a
// message line.
CellGrid table_screen(int first_doc) {
    CellGrid g;
    g.fill(Cell{' ', 0x17});
    for (int c = 1; c <= COLS; ++c) at(g, 1, c) = Cell{' ', 0x5F};
    put(g, 1, 3, "Problems by document number", 0x5F);
    for (int r = 6; r <= 20; ++r) {
        // Row 6 shows first_doc and each row below it one more, so table_screen(2) has on row 6
        // the text that table_screen(1) has on row 7. The scrolling tests depend on this shift by
        // one row.
        int doc = first_doc + r - 6;
        char line[81];
        std::snprintf(line, sizeof line, " %6d \xB3 12/%02d/26 \xB3 LAN%02d \xB3 Printer on floor %d does not print  ",
                      doc, doc % 28 + 1, doc % 40, doc % 9);
        // The bar is tied to row 10, not to a document: when the table scrolls, its attribute does
        // not travel with the text.
        put(g, r, 2, line, r == 10 ? 0x70 : 0x1F);
    }
    put(g, 25, 1, " F1 Help  F2 Cancel  F10 Accept ", 0x4E);
    return g;
}

// Checks that the emulated terminal shows exactly grid in mode.
void expect_shows(const VtScreen& vt, const CellGrid& grid, ColorMode mode) {
    // Both loops stop at five bad cells, so a screen that is wrong throughout does not bury the
    // first differences.
    int bad = 0;
    for (int r = 1; r <= ROWS && bad < 5; ++r)
        for (int c = 1; c <= COLS && bad < 5; ++c) {
            const Cell& cell = grid[(r - 1) * COLS + c - 1];
            // Without colours, text in its own background colour would become readable, so a space
            // is expected instead. The background has only three bits: 0x11 is hidden (1 on 1),
            // 0x19 is not (9 on 1).
            bool hidden = mode == ColorMode::mono && (cell.attr & 15) == ((cell.attr >> 4) & 7);
            char32_t want = hidden ? U' ' : cp437_to_unicode(cell.ch);
            Pen pen = pen_for(cell.attr, mode);
            if (vt.at(r, c).ch != want || !(vt.at(r, c).pen == pen)) {
                ADD_FAILURE() << "cell " << r << "," << c << ": shows U+" << std::hex
                              << uint32_t(vt.at(r, c).ch) << " wants U+" << uint32_t(want);
                ++bad;
            }
        }
    // Cells can match by luck after a sequence the emulator did not understand, so such a sequence
    // fails the check by itself.
    EXPECT_EQ(vt.unknown_sequences(), 0);
}

}  // namespace

TEST(Renderer, FullRedrawShowsEveryCellAndPlacesTheCursor) {
    for (ColorMode mode : {ColorMode::sixteen, ColorMode::eight, ColorMode::mono}) {
        Renderer r({mode});
        CellGrid g = table_screen(100);
        // Puts every character code and every attribute byte on the screen once, in rows 2 to 5:
        // code 255 lands on row 5, column 16, just above the table.
        for (int i = 0; i < 256; ++i) at(g, 2 + i / 80, 1 + i % 80) = Cell{uint8_t(i), uint8_t(i)};
        std::string out = r.render(g, {7, 12, CursorShape::block});
        // A full redraw cannot rely on the terminal's state: it first resets the attributes and
        // the scroll region, then homes the cursor and clears the screen.
        EXPECT_EQ(out.rfind("\x1b[0m\x1b[r\x1b[H\x1b[2J", 0), 0u);
        VtScreen vt;
        vt.feed(out);
        expect_shows(vt, g, mode);
        EXPECT_EQ(vt.row(), 7);
        EXPECT_EQ(vt.col(), 12);
        // Nothing changed: nothing to send.
        EXPECT_EQ(r.render(g, {7, 12, CursorShape::block}), "");
    }
}

TEST(Renderer, OneTypedCharacterCostsFewBytes) {
    Renderer r;
    CellGrid g = table_screen(1);
    VtScreen vt;
    vt.feed(r.render(g, {8, 10, CursorShape::underline}));
    // The cursor already stands on this cell and printing moves it on to column 11, so neither
    // move needs a sequence of its own.
    at(g, 8, 10) = Cell{'x', 0x1F};
    std::string out = r.render(g, {8, 11, CursorShape::underline});
    EXPECT_LT(out.size(), 32u) << out;
    vt.feed(out);
    expect_shows(vt, g, ColorMode::sixteen);
    EXPECT_EQ(vt.col(), 11);

    // A changed cell elsewhere on the screen, cursor coming back.
    at(g, 24, 70) = Cell{0xDB, 0x4E};
    // Going there and back with absolute moves would take 8 bytes for ESC[24;70H, 8 for the
    // colour, 3 for the block in UTF-8 and 7 for ESC[8;11H: 26 in all, under the limit of 32.
    out = r.render(g, {8, 11, CursorShape::underline});
    EXPECT_LT(out.size(), 32u);
    vt.feed(out);
    expect_shows(vt, g, ColorMode::sixteen);
}

TEST(Renderer, ColourStateIsNotRepeated) {
    Renderer r;
    CellGrid g;
    g.fill(Cell{'A', 0x1E});
    std::string out = r.render(g, {1, 1, CursorShape::hidden});
    size_t sgr = 0;
    // A sequence counts as a colour change when the first final letter after its introducer is the
    // m; an m found further on belongs to a later sequence.
    for (size_t p = out.find("\x1b["); p != std::string::npos; p = out.find("\x1b[", p + 1))
        if (out.find('m', p) == out.find_first_of("ABCDHJKSTmqlhr", p + 2)) ++sgr;
    EXPECT_EQ(sgr, 2u);   // the reset of the full redraw, then one colour
    EXPECT_NE(out.find("\x1b[93;44m"), std::string::npos);
}

TEST(Renderer, OneRowScrollOfAFifteenRowTableUsesTheTerminalsScrolling) {
    for (bool by_count : {true, false}) {
        RendererOptions o;
        o.scroll_by_count = by_count;
        Renderer r(o);
        VtScreen vt;
        CellGrid g = table_screen(1);
        vt.feed(r.render(g, {10, 3, CursorShape::hidden}));
        // The table moves on by one problem; the bar stays on row 10.
        CellGrid next = table_screen(2);
        // A positive count moves the rows up. The old bar then sits on row 9, so rows 9 and 10
        // need repainting and row 20 is new: about three rows of text, which the limit of 400
        // bytes allows for.
        r.scrolled(6, 20, 1);
        std::string out = r.render(next, {10, 3, CursorShape::hidden});
        EXPECT_LT(out.size(), 400u) << "by_count " << by_count;
        vt.feed(out);
        expect_shows(vt, next, ColorMode::sixteen);
        // And back down.
        r.scrolled(6, 20, -1);
        out = r.render(g, {10, 3, CursorShape::hidden});
        EXPECT_LT(out.size(), 400u);
        vt.feed(out);
        expect_shows(vt, g, ColorMode::sixteen);
    }
}

TEST(Renderer, ScrollHintsThatDoNotFitAreHarmless) {
    Renderer r;
    VtScreen vt;
    CellGrid g = table_screen(1);
    vt.feed(r.render(g, {1, 1, CursorShape::hidden}));
    CellGrid next = table_screen(5);
    // This hint is in range but wrong: the documents move on by 4, not 3. The render must repair
    // every row the terminal's scrolling left one off.
    r.scrolled(6, 20, 3);
    r.scrolled(0, 30, 1);    // out of range: ignored
    r.scrolled(6, 20, 15);   // nothing survives: ignored
    r.scrolled(20, 6, 1);    // upside down: ignored
    std::string out = r.render(next, {1, 1, CursorShape::hidden});
    vt.feed(out);
    expect_shows(vt, next, ColorMode::sixteen);
    // A wrong hint (the grid did not scroll) still ends in the right screen.
    r.scrolled(2, 24, 1);
    vt.feed(r.render(next, {1, 1, CursorShape::hidden}));
    expect_shows(vt, next, ColorMode::sixteen);
}

TEST(Renderer, RandomChangesAndScrollsAlwaysEndInTheGrid) {
    // The fixed seed makes a failing run repeatable.
    std::mt19937 rng(7);
    for (ColorMode mode : {ColorMode::sixteen, ColorMode::eight, ColorMode::mono}) {
        Renderer r({mode});
        VtScreen vt;
        CellGrid g = table_screen(1);
        for (int step = 0; step < 300; ++step) {
            int kind = rng() % 4;
            if (kind == 0) {
                // The region has at least two rows and never passes row 25: top 24 can only give
                // bottom 25. With a count of up to 3 either way, a small region may lose all its
                // rows.
                int top = 1 + rng() % 24, bottom = top + 1 + rng() % (25 - top);
                int n = int(rng() % 3) + 1;
                // The copy is needed for negative counts: going down the rows, each would
                // otherwise read the row above it after that had been overwritten.
                if (rng() % 2) n = -n;
                // Really scroll the grid, as the screen handler would.
                CellGrid old = g;
                for (int row = top; row <= bottom; ++row) {
                    int src = row + n;
                    for (int c = 1; c <= COLS; ++c)
                        at(g, row, c) = src >= top && src <= bottom ? at(old, src, c) : Cell{' ', 0x07};
                }
                r.scrolled(top, bottom, n);
            } else {
                int count = 1 + rng() % (kind == 3 ? 200 : 5);
                for (int i = 0; i < count; ++i)
                    at(g, 1 + rng() % 25, 1 + rng() % 80) = Cell{uint8_t(rng()), uint8_t(rng())};
            }
            // Forces a full redraw halfway, so that changes and scrolls are also tried on top of a
            // screen drawn afresh.
            if (step == 150) r.invalidate();
            CursorShape shape = CursorShape(rng() % 3);
            CursorState cur{1 + int(rng() % 25), 1 + int(rng() % 80), shape};
            vt.feed(r.render(g, cur));
            // A hidden cursor may be left wherever the drawing ended, so its place is checked only
            // when it shows.
            if (shape != CursorShape::hidden) {
                ASSERT_EQ(vt.row(), cur.row);
                ASSERT_EQ(vt.col(), cur.col);
            }
            if (step % 10 == 0) {
                expect_shows(vt, g, mode);
                // One emulated screen lives through all the steps, so an early mistake would be
                // reported again and again.
                if (HasFailure()) return;
            }
        }
        expect_shows(vt, g, mode);
    }
}

TEST(Renderer, ColoursForSixteenAndEightColourTerminalsAndNoColor) {
    struct Case {
        uint8_t attr;
        ColorMode mode;
        Pen pen;
    };
    // The low four bits of the attribute are the text colour, the next three the background, the
    // top bit blinking: 0x8C is 12 on 0, blinking. A colour of -1 stands for none set, as the mono
    // cases expect.
    const Case cases[] = {
        {0x07, ColorMode::sixteen, {37, 40, false, false, false}},
        {0x1E, ColorMode::sixteen, {93, 44, false, false, false}},   // yellow on blue
        {0x4F, ColorMode::sixteen, {97, 41, false, false, false}},   // white on red
        {0x8C, ColorMode::sixteen, {91, 40, false, true, false}},    // blinking light red
        {0x36, ColorMode::sixteen, {33, 46, false, false, false}},   // brown on cyan
        {0x1E, ColorMode::eight, {33, 44, true, false, false}},      // bright: bold
        {0x08, ColorMode::eight, {30, 40, true, false, false}},      // dark grey: bold black
        {0x17, ColorMode::eight, {37, 44, false, false, false}},
        {0x07, ColorMode::mono, {-1, -1, false, false, false}},      // grey on black: plain
        {0x1F, ColorMode::mono, {-1, -1, true, false, false}},       // white on blue: plain, bold
        {0x70, ColorMode::mono, {-1, -1, false, false, true}},       // black on grey (a bar): reversed
        {0x30, ColorMode::mono, {-1, -1, false, false, true}},       // black on cyan: reversed
        {0x5F, ColorMode::mono, {-1, -1, true, false, false}},       // white on magenta: plain
        {0x74, ColorMode::mono, {-1, -1, false, false, true}},       // red on grey (a field): reversed
        {0xF0, ColorMode::mono, {-1, -1, false, true, true}},        // blinking black on grey
        {0x7E, ColorMode::mono, {-1, -1, false, false, true}},       // yellow on grey (a submenu): reversed
        {0x7F, ColorMode::mono, {-1, -1, false, false, true}},       // white on grey: reversed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pen_for(c.attr, c.mode), c.pen) << "attr " << int(c.attr) << " mode " << int(c.mode);
    }
    std::string s;
    append_sgr(Pen{}, pen_for(0x1E, ColorMode::eight), s);
    EXPECT_EQ(s, "\x1b[1;33;44m");
    s.clear();
    // Only the difference between the two pens is sent: 22 ends bold and 37 sets the text colour,
    // while background 44 is the same in both and is left out.
    append_sgr(pen_for(0x1E, ColorMode::eight), pen_for(0x17, ColorMode::eight), s);
    EXPECT_EQ(s, "\x1b[22;37m");
    s.clear();
    append_sgr(Pen{}, pen_for(0x70, ColorMode::mono), s);
    EXPECT_EQ(s, "\x1b[7m");
}

// Every PC colour to its SGR colour: black, blue, green, cyan, red, magenta,
// brown, grey, then the bright eight (ANSI numbers red 1, green 2, blue 4).
TEST(Renderer, EveryPcColourHasItsSgrColour) {
    const int fg16[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
    const int bg[8] = {40, 44, 42, 46, 41, 45, 43, 47};
    for (int f = 0; f < 16; ++f)
        for (int b = 0; b < 8; ++b)
            for (int blink = 0; blink < 2; ++blink) {
                const auto a = uint8_t(f | b << 4 | blink << 7);
                SCOPED_TRACE("attr " + std::to_string(a));
                Pen p16 = pen_for(a, ColorMode::sixteen);
                EXPECT_EQ(p16.fg, fg16[f]);
                EXPECT_EQ(p16.bg, bg[b]);
                EXPECT_EQ(p16.blink, blink == 1);
                EXPECT_FALSE(p16.bold);
                Pen p8 = pen_for(a, ColorMode::eight);
                // Eight-colour terminals get the bright colours as the dark one plus bold: 14
                // becomes 14 & 7 = 6, which is 33, and bold.
                EXPECT_EQ(p8.fg, fg16[f & 7]);
                EXPECT_EQ(p8.bg, bg[b]);
                EXPECT_EQ(p8.bold, f >= 8);
                EXPECT_EQ(p8.blink, blink == 1);
            }
}

TEST(Renderer, NoColorHidesTextInItsOwnBackgroundColour) {
    Renderer r({ColorMode::mono});
    CellGrid g;
    g.fill(Cell{'x', 0x11});   // blue on blue: invisible on the PC
    VtScreen vt;
    vt.feed(r.render(g, {1, 1, CursorShape::hidden}));
    EXPECT_EQ(vt.at(5, 5).ch, U' ');
}

TEST(Renderer, CursorShapeIsSentOnlyWhenItChanges) {
    RendererOptions o;
    // Made-up strings in place of real sequences show exactly when each shape is sent.
    o.cursor_hidden = "<H>";
    o.cursor_underline = "<U>";
    o.cursor_block = "<B>";
    Renderer r(o);
    CellGrid g;
    std::string out = r.render(g, {1, 1, CursorShape::underline});
    EXPECT_NE(out.find("<U>"), std::string::npos);
    // A move along the same row goes by distance, here four columns to the right, and the
    // unchanged shape is not sent again.
    EXPECT_EQ(r.render(g, {1, 5, CursorShape::underline}), "\x1b[4C");
    EXPECT_EQ(r.render(g, {1, 5, CursorShape::block}), "<B>");
    // Hiding the cursor sends no move to 9,9; the move is made up for below, when the cursor shows
    // again, and comes before the shape.
    EXPECT_EQ(r.render(g, {9, 9, CursorShape::hidden}), "<H>");
    EXPECT_EQ(r.render(g, {9, 9, CursorShape::hidden}), "");
    EXPECT_EQ(r.render(g, {9, 9, CursorShape::block}), "\x1b[9;9H<B>");
    // After this the shape counts as unknown too, so the block is sent again although it was the
    // last one sent.
    r.invalidate();
    out = r.render(g, {9, 9, CursorShape::block});
    EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(out.find("<B>"), std::string::npos);
}
