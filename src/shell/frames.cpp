/*
 * Builds a box outline as text elements over strings that are kept until the program ends, so
 * views of them stay valid.
 */
#include "shell/frames.h"

#include <deque>

namespace kova::shell {

// Each call adds an entry, even for equal text.
std::string_view keep(std::string s) {
    static std::deque<std::string> kept;   // a deque never moves what it holds
    kept.push_back(std::move(s));
    return kept.back();
}

void add_frame(std::vector<screen::Element>& el, int rows, int cols, const FrameChars& f,
               screen::Attr a, int row, int col) {
    using screen::text;
    // The corners take two columns; cols below 2 would give run_of a negative count.
    const int inner = cols - 2;
    el.push_back(text(row, col, keep(std::string(1, static_cast<char>(f.tl)) + run_of(f.top, inner) +
                                     std::string(1, static_cast<char>(f.tr))), a));
    const std::string_view left = keep(std::string(1, static_cast<char>(f.left)));
    const std::string_view right = keep(std::string(1, static_cast<char>(f.right)));
    // Row 5 with rows 4 puts sides on 6 and 7, the bottom on 8.
    for (int r = row + 1; r < row + rows - 1; ++r) {
        el.push_back(text(r, col, left, a));
        el.push_back(text(r, col + cols - 1, right, a));
    }
    el.push_back(text(row + rows - 1, col,
                      keep(std::string(1, static_cast<char>(f.bl)) + run_of(f.bottom, inner) +
                           std::string(1, static_cast<char>(f.br))), a));
}

}  // namespace kova::shell
