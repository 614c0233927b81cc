// The cell buffer: the 80x25 screen as the program sees it, one CP437
// character and one attribute byte per cell, exactly like PC text memory
// (reading a screen string reads these cells), the cursor, and the colour of
// output. The terminal is sent what changed only when present() is called;
// the keyboard calls it just before every wait for a key.
//
// Coordinates are screen rows and columns from 1. Every operation works on
// the part of its rectangle that lies on the screen: cells off the screen
// are neither read (a saved rectangle keeps only its on-screen part) nor
// written, so a rectangle far past the edges costs at most the screen.
// Output uses the colour of set_colour(); with none set the cells keep the
// colour already on the screen. Output never moves the cursor.
#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal.h"
#include "screen/colour.h"
#include "screen/format.h"

namespace kova::screen {

using platform::Cell;
using platform::CellGrid;
using platform::CursorShape;
using platform::CursorState;

// How often long work shows its progress: often enough to look live, seldom
// enough that drawing and output cost nothing beside the work.
constexpr int PROGRESS_PRESENT_MS = 80;

constexpr int ROWS = platform::ROWS;
constexpr int COLS = platform::COLS;

struct Rect {
    int row = 1, col = 1, rows = 0, cols = 0;
    bool operator==(const Rect&) const = default;
};

// A saved rectangle of cells (GETTEXT__ / PUTTEXT__).
struct SavedText {
    Rect rect;
    std::vector<Cell> cells;   // row-major, rect.rows * rect.cols
};

// The part of a rectangle that lies on the screen; rows and cols 0 when
// none does. Loops over it cost at most the screen, whatever was asked.
inline Rect screen_part(int row, int col, int rows, int cols) {
    const int r0 = std::max(row, 1), c0 = std::max(col, 1);
    const auto r1 = std::min<int64_t>(int64_t{row} + std::max(rows, 0) - 1, ROWS);
    const auto c1 = std::min<int64_t>(int64_t{col} + std::max(cols, 0) - 1, COLS);
    if (r1 < r0 || c1 < c0) return {std::clamp(row, 1, ROWS), std::clamp(col, 1, COLS), 0, 0};
    return {r0, c0, static_cast<int>(r1 - r0 + 1), static_cast<int>(c1 - c0 + 1)};
}
inline Rect screen_part(const Rect& r) { return screen_part(r.row, r.col, r.rows, r.cols); }

class CellBuffer {
public:
    explicit CellBuffer(platform::Terminal& term);
    CellBuffer(const CellBuffer&) = delete;
    CellBuffer& operator=(const CellBuffer&) = delete;

    platform::Terminal& terminal() { return term_; }

    // ---- Output in the output colour
    void show(int row, int col, std::string_view text);
    void show(int row, int col, double value, const Format& f);
    void show(int row, int col, const Var& v, const Format& f);
    void set_colour(int fg, int bg);
    void set_colour(Attr a);
    void reset_colour();                     // back to the default (none)
    std::optional<Attr> colour() const { return colour_; }
    void blank_area(int row, int col, int rows, int cols);
    void colour_area(int row, int col, int rows, int cols, std::optional<Attr> a = std::nullopt);
    // Scrolls the rectangle by n lines (n > 0 up, n < 0 down); the vacated
    // lines are blanked keeping their colours. Full-width areas are reported
    // to the terminal as a scroll.
    void scroll_area(int row, int col, int rows, int cols, int n);

    // ---- The cells themselves (characters and attributes as given)
    const CellGrid& cells() const { return grid_; }
    Cell cell(int row, int col) const;       // a blank default cell off the screen
    void put_cell(int row, int col, Cell c);
    void write(int row, int col, std::string_view text, Attr a);   // clipped at column 80
    SavedText save_text(int row, int col, int rows, int cols) const;
    void restore_text(const SavedText& t);
    std::string row_text(int row) const;     // 80 CP437 bytes

    // ---- The cursor and the terminal
    CursorState cursor() const { return cursor_; }
    void set_cursor(int row, int col);       // kept on the screen
    void set_cursor_shape(CursorShape s);
    void beep();
    void present();                          // bring the terminal up to date now
    // Long work (a bulk tag run, a search, a count, a report) calls this as
    // often as it likes, once per record say: the terminal is brought up to
    // date only when PROGRESS_PRESENT_MS have passed since it last was (by
    // the terminal's clock), so what the work shows reaches the screen at a
    // steady rate while it runs, and the output stays small whatever the
    // number of records. progress_due() tells whether the next call presents
    // (work that draws its progress only then saves the drawing).
    void present_progress();
    bool progress_due() const;

protected:
    // Cursor position and shape as they were (what a window that hid the
    // cursor puts back).
    void restore_cursor(const CursorState& c) { cursor_ = c; }

private:
    platform::Terminal& term_;
    CellGrid grid_{};
    CursorState cursor_{};
    std::optional<Attr> colour_;
    int64_t presented_ms_ = 0;   // the terminal's clock at the last present
};

}  // namespace kova::screen
