// The field cycle: input on the current screen's stops. accept() enters the
// selected stop, lets its editor (editor.h, choice.h, bar.h) take keys, and
// returns when one stop completes or a key of the alert set is pressed. It
// returns at once when no screen is open or it has no stops.
//
//   - A stop that completes forward, and a stop left by an alert key, make
//     the next stop current + 1 (past the last stop: count + 1, and accept
//     then enters the last stop).
//   - Going back (Esc on an unchanged entry, Up, Shift-Tab, Esc on a choice
//     or the bar, Esc/Up on a pause stop) enters the previous stop without
//     returning; a hidden stop reached so completes at once, backward, and
//     accept returns there with the key that led there (from stop 1 the
//     next stop is 2).
//   - While completing (select_all) every stop is passed as if Enter were
//     pressed, one per accept, with last_key() 0; a blank required field
//     or a text that is no valid date or number stops the run and is
//     edited. Passing the last stop ends the run.
//   - F1 / Shift-F1 show help and input goes on; keys of the alert set
//     end input at once.
//
// An entry field completes through its format: its text goes into its
// variable, and a text that does not read back is edited again (unless it
// is just what the variable shows: a number too wide for its field). A
// choice gives its variable the chosen item's text. The typing mode a field
// that names none starts in is the one Ins last chose.
#pragma once
#include <string>

#include "screen/cells.h"
#include "screen/definition.h"
#include "screen/keyboard.h"
#include "screen/windows.h"

namespace kova::screen {

class FieldCycle {
public:
    FieldCycle(CellBuffer& screen, Keyboard& keys, WindowStack& windows);
    FieldCycle(const FieldCycle&) = delete;
    FieldCycle& operator=(const FieldCycle&) = delete;

    void accept();
    int current_stop() const;                // where input ended; 0: none / no screen
    int next_stop() const;                   // the stop accept will enter
    void select(int stop);                   // absolute; ends a completion run
    void select_relative(int k);             // current + k (k may be negative)
    void select_all();                       // complete the screen from the selected stop
    bool completing() const;
    int stop_count() const;
    const Element* stop_element(int stop) const;   // nullptr when out of range

    void display(int from = 0, int to = 0);  // variables -> fields (0,0: all stops)
    void update(int from = 0, int to = 0);   // fields -> variables
    void erase(int from = 0, int to = 0);    // blank fields and variables
    std::string field_text(int stop) const;  // text shown in the stop, full width
    int chosen_item() const;                 // highlighted item of the current choice stop
    // Rows of a point field's group that hold data: the bar moves within
    // 1..n (default: every instance of the group).
    void set_point_rows(int stop, int n);

private:
    enum class StopEnd { done, back, alert };
    StopEnd run_entry(OpenScreen& o, int stop);
    StopEnd run_choice(OpenScreen& o, int stop);
    StopEnd run_pause(OpenScreen& o, int stop);
    StopEnd run_point(OpenScreen& o, int stop);
    bool pass_stop(OpenScreen& o, int stop);   // false: the stop must take input
    OpenScreen* on_top() { return windows_.top(); }
    const OpenScreen* on_top() const { return windows_.top(); }

    CellBuffer& screen_;
    Keyboard& keys_;
    WindowStack& windows_;
    bool insert_mode_ = true;                // typing mode when a field names none
};

}  // namespace kova::screen
