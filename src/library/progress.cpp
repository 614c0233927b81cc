/*
 * Draws progress bars, window shadows and saved rectangles straight into the cells of the current
 * screen handler, and runs the one shared progress window. Shadows and saved rectangles keep
 * copies of the covered cells in tables under a number; handing the number back writes the cells
 * out again and frees the block. Neither notices what was drawn in between, so overlapping ones
 * must be undone in the reverse order of their making. A bar is first computed as a list of cells
 * and then put on the screen.
 */
#include "library/progress.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <new>

#include "records/errors.h"
#include "screen/handler.h"

namespace kova {

using platform::Cell;
using platform::COLS;
using platform::ROWS;

namespace {

Cell get_cell(int row, int col) { return screen::handler().cell(row, col); }
void put_cell(int row, int col, Cell c) { screen::handler().put_cell(row, col, c); }

// Handles name entries of these maps; numbers are never reused within a run
// (wrapping after 2^31 skips 0 and any number still held).
template <class T>
struct HandleTable {
    std::map<LONG, T> blocks;
    LONG next = 1;
    // Skips numbers still held, which matters only after the count has wrapped. The block is taken
    // by reference and moved once its map node exists.
    LONG add(T&& t) {
        while (next <= 0 || blocks.count(next)) next = following(next);
        LONG h = next;
        next = following(next);
        blocks.emplace(h, std::move(t));
        return h;
    }
    // The number after n, back to 1 after the largest (never a signed overflow).
    static LONG following(LONG n) { return n <= 0 || n == INT32_MAX ? 1 : n + 1; }
};

// A rectangle with inclusive bounds; saved holds its cells row by row, the order in which
// save_and_dim fills it and restore reads it.
struct Strip {
    int left = 0, top = 0, right = 0, bottom = 0;
    std::vector<Cell> saved;   // empty: the strip was not drawn
};
// Both strips live and die under one handle. Either may be undrawn, for example when the window
// touches that edge of the screen.
struct ShadowBlock {
    Strip bottom, right;
};
HandleTable<ShadowBlock>& shadows() {
    static HandleTable<ShadowBlock> t;
    return t;
}

// The rectangle itself is not stored, so the caller must pass the same one to PUTTEXT__ again.
struct SavedText {
    std::vector<Cell> cells;
};
HandleTable<SavedText>& saved_texts() {
    static HandleTable<SavedText> t;
    return t;
}

// Row 0 is the off state and also the starting one, so nothing is drawn until PROGRESSPOS_ has
// been called.
struct ModulePos {
    int row = 0, column = 0, width = 0, done = 0, remaining = 0;
} module_pos;

// Box-drawing characters lie above 127 in the DOS code page, but so do accented letters and
// blocks: they count as frame here too.
bool is_frame(Cell c) { return c.ch > 127; }

// The shadow attribute of one cell: its foreground on black, dimmed.
BYTE shadow_attr(Cell c, int video_mode) {
    // Keeping the low four bits drops the background. Bright text then loses its bright bit, and
    // normal text turns dark grey: 0x1F gives 15 and then 7, while 0x17 gives 7 and then 8.
    int fg = c.attr & 0x0F;
    if (fg >= 8) {
        fg -= 8;
    } else if (video_mode == 2 || video_mode == 7) {
        // monochrome: no dark grey to fall back on
    } else if (fg == 0 && (c.ch == 223 || c.ch == 220)) {
        // black half blocks draw the window's own edge: they stay black
    } else {
        fg = 8;
    }
    return static_cast<BYTE>(fg);
}

void save_and_dim(Strip& s) {
    int mode = VIDEOMODE_();
    s.saved.clear();
    for (int r = s.top; r <= s.bottom; ++r)
        for (int c = s.left; c <= s.right; ++c) s.saved.push_back(get_cell(r, c));
    // The second pass works from the copy and walks it in the same order, so index i always meets
    // the cell it was saved from.
    std::size_t i = 0;
    for (int r = s.top; r <= s.bottom; ++r)
        for (int c = s.left; c <= s.right; ++c) {
            Cell cell = s.saved[i++];
            cell.attr = shadow_attr(cell, mode);
            put_cell(r, c, cell);
        }
}

void restore(const Strip& s) {
    // A strip that was never set has bounds 0 to 0, which the loops would still visit once,
    // reading a cell that does not exist.
    if (s.saved.empty()) return;
    std::size_t i = 0;
    for (int r = s.top; r <= s.bottom; ++r)
        for (int c = s.left; c <= s.right; ++c) put_cell(r, c, s.saved[i++]);
}

// The rectangle clipped to the screen; false when nothing of it is left.
bool clip(int& row, int& col, int& height, int& width) {
    // The far edges must be worked out before row and col move. Row 0 with height 3 ends on row 2
    // and becomes row 1 with height 2; computed afterwards it would wrongly reach row 3.
    int r2 = row + height - 1, c2 = col + width - 1;
    row = std::max(row, 1);
    col = std::max(col, 1);
    r2 = std::min(r2, ROWS);
    c2 = std::min(c2, COLS);
    height = r2 - row + 1;
    width = c2 - col + 1;
    return height > 0 && width > 0;
}

// The result has exactly n characters, cut or filled with blanks, so a short text covers all of a
// longer one before it.
std::string pad_to(std::string_view s, std::size_t n) {
    std::string r(s.substr(0, std::min(s.size(), n)));
    r.resize(n, ' ');
    return r;
}

}  // namespace

// ---- Progress bar -------------------------------------------------------------------

std::vector<Cell> progress_bar_cells(LONG count, LONG total, int width, BYTE done_attr,
                                     BYTE remaining_attr) {
    // The order matters: negatives become 0 first, then total is raised to count, so the
    // percentage cannot pass 100. A count of 5 with a total of 3 is shown as 5/5 (100%).
    if (count < 0) count = 0;
    if (total < 0) total = 0;
    if (total < count) total = count;
    if (width <= 0) return {};
    // A total of 0 (then count is 0 as well) shows 0 percent.
    int pct = total == 0 ? 0 : static_cast<int>(int64_t{count} * 100 / total);
    if (pct >= 100 && count < total) pct = 99;

    char buf[64];
    std::snprintf(buf, sizeof buf, "%ld/%ld (%d%%)", static_cast<long>(count),
                  static_cast<long>(total), pct);
    std::string label = buf;
    // Drops the label's last part while it is too wide: "50/200 (25%)" needs 12 cells, so a bar of
    // 8 shows "50/200". When even the counts do not fit, the bar has no label.
    while (static_cast<int>(label.size()) > width) {
        auto blank = label.rfind(' ');
        label = blank == std::string::npos ? std::string() : label.substr(0, blank);
    }
    std::string text(width, ' ');
    int spare = width - static_cast<int>(label.size());
    int left = (spare + 1) / 2;   // the odd spare cell goes to the left
    text.replace(left, label.size(), label);

    // The length follows the whole percentage, not the raw count: 25% of 74 cells is 18.5, cut to
    // 18. The product is taken in 64 bits.
    int filled = static_cast<int>(int64_t{pct} * width / 100);
    if (filled >= width && count < total) filled = width - 1;
    std::vector<Cell> cells(width);
    // The label lies across both colours, so its characters change colour as the filled part
    // passes under them.
    for (int i = 0; i < width; ++i)
        cells[i] = Cell{static_cast<uint8_t>(text[i]), i < filled ? done_attr : remaining_attr};
    return cells;
}

void PROGRESSBAR_(LONG count, LONG total, SHORT row, SHORT column, SHORT width,
                  SHORT done_colour, SHORT remaining_colour) {
    int r = std::clamp<int>(row, 1, ROWS);
    int c = std::clamp<int>(column, 1, COLS);
    // Cuts the bar at the right edge of the screen: column 70 with width 20 leaves 11 cells of 80.
    // A width of 0 or less yields no cells and draws nothing.
    int w = std::min<int>(width, COLS + 1 - c);
    auto cells = progress_bar_cells(count, total, w, static_cast<BYTE>(done_colour),
                                    static_cast<BYTE>(remaining_colour));
    for (int i = 0; i < static_cast<int>(cells.size()); ++i) put_cell(r, c + i, cells[i]);
    screen::handler().present_progress();   // the work goes on: shown at a steady rate
}

void progress_step(LONG& count, LONG total) {
    // Stops at the largest value instead of overflowing.
    if (count < INT32_MAX) ++count;
    // Row 23 lies between the progress window's two half-block lines, which are its rows 3 and 5
    // and so screen rows 22 and 24. Nothing here checks that the window is open. The colours
    // combine as background * 16 + foreground, for example 4 * 16 + 15 = 79.
    PROGRESSBAR_(count, total, 23, 4, 74, PROGRESS_DONE_BG * 16 + PROGRESS_DONE_FG,
                 PROGRESS_LEFT_BG * 16 + PROGRESS_LEFT_FG);
}

void PROGRESSPOS_(SHORT row, SHORT column, SHORT width, SHORT done_colour,
                  SHORT remaining_colour) {
    // Values are stored unchecked; PROGRESSBAR_ limits them when drawing. A negative row therefore
    // counts as switched on and is drawn on row 1.
    module_pos = ModulePos{row, column, width, done_colour, remaining_colour};
}

bool progress_module_on() { return module_pos.row != 0; }

void progress_module_draw(LONG count, LONG total) {
    if (!progress_module_on()) return;
    PROGRESSBAR_(count, total, static_cast<SHORT>(module_pos.row), static_cast<SHORT>(module_pos.column),
                 static_cast<SHORT>(module_pos.width), static_cast<SHORT>(module_pos.done),
                 static_cast<SHORT>(module_pos.remaining));
}

// ---- Shadows ---------------------------------------------------------------------------

void SHADOWON__(SHORT row, SHORT column, SHORT height, SHORT width, LONG& handle) {
    int r = row, c = column, h = height, w = width;
    if (!clip(r, c, h, w)) return;
    const int bottom_row = r + h - 1, right_col = c + w - 1;

    int bottom = 0, right = 0;
    // The rectangle may be larger than the window really drawn, so the frame is looked up on the
    // screen. The first probe is the middle of the right edge, followed down to the lowest frame
    // cell; failing that, the middle of the bottom edge is followed to the right.
    int mid_row = std::min(r + h / 2, bottom_row);
    int mid_col = std::min(c + w / 2, right_col);
    if (is_frame(get_cell(mid_row, right_col))) {
        right = right_col;
        bottom = mid_row;
        while (bottom < bottom_row && is_frame(get_cell(bottom + 1, right_col))) ++bottom;
    } else if (is_frame(get_cell(bottom_row, mid_col))) {
        bottom = bottom_row;
        right = mid_col;
        while (right < right_col && is_frame(get_cell(bottom_row, right + 1))) ++right;
    } else {
        return;   // no frame to follow: no shadow
    }

    ShadowBlock block;
    if (bottom < ROWS) {
        // The strip starts one column right of the frame's first cell on its bottom row. A frame
        // over columns 10 to 40 ending on row 12 gets row 13, columns 11 to 41. The corner cell
        // belongs to this strip alone, so no cell is saved twice.
        int leftmost = right;
        for (int x = c; x <= right; ++x)
            if (is_frame(get_cell(bottom, x))) { leftmost = x; break; }
        Strip& s = block.bottom;
        s.top = s.bottom = bottom + 1;
        s.left = std::min(leftmost + 1, COLS);
        s.right = right == COLS ? COLS : right + 1;
    }
    if (right < COLS) {
        // In the same way the right strip starts one row below the frame's top cell in that column
        // and ends level with the frame's bottom.
        int topmost = bottom;
        for (int y = r; y <= bottom; ++y)
            if (is_frame(get_cell(y, right))) { topmost = y; break; }
        Strip& s = block.right;
        s.left = s.right = right + 1;
        s.top = topmost + 1;
        s.bottom = bottom;
    }
    // A frame only one row high leaves the right strip with its top below its bottom, so there is
    // nothing to draw on that side.
    bool draw_bottom = bottom < ROWS && block.bottom.left <= block.bottom.right;
    bool draw_right = right < COLS && block.right.top <= block.right.bottom;
    if (!draw_bottom && !draw_right) return;
    try {
        if (draw_bottom) save_and_dim(block.bottom);
        if (draw_right) save_and_dim(block.right);
        // A number already in handle is overwritten, not released: call SHADOWOFF_ first, as
        // ShadowHold::on does, or the old shadow can no longer be removed.
        handle = shadows().add(std::move(block));
    } catch (const std::bad_alloc&) {
        // No memory for the block: put back what was dimmed, keep no shadow.
        restore(block.right);
        restore(block.bottom);
    }
}

void SHADOWOFF_(LONG& handle) {
    if (handle == 0) return;
    auto& t = shadows();
    auto it = t.blocks.find(handle);
    if (it != t.blocks.end()) {
        restore(it->second.right);
        restore(it->second.bottom);
        t.blocks.erase(it);
    }
    // Cleared even when the number was unknown, so a second call does nothing.
    handle = 0;
}

void SHADOWON_(int row, int column, int height, int width, LONG& handle) {
    // The setting is asked only when a shadow is made; one drawn before it was switched off is
    // still removed by SHADOWOFF_.
    if (!SHADOWS_ON) return;
    SHADOWON__(static_cast<SHORT>(row), static_cast<SHORT>(column), static_cast<SHORT>(height),
               static_cast<SHORT>(width), handle);
}

void SHADOWON_(const screen::Rect& window, LONG& handle) {
    SHADOWON_(window.row, window.col, window.rows, window.cols, handle);
}

void ShadowHold::on(int row, int column, int height, int width) {
    // The old shadow must go first: its handle would be lost, and its dimmed cells would be saved
    // as the background of the new one. If no new shadow is drawn, the handle stays 0.
    off();
    SHADOWON_(row, column, height, width, handle_);
}

int shadows_held() { return static_cast<int>(shadows().blocks.size()); }
int saved_texts_held() { return static_cast<int>(saved_texts().blocks.size()); }

// ---- Saved rectangles ------------------------------------------------------------------------

void GETTEXT__(LONG& handle, SHORT row, SHORT column, SHORT height, SHORT width) {
    int r = row, c = column, h = height, w = width;
    SavedText t;
    try {
        // A rectangle wholly off the screen still gets a handle, with no cells; PUTTEXT__ then
        // writes nothing and just frees it.
        if (clip(r, c, h, w)) {
            t.cells.reserve(static_cast<std::size_t>(h) * w);
            for (int y = r; y < r + h; ++y)
                for (int x = c; x < c + w; ++x) t.cells.push_back(get_cell(y, x));
        }
        handle = saved_texts().add(std::move(t));
    } catch (const std::bad_alloc&) {
        set_error(err::INSUFFICIENT_MEMORY, "no memory to save a screen rectangle");
    }
}

void PUTTEXT__(LONG& handle, SHORT row, SHORT column, SHORT height, SHORT width) {
    if (handle == 0) return;
    auto& tab = saved_texts();
    auto it = tab.blocks.find(handle);
    if (it != tab.blocks.end()) {
        int r = row, c = column, h = height, w = width;
        const auto& cells = it->second.cells;
        // Clipping is repeated as in GETTEXT__, but only the number of cells is compared. 5 by 10
        // saved and 10 by 5 given back would both be 50 and pass, with the text scrambled.
        if (clip(r, c, h, w) && cells.size() == static_cast<std::size_t>(h) * w) {
            std::size_t i = 0;
            for (int y = r; y < r + h; ++y)
                for (int x = c; x < c + w; ++x) put_cell(y, x, cells[i++]);
        }
        // The block goes even when the size did not match. It must go after the loop, because
        // cells refers into it.
        tab.blocks.erase(it);
    }
    handle = 0;
}

// ---- Strings and the video mode -----------------------------------------------------------------

LONG CLIPLEN_(std::string_view text) {
    // Only the space counts as blank; tabs and zero bytes are kept.
    std::size_t n = text.size();
    while (n > 0 && text[n - 1] == ' ') --n;
    return static_cast<LONG>(n);
}

LONG INSTRING_(std::string_view sought, std::string_view text, SHORT step, LONG start) {
    sought = sought.substr(0, CLIPLEN_(sought));
    text = text.substr(0, CLIPLEN_(text));
    // A blank sought would match everywhere and, with step 0, never advance.
    if (sought.empty()) return 0;
    // By default the text is treated as a table of entries as long as sought: "MAR" in "JANFEBMAR"
    // is compared at 1, 4 and 7 and gives 7, while "NFE" is not found. 64-bit positions keep pos +
    // st from overflowing near the largest start.
    int64_t st = step <= 0 ? static_cast<int64_t>(sought.size()) : step;
    int64_t pos = start <= 0 ? 1 : start;
    const int64_t len = static_cast<int64_t>(text.size());
    for (; pos <= len; pos += st) {
        // Too few characters remain here, and later positions have fewer still.
        if (pos - 1 + static_cast<int64_t>(sought.size()) > len) break;
        if (text.compare(static_cast<std::size_t>(pos - 1), sought.size(), sought) == 0)
            return static_cast<LONG>(pos);
    }
    return 0;
}

SHORT VIDEOMODE_() {
    static const SHORT mode = 3;   // 80x25 colour text: the only mode the program runs in
    return mode;
}

// ---- The progress window ---------------------------------------------------------------------------

std::string progress_counter_text(LONG value) {
    if (value == 0) return std::string(11, ' ');
    // Widened before negating, because the smallest 32-bit value has no positive counterpart.
    std::string digits = std::to_string(value < 0 ? -int64_t{value} : int64_t{value});
    std::string out;
    int n = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        // Digits are placed from the right, with a comma after every three: 1234567 becomes
        // "1,234,567" with two blanks in front.
        if (n > 0 && n % 3 == 0) out.insert(out.begin(), ',');
        out.insert(out.begin(), *it);
        ++n;
    }
    if (value < 0) out.insert(out.begin(), '-');
    // 2147483647 would take 13 places with commas, so it is shown as plain digits after one blank.
    if (out.size() > 11) out = (value < 0 ? "-" : "") + digits;  // too wide with separators
    if (out.size() > 11) out = out.substr(out.size() - 11);
    return std::string(11 - out.size(), ' ') + out;
}

