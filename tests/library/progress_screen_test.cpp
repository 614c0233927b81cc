// The progress bar and window on the screen, shadows at the screen's edges,
// saved rectangles.
#include <gtest/gtest.h>

#include <string>

#include "messages_fixture.h"

namespace kova {
namespace {

using testing_screen::InteractionScreen;
using platform::Cell;

// Draws a block-framed box (frame cells 219, inside blanks) like the
// message boxes, colour `a`.
void draw_box(screen::Handler& h, int row, int col, int rows, int cols, uint8_t a = 0x74) {
    for (int r = row; r < row + rows; ++r)
        for (int c = col; c < col + cols; ++c) {
            bool edge = r == row || r == row + rows - 1 || c == col || c == col + cols - 1;
            h.put_cell(r, c, Cell{static_cast<uint8_t>(edge ? 219 : ' '), a});
        }
}

bool dimmed(const InteractionScreen& t, int r, int c) {
    const Cell was = t.backdrop[(r - 1) * 80 + c - 1];
    const Cell is = t.h.cell(r, c);
    int fg = was.attr & 0x0F;
    int expect = fg >= 8 ? fg - 8 : 8;
    return is.ch == was.ch && is.attr == expect;
}
bool untouched(const InteractionScreen& t, int r, int c) { return t.h.cell(r, c) == t.backdrop[(r - 1) * 80 + c - 1]; }

TEST_F(InteractionScreen, ProgressBarOnTheScreenWithLimits) {
    PROGRESSBAR_(150, 300, 23, 4, 74, 0x20, 0x4F);
    EXPECT_EQ(now(23, 4, 74), std::string(31, ' ') + "150/300 (50%)" + std::string(30, ' '));
    EXPECT_EQ(h.cell(23, 4).attr, 0x20);
    EXPECT_EQ(h.cell(23, 40).attr, 0x20);   // 37 cells done: columns 4..40
    EXPECT_EQ(h.cell(23, 41).attr, 0x4F);
    EXPECT_EQ(h.cell(23, 77).attr, 0x4F);
    EXPECT_TRUE(untouched(*this, 23, 3));
    EXPECT_TRUE(untouched(*this, 23, 78));

    // Row beyond 25 comes to 25, a width past the edge is cut at column 80.
    PROGRESSBAR_(1, 2, 40, 60, 50, 0x20, 0x4F);
    EXPECT_EQ(now(25, 60, 21), "      1/2 (50%)      ");
    EXPECT_EQ(h.cell(25, 69).attr, 0x20);   // 50% of 21 cells: 10
    EXPECT_EQ(h.cell(25, 70).attr, 0x4F);
    EXPECT_TRUE(untouched(*this, 24, 60));
    // Column 0 comes to 1.
    PROGRESSBAR_(0, 5, 1, 0, 10, 0x20, 0x4F);
    EXPECT_EQ(now(1, 1, 10), " 0/5 (0%) ");
    // Zero width draws nothing.
    PROGRESSBAR_(1, 5, 5, 5, 0, 0x20, 0x4F);
    EXPECT_TRUE(untouched(*this, 5, 5));
}

TEST_F(InteractionScreen, ProgressCountsAndDrawsTheWindowBar) {
    LONG count = 298;
    PROGRESS_(count, 300);
    EXPECT_EQ(count, 299);
    EXPECT_NE(now(23, 4, 74).find("299/300 (99%)"), std::string::npos);
    EXPECT_EQ(h.cell(23, 76).attr, 0x20);   // done: black on green
    EXPECT_EQ(h.cell(23, 77).attr, 0x4F);   // the last cell stays white on red
    PROGRESS_(count, 300);
    EXPECT_NE(now(23, 4, 74).find("300/300 (100%)"), std::string::npos);
    EXPECT_EQ(h.cell(23, 77).attr, 0x20);
    SHORT small = 0;
    PROGRESS_(small, 4);
    EXPECT_EQ(small, 1);
}

TEST_F(InteractionScreen, ProgressWindowLayout) {
    {
        ProgressWindowOpen win("Running Report", "printed");
        EXPECT_TRUE(PROGRESS_WINDOW.is_open());
        EXPECT_EQ(h.cell(20, 1).ch, 218);
        EXPECT_EQ(h.cell(20, 2).ch, 196);
        EXPECT_EQ(h.cell(20, 80).ch, 191);
        EXPECT_EQ(h.cell(25, 1).ch, 192);
        EXPECT_EQ(h.cell(25, 80).ch, 217);
        for (int r = 21; r <= 24; ++r) {
            EXPECT_EQ(h.cell(r, 1).ch, 179);
            EXPECT_EQ(h.cell(r, 80).ch, 179);
        }
        EXPECT_EQ(h.cell(20, 40).attr, 0x70);
        EXPECT_EQ(now(21, 3, 57), "Running Report" + std::string(43, ' '));
        EXPECT_EQ(h.cell(21, 3).attr, 0x71);
        EXPECT_EQ(now(21, 72, 7), "printed");
        EXPECT_EQ(h.cell(21, 72).attr, 0x71);
        EXPECT_EQ(now(21, 61, 11), std::string(11, ' '));
        for (int c = 4; c <= 77; ++c) {
            EXPECT_EQ(h.cell(22, c).ch, 220) << c;
            EXPECT_EQ(h.cell(24, c).ch, 223) << c;
        }
        PROGRESS_WINDOW.set_counter(12345);
        EXPECT_EQ(now(21, 61, 11), "     12,345");
        EXPECT_EQ(h.cell(21, 61).attr, 0x71);
        LONG n = 0;
        PROGRESS_(n, 3);
        EXPECT_NE(now(23, 4, 74).find("1/3 (33%)"), std::string::npos);
        PROGRESS_WINDOW.set_title(std::string(70, 'T'));   // longer than 57: cut
        EXPECT_EQ(now(21, 3, 57), std::string(57, 'T'));
        EXPECT_EQ(now(21, 60, 1), " ");
    }
    EXPECT_FALSE(PROGRESS_WINDOW.is_open());
    EXPECT_TRUE(screen_restored());
}

TEST_F(InteractionScreen, ProgressPositionOfTheModule) {
    EXPECT_FALSE(progress_module_on());
    progress_module_draw(1, 2);
    EXPECT_TRUE(screen_restored());
    PROGRESSPOS_(23, 4, 74, 0x20, 0x4F);
    EXPECT_TRUE(progress_module_on());
    progress_module_draw(10, 40);
    EXPECT_NE(now(23, 4, 74).find("10/40 (25%)"), std::string::npos);
    EXPECT_EQ(h.cell(23, 4).attr, 0x20);
    PROGRESSPOS_(0, 0, 0, 0, 0);
    EXPECT_FALSE(progress_module_on());
}

// ---- Shadows -------------------------------------------------------------------------------

TEST_F(InteractionScreen, ShadowStripsAtTheScreenEdges) {
    struct Case {
        int row, col, rows, cols;
        bool bottom, right;
    } cases[] = {
        {5, 10, 4, 20, true, true},      // in the middle: both strips
        {22, 10, 4, 20, false, true},    // reaches row 25: only the right strip
        {5, 61, 4, 20, true, false},     // reaches column 80: only the bottom strip
        {22, 61, 4, 20, false, false},   // bottom right corner: none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row * 100 + c.col);
        h.restore_text(screen::SavedText{{1, 1, 25, 80}, std::vector<Cell>(backdrop.begin(), backdrop.end())});
        draw_box(h, c.row, c.col, c.rows, c.cols);
        auto boxed = h.cells();
        LONG handle = 0;
        SHADOWON__(c.row, c.col, c.rows, c.cols, handle);
        const int bottom = c.row + c.rows - 1, right = c.col + c.cols - 1;
        EXPECT_EQ(handle != 0, c.bottom || c.right);
        if (c.bottom) {
            for (int x = c.col + 1; x <= std::min(right + 1, 80); ++x) EXPECT_TRUE(dimmed(*this, bottom + 1, x)) << x;
            EXPECT_TRUE(untouched(*this, bottom + 1, c.col));
            if (right + 2 <= 80) {
                EXPECT_TRUE(untouched(*this, bottom + 1, right + 2));
            }
        }
        if (c.right) {
            for (int y = c.row + 1; y <= bottom; ++y) EXPECT_TRUE(dimmed(*this, y, right + 1)) << y;
            EXPECT_TRUE(untouched(*this, c.row, right + 1));
        }
        SHADOWOFF_(handle);
        EXPECT_EQ(handle, 0);
        EXPECT_TRUE(h.cells() == boxed);
        SHADOWOFF_(handle);   // 0 is ignored
    }
}

TEST_F(InteractionScreen, ShadowFollowsTheFrameInsideALargerRectangle) {
    // The frame occupies rows 5..8, columns 10..29.
    draw_box(h, 5, 10, 4, 20);
    auto boxed = h.cells();
    struct Case {
        int rows, cols;
    } cases[] = {
        {6, 20},   // two rows too many: the right column is followed down to row 8
        {4, 24},   // four columns too many: the bottom row is followed right to 29
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows * 100 + c.cols);
        LONG handle = 0;
        SHADOWON__(5, 10, c.rows, c.cols, handle);
        ASSERT_NE(handle, 0);
        for (int x = 11; x <= 30; ++x) EXPECT_TRUE(dimmed(*this, 9, x)) << x;   // under the real bottom row
        for (int y = 6; y <= 8; ++y) EXPECT_TRUE(dimmed(*this, y, 30)) << y;    // right of the real edge
        EXPECT_TRUE(untouched(*this, 9, 31));
        EXPECT_TRUE(untouched(*this, 10, 20));
        EXPECT_TRUE(untouched(*this, 5, 30));
        SHADOWOFF_(handle);
        EXPECT_TRUE(h.cells() == boxed);
    }
    // Larger in both directions: neither start cell is frame, no shadow.
    LONG handle = 0;
    SHADOWON__(5, 10, 6, 24, handle);
    EXPECT_EQ(handle, 0);
    EXPECT_TRUE(h.cells() == boxed);
}

TEST_F(InteractionScreen, ShadowWithoutAFrameIsNotDrawn) {
    LONG handle = 0;
    SHADOWON__(5, 10, 4, 20, handle);   // only backdrop letters there
    EXPECT_EQ(handle, 0);
    EXPECT_TRUE(screen_restored());
    handle = 0;
    SHADOWON__(30, 90, 4, 20, handle);   // off the screen
    EXPECT_EQ(handle, 0);
}

TEST_F(InteractionScreen, ShadowDimmingRules) {
    draw_box(h, 5, 10, 4, 20);
    struct Case {
        Cell under;
        uint8_t expect;
    } cases[] = {
        {{'x', 0x1F}, 0x07},   // bright white on blue: light grey on black
        {{'x', 0x74}, 0x08},   // red on light grey: dark grey
        {{'x', 0xCE}, 0x06},   // blinking yellow on red: brown, no blink
        {{223, 0x70}, 0x00},   // black upper half block stays black
        {{220, 0x07}, 0x08},   // a grey half block is dimmed like any cell
        {{'x', 0x70}, 0x08},   // black text becomes dark grey
    };
    int col = 11;
    for (const auto& c : cases) h.put_cell(9, col++, c.under);
    LONG handle = 0;
    SHADOWON__(5, 10, 4, 20, handle);
    col = 11;
    for (const auto& c : cases) {
        EXPECT_EQ(h.cell(9, col).ch, c.under.ch);
        EXPECT_EQ(h.cell(9, col).attr, c.expect) << col;
        ++col;
    }
    SHADOWOFF_(handle);
    col = 11;
    for (const auto& c : cases) EXPECT_EQ(h.cell(9, col++), c.under);
}

TEST_F(InteractionScreen, ShadowSwitchAndGuard) {
    draw_box(h, 5, 10, 4, 20);
    auto boxed = h.cells();
    SHADOWS_ON = 0;
    LONG handle = 0;
    SHADOWON_(5, 10, 4, 20, handle);
    EXPECT_EQ(handle, 0);
    EXPECT_TRUE(h.cells() == boxed);
    SHADOWS_ON = 1;
    // The shadow of an open screen, from its place on the screen.
    {
        const std::string edge(20, '\xDB');   // the texts of a definition must outlive it
        screen::ScreenDef def{.colour = 0x1F, .rows = 4, .cols = 20, .row = 15, .col = 30,
                              .elements = {screen::text(1, 1, edge), screen::text(4, 1, edge),
                                           screen::text(2, 20, "\xDB"), screen::text(3, 20, "\xDB")}};
        auto win = h.open(def);
        LONG sh = 0;
        SHADOWON_(h.window_rect(), sh);
        EXPECT_NE(sh, 0);
        EXPECT_TRUE(dimmed(*this, 19, 31));
        EXPECT_TRUE(dimmed(*this, 16, 50));
        SHADOWOFF_(sh);
    }
    EXPECT_TRUE(h.cells() == boxed);
    try {
        ShadowHold s(5, 10, 4, 20);
        EXPECT_NE(s.handle(), 0);
        EXPECT_FALSE(h.cells() == boxed);
        throw 1;
    } catch (int) {
    }
    EXPECT_TRUE(h.cells() == boxed);
    EXPECT_EQ(shadows_held(), 0);
}

// ---- Saved rectangles ------------------------------------------------------------------------

TEST_F(InteractionScreen, SaveAndRestoreARectangle) {
    LONG handle = 0;
    GETTEXT__(handle, 25, 1, 1, 80);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(saved_texts_held(), 1);
    h.write(25, 1, std::string(80, '#'), 0x4F);
    PUTTEXT__(handle, 25, 1, 1, 80);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(saved_texts_held(), 0);
    EXPECT_TRUE(screen_restored());

    // Two at once, restored in either order; a rectangle over the edge is clipped.
    LONG a = 0, b = 0;
    GETTEXT__(a, 3, 3, 4, 10);
    GETTEXT__(b, 20, 75, 10, 10);
    EXPECT_NE(a, b);
    h.blank_area(1, 1, 25, 80);
    PUTTEXT__(b, 20, 75, 10, 10);
    PUTTEXT__(a, 3, 3, 4, 10);
    for (int r = 3; r <= 6; ++r) EXPECT_TRUE(untouched(*this, r, 3));
    EXPECT_TRUE(untouched(*this, 25, 80));
    EXPECT_EQ(h.cell(1, 1).ch, ' ');
    LONG stale = 12345;
    PUTTEXT__(stale, 1, 1, 1, 1);   // a handle not held: ignored, set to 0
    EXPECT_EQ(stale, 0);
}

}  // namespace
}  // namespace kova
