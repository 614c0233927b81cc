// The highlight of a choice field over its items. Pure: it holds which
// item is highlighted; key() takes one key and says what the stop does
// next. Drawing the highlight and giving the chosen item's text to the
// field's variable are the field cycle's.
//
//   Tab, Down, Right       the next item (after the last: the first)
//   Up, Left, Shift-Tab    the item before (before the first: the last)
//   Home, End              the first, the last item
//   Enter, Ctrl-Enter      complete: the highlighted item is chosen
//   Esc                    back
//   a printable key        the next item (from the one after the highlighted
//                          one, round) whose first character that is not a
//                          blank is that key, A to Z matching a to z; none
//                          such: refused
//   any other key          refused
#pragma once
#include <string>
#include <vector>

#include "platform/keys.h"
#include "screen/step.h"

namespace kova::screen {

class ChoiceField {
public:
    // items: the items' texts as they show (at least one); highlighted: the
    // item the highlight starts on, from 1 (kept within the items).
    ChoiceField(std::vector<std::string> items, int highlighted);

    Step key(key::Code k);

    int highlighted() const { return h_; }   // from 1
    int count() const { return static_cast<int>(items_.size()); }

private:
    std::vector<std::string> items_;
    int h_ = 1;
};

}  // namespace kova::screen
