/*
 * Keeps the screen in memory as a grid of cells, each a character and an attribute. Drawing calls
 * change the grid and skip what falls off the screen; show() and the area calls use the current
 * colour when one is set. present() then hands the grid and the cursor to the terminal. Only the
 * bell and the notice of a full-width scroll go to the terminal outside present().
 */
#include "screen/cells.h"

#include <cstdlib>
#include <cstring>

namespace kova::screen {

namespace {
// Cells lie row after row and positions count from 1, so row 2, column 1 is index COLS. Valid only
// for a position on the screen.
inline std::size_t idx(int row, int col) { return static_cast<std::size_t>((row - 1) * COLS + (col - 1)); }
inline bool on_screen(int row, int col) { return row >= 1 && row <= ROWS && col >= 1 && col <= COLS; }
}  // namespace

CellBuffer::CellBuffer(platform::Terminal& term) : term_(term) { grid_.fill(Cell{' ', DEFAULT_ATTR}); }

Cell CellBuffer::cell(int row, int col) const {
    if (!on_screen(row, col)) return {};
    return grid_[idx(row, col)];
}

void CellBuffer::put_cell(int row, int col, Cell c) {
    if (on_screen(row, col)) grid_[idx(row, col)] = c;
}

void CellBuffer::write(int row, int col, std::string_view text, Attr a) {
    for (std::size_t i = 0; i < text.size(); ++i) put_cell(row, col + static_cast<int>(i), Cell{static_cast<uint8_t>(text[i]), a});
}

void CellBuffer::show(int row, int col, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        int c = col + static_cast<int>(i);
        if (!on_screen(row, c)) continue;
        Cell& cell = grid_[idx(row, c)];
        cell.ch = static_cast<uint8_t>(text[i]);
        // With no colour set the cell keeps its attribute, so the text takes on the colours
        // already there.
        if (colour_) cell.attr = *colour_;
    }
}

void CellBuffer::show(int row, int col, double value, const Format& f) {
    double v = value;
    show(row, col, Var(&v), f);
}

void CellBuffer::show(int row, int col, const Var& v, const Format& f) {
    show(row, col, f.none() ? v.text() : format_value(v, f));
}

// Bit 0x10 of fg becomes a flag of its own: 0x1E gives colour 14 with the flag set.
void CellBuffer::set_colour(int fg, int bg) { colour_ = attr(fg & 0x0F, bg & 0x07, (fg & 0x10) != 0); }
void CellBuffer::set_colour(Attr a) { colour_ = a; }
void CellBuffer::reset_colour() { colour_.reset(); }

void CellBuffer::blank_area(int row, int col, int rows, int cols) {
    const Rect part = screen_part(row, col, rows, cols);
    for (int r = part.row; r < part.row + part.rows; ++r)
        for (int c = part.col; c < part.col + part.cols; ++c) {
            Cell& cell = grid_[idx(r, c)];
            cell.ch = ' ';
            if (colour_) cell.attr = *colour_;
        }
}

void CellBuffer::colour_area(int row, int col, int rows, int cols, std::optional<Attr> a) {
    // An attribute given by the caller wins over the current colour; with neither, nothing
    // changes.
    std::optional<Attr> use = a ? a : colour_;
    if (!use) return;
    const Rect part = screen_part(row, col, rows, cols);
    for (int r = part.row; r < part.row + part.rows; ++r)
        for (int c = part.col; c < part.col + part.cols; ++c) grid_[idx(r, c)].attr = *use;
}

void CellBuffer::scroll_area(int row, int col, int rows, int cols, int n) {
    const Rect part = screen_part(row, col, rows, cols);
    if (part.rows == 0 || part.cols == 0 || n == 0) return;
    const int r0 = part.row, r1 = part.row + part.rows - 1;
    const int c0 = part.col, c1 = part.col + part.cols - 1;
    int h = r1 - r0 + 1, w = c1 - c0 + 1;
    // Widening to 64 bits first keeps the absolute value of the smallest int from overflowing. A
    // shift beyond the height is cut to the height, which blanks the whole area.
    int k = static_cast<int>(std::min<int64_t>(std::abs(int64_t{n}), h));
    auto copy_row = [&](int to, int from) {
        std::memmove(&grid_[idx(to, c0)], &grid_[idx(from, c0)], sizeof(Cell) * static_cast<std::size_t>(w));
    };
    auto blank_row = [&](int r) {
        for (int c = c0; c <= c1; ++c) {
            Cell& cell = grid_[idx(r, c)];
            cell.ch = ' ';
            if (colour_) cell.attr = *colour_;
        }
    };
    if (n > 0) {
        // Copying from the top reads each row before it is overwritten. For rows 5 to 10 and n =
        // 2, row 7 goes to 5 and so on until 10 goes to 8, then 9 and 10 are blanked.
        for (int r = r0; r + k <= r1; ++r) copy_row(r, r + k);
        for (int r = r1 - k + 1; r <= r1; ++r) blank_row(r);
    } else {
        // Moving down starts at the bottom for the same reason.
        for (int r = r1; r - k >= r0; --r) copy_row(r, r - k);
        for (int r = r0; r < r0 + k; ++r) blank_row(r);
    }
    // The terminal is told only when whole screen rows moved and some of them survive the shift.
    if (c0 == 1 && c1 == COLS && k < h) term_.scrolled(r0, r1, n > 0 ? k : -k);
}

SavedText CellBuffer::save_text(int row, int col, int rows, int cols) const {
    // Only the part on the screen: nothing else can be restored, and a
    // rectangle far off the edges costs nothing.
    SavedText t;
    t.rect = screen_part(row, col, rows, cols);
    row = t.rect.row;
    col = t.rect.col;
    t.cells.reserve(static_cast<std::size_t>(t.rect.rows * t.rect.cols));
    for (int r = row; r < row + t.rect.rows; ++r)
        for (int c = col; c < col + t.rect.cols; ++c) t.cells.push_back(cell(r, c));
    return t;
}

void CellBuffer::restore_text(const SavedText& t) {
    std::size_t i = 0;
    // Walks the positions in the order save_text() stored them, row by row, so i stays in step
    // with the cells.
    for (int r = t.rect.row; r < t.rect.row + t.rect.rows; ++r)
        for (int c = t.rect.col; c < t.rect.col + t.rect.cols; ++c, ++i)
            if (i < t.cells.size()) put_cell(r, c, t.cells[i]);
}

std::string CellBuffer::row_text(int row) const {
    std::string s;
    for (int c = 1; c <= COLS; ++c) s.push_back(static_cast<char>(cell(row, c).ch));
    return s;
}

void CellBuffer::set_cursor(int row, int col) {
    cursor_.row = std::clamp(row, 1, ROWS);
    cursor_.col = std::clamp(col, 1, COLS);
}
void CellBuffer::set_cursor_shape(CursorShape s) { cursor_.shape = s; }
void CellBuffer::beep() { term_.bell(); }
void CellBuffer::present() {
    term_.present(grid_, cursor_);
    // The time is taken after the terminal call, so the progress interval runs from the end of the
    // last present().
    presented_ms_ = term_.now_ms();
}

bool CellBuffer::progress_due() const { return term_.now_ms() - presented_ms_ >= PROGRESS_PRESENT_MS; }

void CellBuffer::present_progress() {
    if (progress_due()) present();
}

}  // namespace kova::screen