namespace {

// The window's definition and its three texts, kept on the heap for the
// whole run: no destructor touches the screen after the handler has gone.
struct ProgressState {
    screen::ScreenText title, counter, unit;
    screen::ScreenDef def;
    // The open window and the handler it was opened on. A window left open
    // when its handler went away is dropped without touching it.
    std::unique_ptr<screen::Window> win;
    screen::Handler* owner = nullptr;
    // More than a query: it also drops a window whose handler has gone, so the callers below ask
    // it before they use win.
    bool open() {
        if (win && !(screen::has_handler() && &screen::handler() == owner)) {
            (void)win.release();   // its handler is gone: never touch it again
            owner = nullptr;
        }
        return win && win->is_open();
    }
    ProgressState() {
        constexpr screen::Attr FRAME = 0x70, TEXT = 0x71;   // black / blue on light grey
        def.colour = FRAME;
        def.rows = 6;
        def.cols = 80;
        def.row = 20;
        def.col = 1;
        def.elements.push_back(screen::frame(1, 1, 6, 80, screen::SINGLE_FRAME));
        // The 74 cells from column 4 match the bar drawn by progress_step; change them together.
        def.elements.push_back(screen::text(3, 4, std::string(74, '\xDC')));
        def.elements.push_back(screen::text(5, 4, std::string(74, '\xDF')));
        // The widths 57, 11 and 7 must agree with pad_to and progress_counter_text. The fields
        // cover columns 3 to 59, 61 to 71 and 72 to 78, inside the frame.
        def.elements.push_back(screen::screen_string(2, 3, 57, title, TEXT));
        def.elements.push_back(screen::screen_string(2, 61, 11, counter, TEXT));
        def.elements.push_back(screen::screen_string(2, 72, 7, unit, TEXT));
    }
};
ProgressState& progress_state() {
    static auto* s = new ProgressState;
    return *s;
}

}  // namespace

