// The screen handler: one object made of the parts every screen of the
// program runs on, each its own class with its contract in its header:
//
//   CellBuffer   (cells.h)     the 80x25 cells, the cursor, output
//   Keyboard     (keyboard.h)  key mapping, type-ahead, alert set, idle hook
//   WindowStack  (windows.h)   opening, drawing and closing screens
//   FieldCycle   (fields.h)    accept: the stops of the current screen, run
//                              by the pure editors of editor.h, choice.h
//                              and bar.h
//
// and help (F1 and Shift-F1 while waiting for a key open the text named by
// the stop's help name, else the screen's, read from the help file). One
// handler drives one Terminal; the program installs it with UseHandler and
// every layer reaches it through handler().
//
// Coordinates given to the handler's screen operations are screen rows and
// columns from 1; element positions in definitions are window positions.
// The cells are presented to the terminal just before every wait for a key.
#pragma once
#include <string>
#include <string_view>

#include "platform/keys.h"
#include "platform/terminal.h"
#include "screen/cells.h"
#include "screen/colour.h"
#include "screen/definition.h"
#include "screen/fields.h"
#include "screen/format.h"
#include "screen/keyboard.h"
#include "screen/windows.h"

namespace kova::screen {

class Handler : public CellBuffer, public Keyboard, public WindowStack, public FieldCycle {
public:
    explicit Handler(platform::Terminal& term);
    ~Handler();
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;

    platform::Terminal& terminal() { return CellBuffer::terminal(); }

    // Help: the help file, and the help window for a name (a one-line
    // notice on the bottom row when the file or the text is missing).
    void set_help_file(std::string path);
    const std::string& help_file() const { return help_file_; }
    void show_help(std::string_view name);

private:
    bool in_help_ = false;
    std::string help_file_ = "PROB.HLP";
};

// The installed handler; throws std::logic_error when none is installed.
Handler& handler();
bool has_handler();

// Installs a handler for its lifetime (the previous one comes back after).
class UseHandler {
public:
    explicit UseHandler(Handler& h);
    ~UseHandler();
    UseHandler(const UseHandler&) = delete;
    UseHandler& operator=(const UseHandler&) = delete;

private:
    Handler* previous_;
};

}  // namespace kova::screen
