/*
 * Turns one key at a time into a move of the highlight or a Step for the caller, with positions
 * counted from 1 and wrapped round by remainder.
 */
#include "screen/choice.h"

#include <algorithm>

namespace kova::screen {

// items_ is declared before h_, so count() already sees the items here; the inner max keeps
// clamp's bounds in order for an empty list.
ChoiceField::ChoiceField(std::vector<std::string> items, int highlighted)
    : items_(std::move(items)), h_(std::clamp(highlighted, 1, std::max(count(), 1))) {}

Step ChoiceField::key(key::Code k) {
    const int n = count();
    // Without items the remainders below would divide by zero.
    if (n == 0) return k == key::ESC ? Step::back : Step::refuse;
    switch (k) {
        case key::TAB:
        case key::DOWN:
        case key::RIGHT: h_ = h_ % n + 1; return Step::stay;
        case key::HOME: h_ = 1; return Step::stay;
        case key::UP:
        case key::LEFT:
        // With 5 items, going back from 1 gives (1 + 5 - 2) % 5 + 1 = 5.
        case key::SHIFT_TAB: h_ = (h_ + n - 2) % n + 1; return Step::stay;
        case key::END: h_ = n; return Step::stay;
        case key::ENTER:
        case key::CTRL_ENTER: return Step::complete;
        case key::ESC: return Step::back;
        default: break;
    }
    if (!key::is_printable(k)) return Step::refuse;
    auto low = [](int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; };
    // The highlighted item is tried last, at i == n, so a key that fits only that item is accepted
    // and moves nothing.
    for (int i = 1; i <= n; ++i) {
        const int cand = (h_ - 1 + i) % n + 1;
        const std::string& t = items_[static_cast<std::size_t>(cand - 1)];
        const std::size_t f = t.find_first_not_of(' ');
        if (f != std::string::npos && low(static_cast<unsigned char>(t[f])) == low(k)) {
            h_ = cand;
            return Step::stay;
        }
    }
    return Step::refuse;
}

}  // namespace kova::screen
