// Terminal output and input costs: the bytes the renderer sends for the
// common screen changes, the time it takes, and key decoding throughput.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/renderer.h"

using namespace kova::platform;
using Clock = std::chrono::steady_clock;

namespace {

// Maps 1-based row and column to a row-major index: (1, 1) is cell 0, (2, 1) is cell COLS. Callers
// must stay within the grid.
Cell& at(CellGrid& g, int row, int col) { return g[(row - 1) * COLS + (col - 1)]; }

// Clips at the right edge instead of running into the next row; each byte becomes a cell code as
// it stands.
void put(CellGrid& g, int row, int col, const char* text, uint8_t attr) {
    for (int i = 0; text[i] && col + i <= COLS; ++i) at(g, row, col + i) = Cell{uint8_t(text[i]), attr};
}

// The problem table: title, frame, 15 rows of problems, bar, message line.
CellGrid table_screen(int first) {
    CellGrid g;
    g.fill(Cell{' ', 0x17});
    for (int c = 1; c <= COLS; ++c) {
        at(g, 1, c) = Cell{' ', 0x5F};
        at(g, 5, c) = Cell{0xCD, 0x1B};
        at(g, 21, c) = Cell{0xCD, 0x1B};
    }
    put(g, 1, 3, "Problems by document number", 0x5F);
    for (int r = 6; r <= 20; ++r) {
        // Rows 6 to 20 show first to first + 14, so table_screen(2) holds the rows of
        // table_screen(1) moved up one, plus a new last row.
        int doc = first + r - 6;
        char line[80];
        std::snprintf(line, sizeof line, " %6d \xB3 12/%02d/26 \xB3 LAN%02d \xB3 Printer on floor %d does not print",
                      doc, doc % 28 + 1, doc % 40, doc % 9);
        // The highlight stays on row 10 whatever first is, so a one-row scroll also has to
        // recolour two rows.
        put(g, r, 2, line, r == 10 ? 0x70 : 0x1F);
    }
    put(g, 25, 1, " F1 Help  F2 Cancel  F10 Accept  Ins Add  Del Delete ", 0x4E);
    return g;
}

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

}  // namespace

int main() {
    const CursorState bar{10, 3, CursorShape::hidden};
    {
        Renderer r;
        CellGrid g = table_screen(1);
        size_t full = r.render(g, bar).size();

        at(g, 24, 10) = Cell{'x', 0x1F};
        // The cursor moves and changes shape too, so the count covers more than the one cell.
        size_t typed = r.render(g, {24, 11, CursorShape::underline}).size();

        CellGrid next = table_screen(2);
        // An uncounted frame that brings the cursor back to bar, so the scroll count does not
        // include that.
        r.render(g, bar);
        r.scrolled(6, 20, 1);
        size_t scroll = r.render(next, bar).size();

        Renderer plain;   // the same scroll without the hint: the diff alone
        plain.render(table_screen(1), bar);
        size_t scroll_nohint = plain.render(next, bar).size();

        std::printf("renderer bytes: full redraw %zu, one typed character %zu, "
                    "one-row scroll of the 15-row table %zu (without the scroll hint %zu)\n",
                    full, typed, scroll, scroll_nohint);
    }
    {
        Renderer r;
        CellGrid a = table_screen(1), b = table_screen(2);
        const int n = 20000;
        auto t = Clock::now();
        std::string out;
        for (int i = 0; i < n; ++i) {
            out.clear();
            // Even passes go from a to b, up one row, and odd passes go back, so the sign flips
            // with i.
            r.scrolled(6, 20, (i % 2) ? -1 : 1);
            r.render((i % 2) ? a : b, bar, out);
        }
        double scroll_us = seconds_since(t) / n * 1e6;
        t = Clock::now();
        for (int i = 0; i < n / 10; ++i) {
            out.clear();
            // Each pass draws a again; without this the diff would find no changed cells.
            r.invalidate();
            r.render(a, bar, out);
        }
        double full_us = seconds_since(t) / (n / 10) * 1e6;
        std::printf("renderer time: one-row scroll %.2f us, full redraw %.2f us\n", scroll_us, full_us);
    }
    {
        // Typing, pastes and function keys: a realistic mix.
        std::mt19937 rng(5);
        std::string input;
        size_t keys_in = 0;
        const char* seqs[] = {"\x1b[A", "\x1b[6;5~", "\x1b[13;5u", "\x1bOP", "\x1b[24;2~", "\r", "\x7f",
                              "\x1b[27;5;109~", "\x1bOj"};
        while (input.size() < (8u << 20)) {
            int kind = rng() % 10;
            // Of ten keys about six are ASCII 32 to 126, two are codes 128 to 255 and two come
            // from seqs, whose length the 9 must match.
            if (kind < 6) input += char(32 + rng() % 95);
            else if (kind < 8) input += cp437_utf8(uint8_t(128 + rng() % 128));
            else input += seqs[rng() % 9];
            ++keys_in;
        }
        KeyDecoder d;
        size_t keys_out = 0;
        auto t = Clock::now();
        // A 4096-byte piece can end inside an escape sequence or a UTF-8 character, so d has to
        // carry the start over for keys_out to match keys_in.
        for (size_t at = 0; at < input.size(); at += 4096) {
            d.feed(std::string_view(input).substr(at, 4096));
            while (d.next()) ++keys_out;
        }
        double s = seconds_since(t);
        std::printf("decoder: %.1f MB/s, %.1f million keys/s (%.3f us a key; %zu of %zu keys)\n",
                    input.size() / s / 1e6, keys_out / s / 1e6, s / keys_out * 1e6, keys_out, keys_in);
    }
    return 0;
}
