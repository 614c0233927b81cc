// MINICALC: the pop-up four-function calculator with one memory (F6 in every
// menu, form and table).
//
// Operations run as soon as the next operator key is pressed, left to right
// without precedence: 2 + 3 * 4 = gives 20. The window can be moved about the
// screen with the cursor keys; Esc closes it. Nothing is handed back to the
// caller; only the memory survives from one call to the next.
//
// The pure part (kova::calc) is the key-driven state machine with its number
// display; MINICALC draws it and runs the key loop.
#pragma once
#include <string>
#include <string_view>

#include "platform/keys.h"

namespace kova {

void MINICALC();

// The memory register: 0 when the program starts, kept between calls.
extern double CALC_MEMORY;

namespace calc {

constexpr int DISPLAY_WIDTH = 23;     // characters of the display
constexpr int ENTRY_LIMIT = DISPLAY_WIDTH;   // typed characters kept (see format note)
constexpr int FIRST_ROW = 1, LAST_ROW = 12;  // window's top row on the screen
constexpr int FIRST_COL = 1, LAST_COL = 48;  // window's left column
constexpr int START_ROW = 7, START_COL = 25;

// The text the display shows for a number: at most DISPLAY_WIDTH characters,
// up to 15 significant digits, no trailing zeros of a fraction, an exponent
// only for very large or very small values ("1.5e+20"), "0" for zero.
std::string format_number(double v);

// The display's text read back as a number; blank or not a number reads 0.
double read_number(std::string_view text);

// Shown instead of a number when a result is too large for a real number.
inline constexpr std::string_view OVERFLOW_TEXT = "Overflow";

// The calculator between keys.
struct State {
    double accumulator = 0;
    double operand = 0;
    int pending = '=';          // operator applied by the next operator key
    std::string entry;          // digits and point typed since the last operator key
    char sign = ' ';            // operator sign shown left of the display
    std::string display = "0";  // text shown right-aligned in the display
    bool memory_command = false;   // "M" was pressed: the next key is its command
    int row = START_ROW, col = START_COL;   // window position on the screen
};

enum class Step {
    go_on,    // redraw the display and signs, wait for the next key
    refused,  // beep; nothing changed
    moved,    // the window position changed: reopen it there
    help,     // show the "Minicalc" help text
    leave,    // Esc: close the window and return
};

// One key. memory is the memory register (CALC_MEMORY in the program).
Step press(State& s, key::Code k, double& memory);

}  // namespace calc
}  // namespace kova
