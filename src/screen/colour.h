// PC text attributes: bits 0-3 foreground, 4-6 background, 7 blink.
#pragma once
#include <cstdint>

namespace kova::screen {

using Attr = uint8_t;

enum Colour : uint8_t {
    BLACK = 0, BLUE = 1, GREEN = 2, CYAN = 3, RED = 4, MAGENTA = 5, BROWN = 6,
    LIGHTGREY = 7, DARKGREY = 8, LIGHTBLUE = 9, LIGHTGREEN = 10, LIGHTCYAN = 11,
    LIGHTRED = 12, LIGHTMAGENTA = 13, YELLOW = 14, WHITE = 15,
};

// Foreground 0..15 on background 0..7; blink sets bit 7.
constexpr Attr attr(int fg, int bg, bool blink = false) {
    return static_cast<Attr>((fg & 0x0F) | ((bg & 0x07) << 4) | (blink ? 0x80 : 0));
}
constexpr int fg_of(Attr a) { return a & 0x0F; }
constexpr int bg_of(Attr a) { return (a >> 4) & 0x07; }
// Fore- and background nibbles swapped (the blink bit moves with its nibble).
constexpr Attr reversed(Attr a) { return static_cast<Attr>(((a & 0x0F) << 4) | ((a & 0xF0) >> 4)); }

constexpr Attr DEFAULT_ATTR = attr(LIGHTGREY, BLACK);

}  // namespace kova::screen
