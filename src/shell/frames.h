// Texts of the shell's windows: runs of one character and centring. Frames
// are screen elements (screen::frame).
#pragma once
#include <cstdint>
#include <string>

namespace kova::shell {

// A run of n copies of c.
inline std::string run_of(uint8_t c, int n) { return std::string(static_cast<std::size_t>(n), static_cast<char>(c)); }

// Column at which a text of length n is centred in a window of cols columns
// (an odd spare column goes to the right).
inline int centred_col(int cols, int n) { return 1 + (cols - n) / 2; }

}  // namespace kova::shell
