// What the calendar and the calculator share as pop-ups.
//
// popup_shadow: the shadow of a pop-up whose frame fills
// its rectangle except the last row and the last two columns. Those cells
// show the screen beneath in grey on black: the last two columns from the
// window's row 2 down, and the last row from the window's column 3 across.
// The top right and bottom left corners keep the screen beneath unchanged.
#pragma once
#include "platform/terminal.h"
#include "screen/handler.h"

namespace kova {

// beneath: the cells as they were before the window opened; window: the
// window's rectangle on the screen (parts off the screen are skipped).
void popup_shadow(screen::Handler& h, const platform::CellGrid& beneath, const screen::Rect& window);

// Keeps the caller's cursor (position and shape) and puts it back when the
// pop-up ends, also when an exception passes through.
class CursorKept {
public:
    explicit CursorKept(screen::Handler& h) : h_(h), saved_(h.cursor()) {}
    ~CursorKept() {
        h_.set_cursor(saved_.row, saved_.col);
        h_.set_cursor_shape(saved_.shape);
    }
    CursorKept(const CursorKept&) = delete;
    CursorKept& operator=(const CursorKept&) = delete;

private:
    screen::Handler& h_;
    platform::CursorState saved_;
};

// While a pop-up is open, reading `from` delivers `to` (to == from: the key
// is read as itself); the mapping the caller had for the key comes back when
// the pop-up ends, also when an exception passes through.
class KeyMappedWhileOpen {
public:
    KeyMappedWhileOpen(screen::Handler& h, key::Code from, key::Code to)
        : h_(h), from_(from), saved_(h.mapped(from)) {
        h_.map_key(from, to);
    }
    ~KeyMappedWhileOpen() { h_.map_key(from_, saved_); }
    KeyMappedWhileOpen(const KeyMappedWhileOpen&) = delete;
    KeyMappedWhileOpen& operator=(const KeyMappedWhileOpen&) = delete;

private:
    screen::Handler& h_;
    key::Code from_, saved_;
};

}  // namespace kova