ProgressWindow PROGRESS_WINDOW;

void ProgressWindow::open() {
    auto& s = progress_state();
    // An open window is left as it is, so repeated calls do not stack windows.
    if (s.open()) return;
    auto& h = screen::handler();
    s.win = std::make_unique<screen::Window>(h.open(s.def));
    s.owner = &h;
}

void ProgressWindow::close() {
    auto& s = progress_state();
    if (s.open()) s.win->close();
    s.win.reset();
    s.owner = nullptr;
}

bool ProgressWindow::is_open() const { return progress_state().open(); }

void ProgressWindow::set_title(std::string_view title) { progress_state().title = pad_to(title, 57); }
void ProgressWindow::set_counter(LONG value) { progress_state().counter = progress_counter_text(value); }
void ProgressWindow::set_unit(std::string_view unit) { progress_state().unit = pad_to(unit, 7); }

ProgressWindowOpen::ProgressWindowOpen(std::string_view title, std::string_view unit) {
    // The counter is not touched and keeps its last value; a caller that wants it blank calls
    // set_counter(0).
    PROGRESS_WINDOW.open();
    PROGRESS_WINDOW.set_title(title);
    PROGRESS_WINDOW.set_unit(unit);
}

// There is only one window, so guards do not nest: the end of an inner one closes it for the outer
// one too.
ProgressWindowOpen::~ProgressWindowOpen() { PROGRESS_WINDOW.close(); }

}  // namespace kova
