// The screen handler: the 80x25 cell buffer, the window stack, the field
// cycle with its editors, and the keyboard (key mapping, type-ahead queue,
// alert set, idle hook, help). One handler drives one Terminal; the program
// installs it with UseHandler and every layer reaches it through handler().
//
// Coordinates given to the handler's screen operations are screen rows and
// columns from 1; element positions in definitions are window positions.
// The grid is presented to the terminal just before every wait for a key.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys.h"
#include "platform/terminal.h"
#include "screen/colour.h"
#include "screen/definition.h"
#include "screen/format.h"

namespace kova::screen {

using platform::Cell;
using platform::CellGrid;
using platform::CursorShape;
using platform::CursorState;
using key::Code;

constexpr int ROWS = platform::ROWS;
constexpr int COLS = platform::COLS;
constexpr int MAX_ALERT_RANGES = 16;   // the alert set holds up to 16 key ranges
constexpr int TYPEAHEAD_LIMIT = 15;    // keys the type-ahead queue holds

struct Rect {
    int row = 1, col = 1, rows = 0, cols = 0;
    bool operator==(const Rect&) const = default;
};

// A saved rectangle of cells (GETTEXT__ / PUTTEXT__).
struct SavedText {
    Rect rect;
    std::vector<Cell> cells;   // row-major, rect.rows * rect.cols
};

class Handler;

// An open screen. Closing (explicitly or by destruction) restores what the
// screen covered when it is the current screen; a handle closed out of order
// just leaves the stack, and one that outlives its handler does nothing.
// Movable, not copyable.
class Window {
public:
    Window() = default;
    Window(Window&& o) noexcept;
    Window& operator=(Window&& o) noexcept;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window() { close(); }

    void close();
    bool is_open() const;
    uint32_t serial() const { return serial_; }

private:
    friend class Handler;
    Window(Handler* h, uint32_t serial) : h_(h), serial_(serial) {}
    Handler* h_ = nullptr;
    uint32_t serial_ = 0;
};

class Handler {
public:
    explicit Handler(platform::Terminal& term);
    ~Handler();
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;

    platform::Terminal& terminal() { return term_; }

    // ---- Screens ----------------------------------------------------------
    // Draws the screen and makes it current. A pop-up (row 0) is placed next
    // to the current screen's stop being edited: below it, else above it,
    // else centred; columns: after its end, else ending at its first column,
    // else centred. The definition must outlive the window.
    [[nodiscard]] Window open(const ScreenDef& def);
    // Closes def if it is the current screen (restoring what it covered).
    void close(const ScreenDef& def);
    int depth() const;                       // open screens
    bool is_current(const ScreenDef& def) const;

    // ---- The field cycle (on the current screen) --------------------------
    // Runs the field cycle from the selected stop until one stop completes
    // or a key of the alert set is pressed. Returns at once when no screen
    // is open or it has no stops.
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
    void accept();
    int current_stop() const;                // where input ended; 0: none / no screen
    int next_stop() const;                   // the stop accept will enter
    Code last_key() const { return last_key_; }
    void set_last_key(Code k) { last_key_ = k; }   // CLRKCD clears it with 0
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

    Rect stop_rect(int stop) const;          // screen position and size of a stop
    Rect window_rect() const;                // of the current screen (25x80 when none)

    // ---- Output (screen coordinates) -------------------------------------
    // Output uses the colour of set_colour(); with none set the cells keep
    // the colour already on the screen. Output never moves the cursor.
    void show(int row, int col, std::string_view text);
    void show(int row, int col, double value, const Format& f);
    void show(int row, int col, const Var& v, const Format& f);
    void set_colour(int fg, int bg);
    void set_colour(Attr a);
    void reset_colour();                     // back to the default (none)
    std::optional<Attr> colour() const { return colour_; }
    void blank_area(int row, int col, int rows, int cols);
    void colour_area(int row, int col, int rows, int cols, std::optional<Attr> a = std::nullopt);
    // Scrolls the rectangle by n lines (n > 0 up, n < 0 down); the vacated
    // lines are blanked keeping their colours. Full-width areas are reported
    // to the terminal as a scroll.
    void scroll_area(int row, int col, int rows, int cols, int n);

