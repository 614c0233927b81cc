// What the reference windows share: centring, the colour of a highlighted
// stop, and putting a typed value into a key field.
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
