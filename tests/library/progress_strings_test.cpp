// The progress bar's cells, and the string helpers of the screen module.
#include <gtest/gtest.h>

#include <string>

#include "library/progress.h"

namespace kova {
namespace {

std::string text_of(const std::vector<platform::Cell>& cells) {
    std::string s;
    for (auto c : cells) s += static_cast<char>(c.ch);
    return s;
}
int done_cells(const std::vector<platform::Cell>& cells, uint8_t done) {
    int n = 0;
    for (auto c : cells) n += c.attr == done;
    return n;
}

constexpr uint8_t DONE = 0x20, LEFT = 0x4F;

TEST(ProgressBarCells, LabelPercentageAndFill) {
    struct Case {
        LONG count, total;
        int width;
        std::string label;
        int filled;
    } cases[] = {
        {150, 300, 74, "150/300 (50%)", 37},
        {299, 300, 74, "299/300 (99%)", 73},       // 99%, last cell stays remaining
        {300, 300, 74, "300/300 (100%)", 74},      // done: whole bar filled
        {0, 300, 74, "0/300 (0%)", 0},
        {0, 0, 20, "0/0 (0%)", 0},                 // empty total shows 0 percent
        {-5, 10, 20, "0/10 (0%)", 0},              // negative count counts as 0
        {12, 10, 20, "12/12 (100%)", 20},          // total raised to count
        {1, 3, 10, "1/3 (33%)", 3},
    };
    for (const auto& c : cases) {
        auto cells = progress_bar_cells(c.count, c.total, c.width, DONE, LEFT);
        ASSERT_EQ(static_cast<int>(cells.size()), c.width);
        std::string t = text_of(cells);
        EXPECT_NE(t.find(c.label), std::string::npos) << c.count << "/" << c.total << ": [" << t << "]";
        EXPECT_EQ(done_cells(cells, DONE), c.filled) << c.count << "/" << c.total;
        // the done part is a prefix
        for (int i = 0; i < c.width; ++i) EXPECT_EQ(cells[i].attr, i < c.filled ? DONE : LEFT);
    }
}

TEST(ProgressBarCells, LabelCentredOddSpareToTheLeft) {
    // "1/3 (33%)" is 9 characters in 12 cells: 3 spare, 2 to the left.
    auto cells = progress_bar_cells(1, 3, 12, DONE, LEFT);
    EXPECT_EQ(text_of(cells), "  1/3 (33%) ");
    cells = progress_bar_cells(1, 3, 11, DONE, LEFT);
    EXPECT_EQ(text_of(cells), " 1/3 (33%) ");
}

TEST(ProgressBarCells, LabelCutBackAtBlanksThenToNothing) {
    // 1234567/2345678 (52%) in 10 cells: cut to "1234567/2345678" (still too
    // wide), then, no blank left, to nothing.
    auto cells = progress_bar_cells(1234567, 2345678, 10, DONE, LEFT);
    EXPECT_EQ(text_of(cells), std::string(10, ' '));
    EXPECT_EQ(done_cells(cells, DONE), 5);
    // Wide enough for the part before the blank only.
    cells = progress_bar_cells(150, 300, 10, DONE, LEFT);
    EXPECT_EQ(text_of(cells), "  150/300 ");
}

TEST(ProgressBarCells, LargeCountsDoNotOverflow) {
    auto cells = progress_bar_cells(2000000000, 2100000000, 74, DONE, LEFT);
    EXPECT_NE(text_of(cells).find("2000000000/2100000000 (95%)"), std::string::npos);
    EXPECT_EQ(done_cells(cells, DONE), 95 * 74 / 100);
}

TEST(ProgressCounter, SeparatorsBlankWhenZero) {
    EXPECT_EQ(progress_counter_text(0), std::string(11, ' '));
    EXPECT_EQ(progress_counter_text(7), "          7");
    EXPECT_EQ(progress_counter_text(1234), "      1,234");
    EXPECT_EQ(progress_counter_text(12345678), " 12,345,678");
    EXPECT_EQ(progress_counter_text(1234567890), " 1234567890");  // too wide with separators
}

TEST(ClipLen, TrailingBlanksOnly) {
    EXPECT_EQ(CLIPLEN_(std::string(80, ' ')), 0);
    EXPECT_EQ(CLIPLEN_("  ab  "), 4);
    EXPECT_EQ(CLIPLEN_(""), 0);
    EXPECT_EQ(CLIPLEN_("x"), 1);
}

TEST(InString, PositionsStepsAndStart) {
    std::string memo(188, ' ');
    memo[149] = 'Q';
    EXPECT_EQ(INSTRING_("Q", memo, 1, 1), 150);
    EXPECT_EQ(INSTRING_("Q", memo, 0, 0), 150);   // step 0: length of sought; start 0: 1
    EXPECT_EQ(INSTRING_("q", memo, 1, 1), 0);     // exact case
    EXPECT_EQ(INSTRING_("abc", "xxabcxxabc", 1, 1), 3);
    EXPECT_EQ(INSTRING_("abc", "xxabcxxabc", 1, 4), 8);
    // step of sought's length visits 1, 4, 7: misses "abc" at 3, finds it at 7
    EXPECT_EQ(INSTRING_("abc", "xxabcxabc", 0, 1), 7);
    EXPECT_EQ(INSTRING_("abc  ", "ab", 1, 1), 0);  // longer than the text
    EXPECT_EQ(INSTRING_("  ", "a b c", 0, 1), 0);  // blank sought: nothing, and no endless loop
    std::string big(1000, 'a');
    big += "needle";
    EXPECT_EQ(INSTRING_("needle", big, 1, 1), 1001);
}

TEST(VideoMode, ColourText) { EXPECT_EQ(VIDEOMODE_(), 3); }

}  // namespace
}  // namespace kova