    // The cell buffer itself.
    const CellGrid& cells() const { return grid_; }
    Cell cell(int row, int col) const;
    void put_cell(int row, int col, Cell c);
    void write(int row, int col, std::string_view text, Attr a);   // clipped at column 80
    SavedText save_text(int row, int col, int rows, int cols) const;
    void restore_text(const SavedText& t);
    std::string row_text(int row) const;     // 80 CP437 bytes

    CursorState cursor() const { return cursor_; }
    void set_cursor(int row, int col);
    void set_cursor_shape(CursorShape s);
    void beep();
    void present();                          // bring the terminal up to date now

    // ---- Keys ---------------------------------------------------------------
    // Keys from the terminal pass the key mapping and enter the type-ahead
    // queue; the handler takes keys from the queue first.
    Code peek_key();                         // next waiting key without taking it; 0: none
    Code read_key();                         // waits; F1 / Shift-F1 show help first
    // Puts keys into the type-ahead queue (PUTKBD); takes at most what fits
    // in TYPEAHEAD_LIMIT and returns how many it took.
    int put_keys(std::span<const Code> keys);
    int put_key(Code k) { return put_keys(std::span<const Code>(&k, 1)); }
    void clear_typeahead();
    int typeahead() const;

    // The alert set: input ends at once on a key inside one of the ranges.
    void alert_clear();
    bool alert_add(Code lo, Code hi);        // false when the set is full
    bool alert_add(Code k) { return alert_add(k, k); }
    bool is_alert(Code k) const;

    // The key mapping: reading `from` delivers `to`; mapping a key to itself
    // removes its pair.
    void map_key(Code from, Code to);
    Code mapped(Code k) const;

    // The idle procedure, run about every interval_ms while waiting for a key.
    void set_idle(std::function<void()> fn, int interval_ms);
    void clear_idle();

    // Help: F1 and Shift-F1 while waiting for a key open the text named by
    // the stop's help name, else the screen's, read from the help file.
    void set_help_file(std::string path);
    const std::string& help_file() const { return help_file_; }
    void show_help(std::string_view name);

    // Internal: the open-screen record (defined in the implementation).
    struct Open;

private:
    friend class Window;
    friend class ScreenText;
    void close_serial(uint32_t serial);
    bool serial_open(uint32_t serial) const;
    void text_set(ScreenText& t, std::string_view s);
    void forget_text(ScreenText* t);
    std::string text_get(const ScreenText& t) const;

    // Implementation helpers (handler.cpp, editor.cpp).
    Open* top();
    const Open* top() const;
    Open* find(uint32_t serial);
    const Open* find(uint32_t serial) const;
    void draw_screen(Open& o);
    void draw_stop(Open& o, int stop, bool selected);
    void draw_item(Open& o, int element, bool selected);
    void draw_element_text(Open& o, int element, int instance, std::string_view s);
    Rect place(int rows, int cols) const;
    Attr element_attr(const Open& o, const Element& e, int row, int col) const;
    Attr selected_attr(const Open& o, const Element& e, int row, int col) const;
    int instance_of(const Open& o, const Element& e) const;
    Rect element_rect(const Open& o, int element, int instance) const;
    int stop_width(const Open& o, const Element& e) const;
    void set_field_text(Open& o, int stop, std::string text);
    Code wait_key();
    Code take_key();
    std::string help_name(const Open& o) const;
    enum class StopEnd { done, back, alert };
    StopEnd run_entry(Open& o, int stop);
    StopEnd run_choice(Open& o, int stop);
    StopEnd run_pause(Open& o, int stop);
    StopEnd run_point(Open& o, int stop);
    void pass_stop(Open& o, int stop, bool& ok);

    platform::Terminal& term_;
    CellGrid grid_{};
    CursorState cursor_{};
    std::optional<Attr> colour_;
    std::vector<Open*> stack_;
    std::vector<ScreenText*> known_;         // screen texts attached at some time, still alive
    Code last_key_ = 0;
    bool insert_mode_ = true;                // typing mode when a field names none
    std::vector<Code> queue_;                // type-ahead
    struct Range { Code lo, hi; };
    std::vector<Range> alerts_;
    std::vector<std::pair<Code, Code>> mapping_;
    std::function<void()> idle_;
    int idle_ms_ = 0;
    int64_t idle_due_ = 0;   // terminal clock (ms) when the idle procedure is next due; 0: not set
    bool in_idle_ = false;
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
