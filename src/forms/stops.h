// Small questions about the stops of the current screen, shared by the form
// cycle and the scrolling table.
#pragma once
#include "screen/handler.h"

namespace kova::forms {

// Is stop n a stop that takes keys (not a hidden stop, and on the screen)?
inline bool input_stop(const screen::Handler& h, int n) {
    const screen::Element* e = h.stop_element(n);
    return e && !e->hidden();
}

}  // namespace kova::forms
