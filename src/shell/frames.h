// Frames and texts of the shell's windows, built as screen elements.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "screen/definition.h"

namespace kova::shell {

// Corner and side characters of a frame (code page 437).
struct FrameChars {
    uint8_t tl, top, tr, left, right, bl, bottom, br;
};
// Single lines at the top and left, double lines at the right and bottom.
inline constexpr FrameChars SINGLE_DOUBLE{0xDA, 0xC4, 0xB7, 0xB3, 0xBA, 0xD4, 0xCD, 0xBC};
inline constexpr FrameChars SINGLE{0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9};
inline constexpr FrameChars DOUBLE{0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC};
inline constexpr FrameChars BLOCKS{0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB};

// Keeps a text for the life of the program (element texts are views).
std::string_view keep(std::string s);

// A run of n copies of c.
inline std::string run_of(uint8_t c, int n) { return std::string(static_cast<std::size_t>(n), static_cast<char>(c)); }

// The frame of a rows x cols window at window (row, col), as text elements
// in colour a (0: the window's colour).
void add_frame(std::vector<screen::Element>& el, int rows, int cols, const FrameChars& f,
               screen::Attr a = 0, int row = 1, int col = 1);

// Column at which a text of length n is centred in a window of cols columns
// (an odd spare column goes to the right).
inline int centred_col(int cols, int n) { return 1 + (cols - n) / 2; }

}  // namespace kova::shell
