// Code page 437, the PC's character set, shown as Unicode: the glyphs the
// renderer writes for the 256 character codes, and the way back from a typed
// Unicode character to the code page (for keyboard input).
#pragma once
#include <cstdint>
#include <string_view>

namespace kova::platform {

// The Unicode character shown for a code page 437 code. Code 0 shows as a
// blank, 1-31 and 127 as the PC's symbol glyphs.
char32_t cp437_to_unicode(uint8_t code);

// The same glyph as UTF-8 (1 to 3 bytes); the view stays valid for the run.
std::string_view cp437_utf8(uint8_t code);

// The code page 437 code of a typed character, or -1 when the code page has
// no such character. Only 32..255 come back: the control codes 0..31 are no
// printable keys, even though the PC draws symbols for them.
int unicode_to_cp437(char32_t ch);

}  // namespace kova::platform
