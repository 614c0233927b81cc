// What the printing windows share: their frame of solid blocks.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "screen/definition.h"

namespace kova::printing {

// A frame of solid blocks around a rows x cols window, with an optional
// title centred in the top border (" Printers ").
void add_block_frame(std::vector<screen::Element>& el, int rows, int cols, std::string_view title = {});

// Column at which a text is centred in cols columns (an odd spare column to the right).
constexpr int centred(int cols, std::string_view s) { return 1 + (cols - static_cast<int>(s.size())) / 2; }

}  // namespace kova::printing
