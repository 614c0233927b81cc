// The system's key codes: 16-bit numbers after the key mapping.
// Printable keys are their code page 437 character codes (32..255).
#pragma once
#include <cstdint>

namespace kova::key {

using Code = int;   // 0 = no key

constexpr Code ESC = 256, ENTER = 257, BACKSPACE = 258, TAB = 259, KP_STAR = 260,
    HOME = 261, UP = 262, PGUP = 263, KP_MINUS = 264, LEFT = 265, RIGHT = 266,
    KP_PLUS = 267, END = 268, DOWN = 269, PGDN = 270, INS = 271, DEL = 272,
    SHIFT_ESC = 273, SHIFT_ENTER = 274, SHIFT_BACKSPACE = 275, SHIFT_TAB = 276,
    SHIFT_KP_MINUS = 277, SHIFT_KP_PLUS = 278, CTRL_ESC = 279, CTRL_ENTER = 280,
    CTRL_BACKSPACE = 281, CTRL_PRTSC = 282, CTRL_HOME = 283, CTRL_PGUP = 284,
    CTRL_LEFT = 285, CTRL_RIGHT = 286, CTRL_END = 287, CTRL_PGDN = 288,
    SHIFT_SPACE = 289, CTRL_SPACE = 290;

// Ctrl-letter and Alt-letter: base plus the capital letter's code.
constexpr Code ctrl(char capital) { return 512 + capital; }
constexpr Code alt(char capital) { return 1024 + capital; }
// Function keys 1..12, plain and modified.
constexpr Code f(int n) { return 2048 + n; }
constexpr Code ctrl_f(int n) { return 2560 + n; }
constexpr Code alt_f(int n) { return 3072 + n; }
constexpr Code shift_f(int n) { return 3584 + n; }

constexpr Code F1 = f(1), F2 = f(2), F3 = f(3), F4 = f(4), F5 = f(5), F6 = f(6),
    F7 = f(7), F8 = f(8), F9 = f(9), F10 = f(10), F11 = f(11), F12 = f(12);
constexpr Code SHIFT_F1 = shift_f(1);

constexpr bool is_printable(Code k) { return k >= 32 && k <= 255; }

}  // namespace kova::key

// The accept and cancel codes under their system names.
constexpr kova::key::Code KEY_CTRLENTER = kova::key::CTRL_ENTER;
constexpr kova::key::Code KEY_CTRLESC = kova::key::CTRL_ESC;
