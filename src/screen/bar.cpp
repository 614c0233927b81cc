/*
 * Moves a row number through a table one key at a time and returns a step that tells the caller
 * whether to stay, go back, complete or refuse the key.
 */
#include "screen/bar.h"

#include <algorithm>

namespace kova::screen {

TableBar::TableBar(int row, int last, int down, int across)
    : row_(row), last_(std::max(last, 1)), down_(std::max(down, 1)), across_(std::max(across, 1)) {}

Step TableBar::key(key::Code k) {
    switch (k) {
        case key::DOWN:
        case key::TAB:
            // The row stays put at the edge, and a start row past the last one also completes here
            // instead of moving further.
            if (row_ >= last_) return Step::complete;
            ++row_;
            return Step::stay;
        case key::UP:
            if (row_ <= 1) return Step::complete;
            --row_;
            return Step::stay;
        case key::SHIFT_TAB:
            if (row_ <= 1) return Step::back;
            --row_;
            return Step::stay;
        case key::ESC: return Step::back;
        case key::HOME: row_ = 1; return Step::stay;
        case key::END: row_ = last_; return Step::stay;
        case key::LEFT:
            // With 5 rows down, several columns and 12 rows of data, Left from row 9 goes to 4,
            // while Right would reach 14 and is refused.
            if (across_ <= 1 || row_ - down_ < 1) return Step::refuse;
            row_ -= down_;
            return Step::stay;
        case key::RIGHT:
            if (across_ <= 1 || row_ + down_ > last_) return Step::refuse;
            row_ += down_;
            return Step::stay;
        case key::ENTER:
        case key::BACKSPACE:
        case key::PGUP:
        case key::PGDN:
        case key::INS:
        case key::DEL:
        case key::CTRL_PGUP:
        case key::CTRL_PGDN: return Step::complete;
        default: return key::is_printable(k) ? Step::complete : Step::refuse;
    }
}

}  // namespace kova::screen
