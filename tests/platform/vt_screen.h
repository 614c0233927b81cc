// A small VT/xterm screen for the renderer tests: it interprets exactly the
// sequences a terminal would, so a test can check that the renderer's bytes
// produce the grid, not just that they look a certain way.
#pragma once
#include <array>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/renderer.h"

namespace kova::test {

// Cursor and margins count from 1, as the escape sequences do; cells_ is row-major from 0. The
// pen, cursor and margins persist between feed() calls, so a test can feed one frame after another
// and look at the sum. Whatever the screen does not understand raises unknown_ instead of failing,
// and a test can then demand that the count is zero.
class VtScreen {
public:
    static constexpr int W = 80, H = 25;
    struct Cell {
        char32_t ch = ' ';
        platform::Pen pen{};
    };

    // Each step consumes one character or one whole sequence and returns the index after it. An
    // escape sequence must be complete within one call: a cut one is counted as unknown and its
    // rest would be printed as text by the next call.
    void feed(std::string_view s) {
        for (size_t i = 0; i < s.size();) i = step(s, i);
    }

    const Cell& at(int row, int col) const { return cells_[(row - 1) * W + (col - 1)]; }
    int row() const { return row_; }
    int col() const { return col_; }
    int unknown_sequences() const { return unknown_; }
    std::string cursor_controls;   // cursor visibility/shape sequences seen, in order

private:
    size_t step(std::string_view s, size_t i) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b == 0x1b) return escape(s, i);
        if (b == '\r') { col_ = 1; return i + 1; }
        if (b == '\n') { linefeed(); return i + 1; }
        if (b == '\a') return i + 1;
        if (b < 0x20) { ++unknown_; return i + 1; }
        char32_t cp = b;
        size_t len = 1;
        // The lead byte gives the UTF-8 length and the top bits, and each following byte adds six
        // more. E2 96 88 starts as 2, becomes 0x96 and ends as 0x2588.
        if (b >= 0xF0) cp = b & 7, len = 4;
        else if (b >= 0xE0) cp = b & 15, len = 3;
        else if (b >= 0xC0) cp = b & 31, len = 2;
        for (size_t k = 1; k < len && i + k < s.size(); ++k) cp = cp << 6 | (s[i + k] & 0x3F);
        print(cp);
        return i + len;
    }

    void print(char32_t cp) {
        // Writing column 80 leaves col_ at 81 and the wrap waits for the next character. Filling
        // the bottom right cell therefore does not scroll the screen by itself.
        if (col_ > W) {   // pending wrap
            col_ = 1;
            linefeed();
        }
        cells_[(row_ - 1) * W + (col_ - 1)] = {cp, pen_};
        ++col_;
    }

    void linefeed() {
        // Only the bottom margin scrolls. Below the region the cursor moves down until row 25 and
        // then stays; the column is kept in both cases.
        if (row_ == bottom_) scroll_up(1);
        else if (row_ < H) ++row_;
    }

    void scroll_up(int n) {
        for (int k = 0; k < n; ++k) {
            // Copies from the top down, so each row is read before it is overwritten;
            // scroll_down() needs the opposite order for the same reason.
            for (int r = top_; r < bottom_; ++r)
                for (int c = 1; c <= W; ++c) cells_[(r - 1) * W + c - 1] = cells_[r * W + c - 1];
            blank_row(bottom_);
        }
    }
    void scroll_down(int n) {
        for (int k = 0; k < n; ++k) {
            for (int r = bottom_; r > top_; --r)
                for (int c = 1; c <= W; ++c) cells_[(r - 1) * W + c - 1] = cells_[(r - 2) * W + c - 1];
            blank_row(top_);
        }
    }
    void blank_row(int r) {
        platform::Pen erase;   // back colour erase: the current background
        erase.bg = pen_.bg;
        for (int c = 1; c <= W; ++c) cells_[(r - 1) * W + c - 1] = {' ', erase};
    }

    size_t escape(std::string_view s, size_t i) {
        if (i + 1 >= s.size()) { ++unknown_; return i + 1; }
        char c = s[i + 1];
        if (c == 'D') { linefeed(); return i + 2; }
        if (c == 'M') {
            // The mirror of linefeed(): at the top margin the region scrolls down, elsewhere the
            // cursor moves up and stops at row 1.
            if (row_ == top_) scroll_down(1);
            else if (row_ > 1) --row_;
            return i + 2;
        }
        if (c == '=' || c == '>') return i + 2;
        if (c != '[') { ++unknown_; return i + 2; }
        // Parameter bytes come first, then intermediate bytes, then one final byte that names the
        // function. In "ESC [ 4 SP q" they are "4", " " and 'q'.
        size_t j = i + 2;
        std::string params;
        while (j < s.size() && s[j] >= 0x30 && s[j] <= 0x3F) params += s[j++];
        std::string inter;
        while (j < s.size() && s[j] >= 0x20 && s[j] <= 0x2F) inter += s[j++];
        if (j >= s.size()) { ++unknown_; return j; }
        char fin = s[j];
        csi(params, inter, fin, std::string(s.substr(i, j + 1 - i)));
        return j + 1;
    }

    // "1;31" gives 1 and 31 with a count of 2. An empty string gives a count of 0, which sgr()
    // relies on; an omitted number between semicolons reads as 0.
    static std::array<int, 8> nums(const std::string& p, int& count) {
        std::array<int, 8> v{};
        count = 0;
        if (p.empty()) return v;
        count = 1;
        for (char c : p) {
            if (c == ';') { if (count < 8) ++count; }
            else if (c >= '0' && c <= '9') v[count - 1] = v[count - 1] * 10 + (c - '0');
        }
        return v;
    }

    void csi(const std::string& p, const std::string& inter, char fin, const std::string& whole) {
        if (!p.empty() && p[0] == '?') {
            if (p == "?25" && (fin == 'h' || fin == 'l')) cursor_controls += whole;
            return;   // other private modes do not touch the cells
        }
        if (inter == " " && fin == 'q') { cursor_controls += whole; return; }
        int n;
        auto v = nums(p, n);
        // A missing or zero parameter takes the default, so both "ESC [ A" and "ESC [ 0 A" move up
        // one row.
        auto arg = [&](int k, int def) { return k < n && v[k] != 0 ? v[k] : def; };
        switch (fin) {
        case 'H': row_ = std::min(arg(0, 1), H); col_ = std::min(arg(1, 1), W); break;
        case 'A': row_ = std::max(1, row_ - arg(0, 1)); break;
        case 'B': row_ = std::min(H, row_ + arg(0, 1)); break;
        case 'C': col_ = std::min(W, col_ + arg(0, 1)); break;
        // A pending wrap at column 81 counts as column 80, so one step left lands on 79.
        case 'D': col_ = std::max(1, std::min(col_, W) - arg(0, 1)); break;
        case 'J':
            if (arg(0, 0) == 2) for (int r = 1; r <= H; ++r) blank_row(r);
            else ++unknown_;
            break;
        case 'r':
            // Setting the margins also homes the cursor, so whoever sends it must position the
            // cursor again. Without parameters the region is the full screen.
            top_ = arg(0, 1);
            bottom_ = arg(1, H);
            row_ = col_ = 1;
            break;
        case 'S': scroll_up(arg(0, 1)); break;
        case 'T': scroll_down(arg(0, 1)); break;
        case 'm': sgr(v, n); break;
        default: ++unknown_;
        }
    }

    void sgr(const std::array<int, 8>& v, int n) {
        // "ESC [ m" without a number is a full reset. Otherwise the codes apply from left to
        // right: "0;1;33" clears the pen first and then sets bold and the foreground, while "1;0"
        // ends up plain.
        if (n == 0) { pen_ = {}; return; }
        for (int k = 0; k < n; ++k) {
            int x = v[k];
            if (x == 0) pen_ = {};
            else if (x == 1) pen_.bold = true;
            else if (x == 5) pen_.blink = true;
            else if (x == 7) pen_.reverse = true;
            else if (x == 22) pen_.bold = false;
            else if (x == 25) pen_.blink = false;
            else if (x == 27) pen_.reverse = false;
            else if ((x >= 30 && x <= 37) || (x >= 90 && x <= 97)) pen_.fg = int8_t(x);
            else if (x >= 40 && x <= 47) pen_.bg = int8_t(x);
            else ++unknown_;
        }
    }

    std::array<Cell, W * H> cells_{};
    platform::Pen pen_{};
    int row_ = 1, col_ = 1, top_ = 1, bottom_ = H;
    int unknown_ = 0;
};

}  // namespace kova::test
