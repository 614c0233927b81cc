// What the reference windows share: their frames, the colour of a
// highlighted stop, and putting a typed value into a key field.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys.h"
#include "screen/colour.h"
#include "screen/definition.h"

namespace kova::reference {

// Frame characters (code page 437): corners, sides, and the ends and line of
// a rule drawn across the window.
struct Frame {
    uint8_t tl, top, tr, left, right, bl, bottom, br;
    uint8_t rule_left, rule, rule_right;
};
// Tables: a double line with single-line rules (the caption line).
inline constexpr Frame DOUBLE_FRAME{0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC, 0xC7, 0xC4, 0xB6};
// The code and client forms.
inline constexpr Frame SINGLE_FRAME{0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9, 0xC3, 0xC4, 0xB4};
// The LAN form and the administrator prompt: solid blocks.
inline constexpr Frame BLOCK_FRAME{0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB};

// Keeps a built text for the life of the program (element texts are views).
std::string_view kept(std::string s);

// The frame of a rows x cols window, as text elements in the window's colour.
void add_frame(std::vector<screen::Element>& el, int rows, int cols, const Frame& f);
// A rule across window row `row` from border to border.
void add_rule(std::vector<screen::Element>& el, int row, int cols, const Frame& f);

// Column at which a text is centred in a window of cols columns (an odd spare
// column goes to the right).
constexpr int centred(int cols, std::string_view s) {
    return 1 + (cols - static_cast<int>(s.size())) / 2;
}

// The colour of a highlighted stop or bar: the normal colour reversed, without
// the blink a bright foreground would turn into.
constexpr screen::Attr highlighted(screen::Attr normal) {
    return static_cast<screen::Attr>(screen::reversed(normal) & 0x7F);
}

// Does the key that ended input on a field move back (Up, Shift-Tab, Esc)?
// A field's check answers only keys that move on: a check that keeps the
// cursor on its field must not stop the user from going back to an earlier
// field to mend it.
constexpr bool backward_key(key::Code k) {
    return k == key::UP || k == key::SHIFT_TAB || k == key::ESC;
}

// Puts the typed characters at the start of a key field and leaves the rest
// of the field as it is (a locator's value over the key's lowest values).
void put_typed(char* field, std::size_t width, std::string_view typed);

}  // namespace kova::reference
