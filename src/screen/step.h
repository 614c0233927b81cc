// What one key does to a stop. The editors of the field cycle (the line
// editor, the choice field, the table bar) are pure state machines: a key
// goes in, one of these comes out, and the field cycle draws, beeps and
// moves between stops by it. The alert set is the cycle's: a key of the
// alert set never reaches an editor.
#pragma once
#include <cstdint>

namespace kova::screen {

enum class Step : uint8_t {
    stay,       // the key was used; the stop goes on taking keys
    complete,   // the stop completes forward, the key handed to the procedure
    back,       // input goes back one stop
    refuse,     // the key does nothing here: a beep, and the stop goes on
};

}  // namespace kova::screen
