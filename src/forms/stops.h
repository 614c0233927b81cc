// Small questions about the stops of the current screen, shared by the form
// cycle and the scrolling table.
#pragma once
#include "screen/handler.h"

namespace kova::forms {

// The fixed stops of every form: a hidden first stop where input starts (it
// goes on by itself), the data fields from the second; the completion stop
// and the pause stop are the last two (FormRun::completion_stop(),
// pause_stop()).
namespace form_stop {
constexpr int FIRST = 1, FIRST_FIELD = 2;
}

// The stops of every table: two hidden stops, then the bar.
namespace table_stop {
constexpr int FIRST = 1, SECOND = 2, BAR = 3;
}

// Is stop n a stop that takes keys (not a hidden stop, and on the screen)?
inline bool input_stop(const screen::Handler& h, int n) {
    const screen::Element* e = h.stop_element(n);
    return e && !e->hidden();
}

}  // namespace kova::forms
