// Internal to the screen handler: the record of an open screen.
#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "screen/handler.h"

namespace kova::screen {

// The part of a rectangle that lies on the screen; rows and cols 0 when
// none does. Loops over it cost at most the screen, whatever was asked.
inline Rect screen_part(int row, int col, int rows, int cols) {
    const int r0 = std::max(row, 1), c0 = std::max(col, 1);
    const auto r1 = std::min<int64_t>(int64_t{row} + std::max(rows, 0) - 1, ROWS);
    const auto c1 = std::min<int64_t>(int64_t{col} + std::max(cols, 0) - 1, COLS);
    if (r1 < r0 || c1 < c0) return {std::clamp(row, 1, ROWS), std::clamp(col, 1, COLS), 0, 0};
    return {r0, c0, static_cast<int>(r1 - r0 + 1), static_cast<int>(c1 - c0 + 1)};
}
inline Rect screen_part(const Rect& r) { return screen_part(r.row, r.col, r.rows, r.cols); }

struct Handler::Open {
    const ScreenDef* def = nullptr;
    uint32_t serial = 0;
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
};

// Help texts (help.cpp).
struct HelpTopic {
    std::string title;
    std::vector<std::string> lines;
    std::string problem;   // why the file could not be read (unreadable)
};
// unreadable: the help file is there but is not a regular file, is too
// large, or refuses reading; nothing of it is read.
enum class HelpLookup { found, no_file, no_topic, unreadable };
HelpLookup find_help(const std::string& file, std::string_view name, HelpTopic& out);

}  // namespace kova::screen
