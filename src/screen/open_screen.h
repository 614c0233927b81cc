// Internal to the screen folder: the record of one open screen, shared by
// the window stack (which opens, draws and closes it) and the field cycle
// (which runs its stops). It knows where its elements lie on the screen,
// their colours, and how a stop, an item or a text is drawn into the cell
// buffer. Element positions in the definition are window positions; what
// this record answers is in screen coordinates.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "screen/cells.h"
#include "screen/definition.h"

namespace kova::screen {

// Columns an input stop takes: its format's width (a string format no wider
// than its variable), a pause stop its text, a bar its width; a menu (a
// choice without a shown variable) 0, as only its items show.
int stop_width(const Element& e);

struct OpenScreen {
    OpenScreen(const ScreenDef& d, uint32_t serial_, CellBuffer& cells_) : def(&d), serial(serial_), cells(&cells_) {}

    const ScreenDef* def = nullptr;
    uint32_t serial = 0;
    CellBuffer* cells = nullptr;           // where it draws
    Rect win;                              // on the screen
    SavedText saved;                       // what the window covered
    // Where its elements may draw: the saved rectangle on the screen (the
    // window, or the whole screen when the whole screen was saved), so that
    // nothing the screen draws outlives its close.
    Rect clip{1, 1, ROWS, COLS};
    bool draws_at(int row, int col) const {
        return row >= 1 && row <= ROWS && col >= 1 && col <= COLS && row >= clip.row &&
               row < clip.row + clip.rows && col >= clip.col && col < clip.col + clip.cols;
    }
    // Colours beneath the elements (ROWS*COLS, row-major): the screen once the
    // window's background and colour areas are painted. Elements that take
    // their colour from beneath read it here, so a stop drawn highlighted is
    // never taken for what lies beneath it. Empty while the areas are painted.
    std::vector<Attr> beneath;
    struct Stop {
        int element = -1;                  // index into def->elements
        std::string text;                  // what the field shows (entry, choice)
        std::vector<int> items;            // choice: element indices of its items
        int highlighted = 1;               // choice: item from 1
        int visible = -1;                  // point: rows holding data (-1: all)
    };
    std::vector<Stop> stops;               // stop n at index n-1
    std::vector<int> groups;               // repeat group ordinal g at index g-1: element index
    struct Attached {
        ScreenText* text;
        uint32_t prev_window;              // where it was shown before this screen took it
        int prev_element;
    };
    std::vector<Attached> texts;           // screen strings and display variables shown here
    int current = 0;                       // where input ended
    int next = 1;                          // the stop accept enters
    bool completing = false;
    bool backward = false;                 // travelling back (Esc, Up) into the next stop

    const Element& el(int i) const { return def->elements[static_cast<std::size_t>(i)]; }
    const Element& stop_el(int s) const { return el(stops[static_cast<std::size_t>(s - 1)].element); }
    Stop& st(int s) { return stops[static_cast<std::size_t>(s - 1)]; }
    const Stop& st(int s) const { return stops[static_cast<std::size_t>(s - 1)]; }
    int count() const { return static_cast<int>(stops.size()); }

    // ---- Geometry (screen coordinates)
    // The repeat group an element belongs to (nullptr when none).
    const Element* group_of(const Element& e) const;
    int instances(const Element& e) const;           // of its group; 1 outside a group
    int instance_of(const Element& e) const;         // the one its group's index variable picks
    Rect element_rect(int element, int instance) const;
    Rect stop_rect(int stop) const;                  // a menu: its highlighted item

    // ---- Colours
    Attr element_attr(const Element& e, int row, int col) const;
    Attr selected_attr(const Element& e, int row, int col) const;

    // ---- Drawing
    void draw_element_text(int element, int instance, std::string_view s);
    void draw_stop(int stop, bool selected);         // the stop's text, at its instance
    void draw_item(int element, bool selected);      // a choice item
    // The stop shows text (cut or padded to its width); a choice that shows
    // its variable has the item it holds highlighted.
    void set_field_text(int stop, std::string text);

    // The choice item (from 1) whose text is the variable's (as many
    // characters as the variable holds); 0 when none is.
    int item_matching(int stop, const Var& v) const;
    // The help name of the stop where input ended, else of the screen
    // (trimmed; empty when neither names one).
    std::string help_name() const;
};

}  // namespace kova::screen
