#include "platform/renderer.h"

#include <algorithm>
#include <charconv>

#include "platform/cp437.h"

namespace kova::platform {
namespace {

// PC colour number (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 grey) to the ANSI colour number (red 1, green 2, blue 4).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Perceived brightness of the 16 PC colours (Rec. 601 luma of the VGA
// palette), for the monochrome rule.
constexpr int kLuma[16] = {0, 19, 100, 119, 51, 70, 101, 170,
                           85, 104, 185, 204, 136, 155, 236, 255};

void append_int(std::string& out, int v) {
    char buf[12];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace

Pen pen_for(uint8_t attr, ColorMode mode) {
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    Pen p;
    p.blink = (attr & 0x80) != 0;
    switch (mode) {
    case ColorMode::sixteen:
        p.fg = int8_t(fg < 8 ? 30 + kAnsi[fg] : 90 + kAnsi[fg - 8]);
        p.bg = int8_t(40 + kAnsi[bg]);
        break;
    case ColorMode::eight:
        p.fg = int8_t(30 + kAnsi[fg & 7]);
        p.bg = int8_t(40 + kAnsi[bg]);
        p.bold = fg >= 8;
        break;
    case ColorMode::mono:
        // A grey background is reversed whatever the text: the submenus'
        // yellow on grey would otherwise be bold like their white-on-blue bar.
        p.reverse = bg == 7 || kLuma[bg] > kLuma[fg];
        p.bold = fg >= 8 && !p.reverse;
        break;
    }
    return p;
}

void append_sgr(const Pen& from, const Pen& to, std::string& out) {
    if (from == to) return;
    out += "\x1b[";
    size_t start = out.size();
    auto param = [&](int v) {
        if (out.size() != start) out += ';';
        append_int(out, v);
    };
    if (from.bold != to.bold) param(to.bold ? 1 : 22);
    if (from.blink != to.blink) param(to.blink ? 5 : 25);
    if (from.reverse != to.reverse) param(to.reverse ? 7 : 27);
    if (from.fg != to.fg) param(to.fg);
    if (from.bg != to.bg) param(to.bg);
    out += 'm';
}

Renderer::Renderer(RendererOptions options) : options_(std::move(options)) { invalidate(); }

void Renderer::invalidate() {
    shown_.fill(kUnknown);
    cleared_ = false;
    row_ = col_ = 0;
    shape_ = -1;
    scrolls_.clear();
}

void Renderer::scrolled(int top, int bottom, int n) {
    if (!cleared_) return;   // a full redraw is coming anyway
    if (top < 1 || bottom > ROWS || top >= bottom || n == 0) return;
    int height = bottom - top + 1;
    if (n >= height || -n >= height) return;   // nothing survives: just redraw
    scrolls_.push_back({top, bottom, n});
}

void Renderer::set_pen(const Pen& p, std::string& out) {
    append_sgr(pen_, p, out);
    pen_ = p;
}

void Renderer::apply_scroll(const Scroll& s, std::string& out) {
    // The scroll region takes the full terminal width; columns beyond 80 are
    // always blank, so scrolling them changes nothing visible. New lines are
    // filled with the current background (back colour erase), so they are
    // marked unknown and drawn by the diff below.
    out += "\x1b[";
    append_int(out, s.top);
    out += ';';
    append_int(out, s.bottom);
    out += 'r';
    int count = s.n > 0 ? s.n : -s.n;
    if (options_.scroll_by_count) {
        out += "\x1b[";
        if (count > 1) append_int(out, count);
        out += s.n > 0 ? 'S' : 'T';
    } else {
        // IND at the bottom margin scrolls up, RI at the top margin down.
        out += "\x1b[";
        append_int(out, s.n > 0 ? s.bottom : s.top);
        out += 'H';
        for (int i = 0; i < count; ++i) out += s.n > 0 ? "\x1b" "D" : "\x1b" "M";
    }
    out += "\x1b[r";   // whole screen again; the cursor goes home
    row_ = col_ = 1;

    auto at = [](int row) { return (row - 1) * COLS; };
    if (s.n > 0) {
        for (int r = s.top; r <= s.bottom - count; ++r)
            std::copy_n(&shown_[at(r + count)], COLS, &shown_[at(r)]);
        for (int r = s.bottom - count + 1; r <= s.bottom; ++r)
            std::fill_n(&shown_[at(r)], COLS, kUnknown);
    } else {
        for (int r = s.bottom; r >= s.top + count; --r)
            std::copy_n(&shown_[at(r - count)], COLS, &shown_[at(r)]);
        for (int r = s.top; r < s.top + count; ++r) std::fill_n(&shown_[at(r)], COLS, kUnknown);
    }
}

void Renderer::move_to(int row, int col, const CellGrid& grid, std::string& out) {
    if (row_ == row && col_ == col) return;
    if (row_ == row && col_ > 0 && col_ < col && col_ <= COLS && col - col_ <= 3) {
        // Over a short gap it is cheaper to repeat the cells already shown,
        // when they are plain one-byte glyphs in the current pen.
        bool cheap = true;
        for (int c = col_; c < col && cheap; ++c) {
            const Cell& cell = grid[(row - 1) * COLS + (c - 1)];
            cheap = cell.ch >= 32 && cell.ch < 127 &&
                    pen_for(cell.attr, options_.colors) == pen_ &&
                    shown_[(row - 1) * COLS + (c - 1)] == uint32_t(cell.ch | cell.attr << 8) &&
                    !(options_.colors == ColorMode::mono && (cell.attr & 0x0F) == ((cell.attr >> 4) & 7));
        }
        if (cheap) {
            for (int c = col_; c < col; ++c) out += char(grid[(row - 1) * COLS + (c - 1)].ch);
            col_ = col;
            return;
        }
    }
    if (row_ == row && col_ > 0 && col_ <= COLS) {
        int d = col - col_;
        if (col == 1) {
            out += '\r';
        } else {
            out += "\x1b[";
            if (d > 1 || d < -1) append_int(out, d > 0 ? d : -d);
            out += d > 0 ? 'C' : 'D';
        }
    } else if (row_ > 0 && col == 1 && row == row_ + 1) {
        out += "\r\n";   // output processing is off: LF only moves down
    } else if (row_ > 0 && col_ > 0 && col_ <= COLS && col == col_ && row == row_ + 1) {
        out += "\x1b[B";
    } else {
        out += "\x1b[";
        if (row != 1 || col != 1) {
            append_int(out, row);
            if (col != 1) {
                out += ';';
                append_int(out, col);
            }
        }
        out += 'H';
    }
    row_ = row;
    col_ = col;
}

void Renderer::render(const CellGrid& grid, const CursorState& cursor_in, std::string& out) {
    CursorState cursor = cursor_in;
    cursor.row = std::clamp(cursor.row, 1, ROWS);
    cursor.col = std::clamp(cursor.col, 1, COLS);
    if (!cleared_) {
        out += "\x1b[0m\x1b[r\x1b[H\x1b[2J";
        pen_ = Pen{};
        row_ = col_ = 1;
        cleared_ = true;
        scrolls_.clear();
    }
    for (const auto& s : scrolls_) apply_scroll(s, out);
    scrolls_.clear();

    const bool mono = options_.colors == ColorMode::mono;
    for (int r = 1; r <= ROWS; ++r) {
        const int base = (r - 1) * COLS;
        for (int c = 1; c <= COLS; ++c) {
            const Cell& cell = grid[base + c - 1];
            const uint32_t v = uint32_t(cell.ch | cell.attr << 8);
            if (shown_[base + c - 1] == v) continue;
            move_to(r, c, grid, out);
            set_pen(pen_for(cell.attr, options_.colors), out);
            // Monochrome cannot show a character in the colour of its own
            // background: it stays hidden as on the PC.
            bool hidden = mono && (cell.attr & 0x0F) == ((cell.attr >> 4) & 7);
            out += cp437_utf8(hidden ? ' ' : cell.ch);
            shown_[base + c - 1] = v;
            ++col_;   // col 81: past the right edge (pending wrap), moved absolutely
        }
    }

    if (cursor.shape == CursorShape::hidden) {
        if (shape_ != int(CursorShape::hidden)) out += options_.cursor_hidden;
    } else {
        move_to(cursor.row, cursor.col, grid, out);
        if (shape_ != int(cursor.shape))
            out += cursor.shape == CursorShape::block ? options_.cursor_block
                                                      : options_.cursor_underline;
    }
    shape_ = int(cursor.shape);
}

}  // namespace kova::platform
