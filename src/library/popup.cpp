/*
 * Repaints the right and bottom edges of a pop-up's rectangle from a snapshot taken before it
 * opened, so the shadow shows the old text instead of whatever the window has just drawn there.
 */
#include "library/popup.h"

namespace kova {

void popup_shadow(screen::Handler& h, const platform::CellGrid& beneath, const screen::Rect& w) {
    constexpr uint8_t SHADOW = screen::attr(screen::LIGHTGREY, screen::BLACK);
    auto put = [&](int row, int col, bool shaded) {
        if (row < 1 || row > platform::ROWS || col < 1 || col > platform::COLS) return;
        platform::Cell c = beneath[static_cast<std::size_t>((row - 1) * platform::COLS + (col - 1))];
        if (shaded) c.attr = SHADOW;
        h.put_cell(row, col, c);
    };
    // Both edges are inclusive: a window at row 5 with 10 rows ends on row 14.
    const int last_row = w.row + w.rows - 1, last_col = w.col + w.cols - 1;
    for (int col = last_col - 1; col <= last_col; ++col) put(w.row, col, false);   // top right corner
    for (int col = w.col; col <= w.col + 1; ++col) put(last_row, col, false);      // bottom left corner
    for (int row = w.row + 1; row < last_row; ++row)
        for (int col = last_col - 1; col <= last_col; ++col) put(row, col, true);
    for (int col = w.col + 2; col <= last_col; ++col) put(last_row, col, true);
}

}  // namespace kova
