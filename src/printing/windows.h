// What the printing windows share: block frames and kept texts.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "screen/definition.h"

namespace kova::printing {

// Keeps a built text for the life of the program (element texts are views).
std::string_view kept(std::string s);

// A frame of solid blocks around a rows x cols window, with an optional
// title centred in the top border (" Printers ").
void add_block_frame(std::vector<screen::Element>& el, int rows, int cols, std::string_view title = {});

// Column at which a text is centred in cols columns (an odd spare column to the right).
constexpr int centred(int cols, std::string_view s) { return 1 + (cols - static_cast<int>(s.size())) / 2; }

}  // namespace kova::printing
