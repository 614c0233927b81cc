// The window stack: the open screens, newest on top (the current screen).
//
// Opening a screen saves what it will cover (the whole screen when the
// definition says so, or when it fills the screen), places the window, and
// draws it: the window's background (or the whole screen), the colour
// areas, then every text, item, screen string, display variable and field in
// definition order, each repeated over its repeat group. A pop-up (row 0) is
// placed next to the current screen's stop being edited: below it, else
// above it, else centred; columns: after its end, else ending at its first
// column, else centred. The definition must outlive the window.
//
// Closing the current screen puts back what it covered; a screen closed out
// of order just leaves the stack. Screen strings and display variables
// (ScreenText) are attached to the newest screen that shows them, and go
// back to the one that showed them before when that one is still open.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "screen/cells.h"
#include "screen/definition.h"

namespace kova::screen {

class WindowStack;
struct OpenScreen;

// An open screen. Closing (explicitly or by destruction) restores what the
// screen covered when it is the current screen; a handle closed out of order
// just leaves the stack, and one that outlives its stack does nothing.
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
    friend class WindowStack;
    Window(WindowStack* s, uint32_t serial) : s_(s), serial_(serial) {}
    WindowStack* s_ = nullptr;
    uint32_t serial_ = 0;
};

class WindowStack {
public:
    explicit WindowStack(CellBuffer& screen);
    ~WindowStack();
    WindowStack(const WindowStack&) = delete;
    WindowStack& operator=(const WindowStack&) = delete;

    // Draws the screen and makes it current.
    [[nodiscard]] Window open(const ScreenDef& def);
    // Closes def if it is the current screen (restoring what it covered).
    void close(const ScreenDef& def);
    int depth() const;                       // open screens
    bool is_current(const ScreenDef& def) const;

    // Draws the fixed parts (texts, colour areas) of one instance of a repeat
    // group again as opening the screen drew them, when def is the current
    // screen: a row a table scrolled in, or blanked, is then the row the
    // screen itself draws.
    void draw_group_fixed(const ScreenDef& def, int group, int instance);

    Rect stop_rect(int stop) const;          // screen position and size of a stop of the current screen
    Rect window_rect() const;                // of the current screen (25x80 when none)
    // The help name for where input is: the current stop's, else its
    // screen's; a screen that names none (a message box) gives the one of the
    // screen beneath it. Empty when none does.
    std::string help_name() const;

protected:
    // The current screen's record (nullptr when none); for the screen
    // folder's own parts.
    OpenScreen* top();
    const OpenScreen* top() const;

private:
    friend class Window;
    friend class ScreenText;
    friend class FieldCycle;
    OpenScreen* find(uint32_t serial);
    const OpenScreen* find(uint32_t serial) const;
    void close_serial(uint32_t serial);
    bool serial_open(uint32_t serial) const;
    Rect place(int rows, int cols) const;
    void draw_screen(OpenScreen& o);
    void attach(OpenScreen& o, int element, ScreenText& t, const std::string& shown);
    void text_set(ScreenText& t, std::string_view s);
    std::string text_get(const ScreenText& t) const;
    void forget_text(ScreenText* t);

    CellBuffer& screen_;
    std::vector<OpenScreen*> stack_;
    std::vector<ScreenText*> known_;         // screen texts attached at some time, still alive
};

}  // namespace kova::screen
