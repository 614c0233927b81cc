/*
 * Appends a window's border, then any title, to the caller's element list.
 */
#include "printing/windows.h"

namespace kova::printing {

void add_block_frame(std::vector<screen::Element>& el, int rows, int cols, std::string_view title) {
    el.push_back(screen::frame(1, 1, rows, cols, screen::BLOCK_FRAME));
    if (!title.empty()) {
        std::string t = " " + std::string(title) + " ";
        // Centred with both spaces counted: "Printers" in 40 columns starts at 1 + (40 - 10) / 2 =
        // 16.
        el.push_back(screen::text(1, centred(cols, t), t));
    }
}

}  // namespace kova::printing
