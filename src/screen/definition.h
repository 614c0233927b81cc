// Screens as data. A screen is a header and an ordered list of elements,
// declared once in the module that owns it, for example:
//
//   using namespace kova::screen;
//   ScreenText msg_slot;
//   const ScreenDef TRCODEU_SCREEN{
//       .colour = attr(WHITE, GREEN), .rows = 6, .cols = 48,   // no row/col: pop-up
//       .help = "TRCODUPD",
//       .elements = {
//           screen_string(2, 10, 30, msg_slot),
//           text(4, 3, "Trouble Code: "),
//           text(5, 3, "Description : "),
//           hidden(3, 40),                                        // stop 1
//           entry(4, 17, str(3), &TRC.TRCODE).left().numpad(),     // stop 2
//           entry(5, 17, str(30), &TRC.TRDESCRIBE).upper().left().leave_full(),
//           hidden(6, 46),                                        // stop 4
//           pause(6, 46, ""),                                     // stop 5
//       }};
//
// A definition owns every text it holds (texts, items, prompts, help names,
// patterns): a text built at run time may go the moment the definition is
// built, and a copy of a definition stands on its own.
//
// Rows and columns of elements count from 1 inside the window. Colours left
// at 0 in an element builder mean "the screen's colour" (see the builders).
// Stops (entry, choice, pause, point) are numbered 1, 2, ... in definition
// order; hidden stops are entries without format and variable.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "screen/colour.h"
#include "screen/format.h"
#include "screen/var.h"

namespace kova::screen {

class WindowStack;

enum class ElemKind : uint8_t {
    text,            // drawn once when the screen opens (compressed when flagged)
    screen_string,   // a string that lives on the screen (ScreenText)
    display,         // a value shown through its format when assigned (ScreenText)
    colour_area,     // paints rows x cols in the element's colour
    frame,           // the border of a rows x cols rectangle (FrameChars in text)
    entry,           // input stop editing its variable; hidden without format and variable
    choice,          // input stop offering the choice items that follow it
    item,            // one item of the preceding choice field
    pause,           // input stop waiting for one key
    point,           // highlight bar of a repeat group (a table); index variable = bar row
    repeat,          // repeat group: members repeat down first, then across
};

// Display flags of an element.
namespace show {
constexpr uint8_t BENEATH = 0x01;      // colour taken from the screen beneath
constexpr uint8_t BLINK = 0x02;        // sets bit 7
constexpr uint8_t REVERSE = 0x04;      // fore- and background swapped
constexpr uint8_t BRIGHT = 0x08;       // sets bit 3 (high intensity)
constexpr uint8_t SEL_REVERSE = 0x10;  // selected colour = reverse of the normal colour
constexpr uint8_t COMPRESSED = 0x20;   // text stored with runs: 0xFF, char, count
}  // namespace show

// Entry-field attributes.
namespace att {
constexpr uint8_t REQUIRED = 0x01;     // cannot be left forward while blank (going back and
                                       // the alert keys still leave it: a form can always be
                                       // backed out of or cancelled)
constexpr uint8_t UPPER = 0x02;        // typed letters become capitals
constexpr uint8_t LEFT = 0x04;         // leading blanks removed on completion
constexpr uint8_t NUMPAD = 0x08;       // numeric keypad: accepted, no effect (no Num Lock on Unix)
constexpr uint8_t LEAVE_FULL = 0x10;   // typing the last position completes the field
constexpr uint8_t OVERWRITE = 0x20;    // editing starts in overwrite mode
constexpr uint8_t INSERT = 0x40;       // editing starts in insert mode
constexpr uint8_t CODES = 0x80;        // any byte can be typed by its decimal code: Alt held with
                                       // the digits, or Ctrl-V and the digits (up to three)
}  // namespace att

// A screen string or display variable: assigning writes at the element's
// place (through the display variable's format); get() reads the screen.
// Inside a repeat group the group's index variable picks the instance at the
// moment of the call. While no open screen shows it, it only keeps the value.
class ScreenText {
public:
    ScreenText() = default;
    ScreenText(const ScreenText&) = delete;
    ScreenText& operator=(const ScreenText&) = delete;
    ~ScreenText();

    ScreenText& operator=(std::string_view s) { set(s); return *this; }
    void set(std::string_view s);
    void set(double v);                  // through the element's format (numeric, date, ...)
    std::string get() const;             // the text on the screen, full width
    std::string trimmed() const;         // without trailing blanks
    bool on_screen() const { return h_ != nullptr; }

private:
    friend class WindowStack;
    WindowStack* h_ = nullptr;       // the window stack of the open screen showing it, else null
    WindowStack* owner_ = nullptr;   // the window stack that knows this object (kept while detached)
    uint32_t window_ = 0;   // serial of the open screen it is attached to
    int element_ = -1;      // element index in that screen's definition
    std::string value_;     // last value given (text as written)
};

struct Element {
    ElemKind kind = ElemKind::text;
    uint8_t flags = 0;               // show::...
    Attr colour = 0;                 // 0: the screen's colour
    int row = 1, col = 1;            // inside the window, from 1
    int group = 0;                   // repeat group ordinal (1 = first repeat element), 0 none
    std::string text{};              // text, choice item, pause string (the definition's own copy)
    int length = 0;                  // screen string length; text/item length (0: text.size())
    Attr sel_colour = 0;             // selected colour of stops and items (0: reverse of normal)
    std::string help{};              // help name of a stop (trailing blanks ignored)
    Format format{};                 // display variable, entry, choice
    Var var{};                       // entry/choice variable; point/repeat index variable
    uint8_t attrs = 0;               // att::...
    int items = 0;                   // choice: item count (0: the items that follow)
    int rows = 0, cols = 0;          // colour area size; point bar height, width; repeat down, across
    int row_step = 1, col_step = 0;  // repeat group
    ScreenText* target = nullptr;    // screen string, display variable

    // Chainable switches.
    constexpr Element& required() { attrs |= att::REQUIRED; return *this; }
    constexpr Element& upper() { attrs |= att::UPPER; return *this; }
    constexpr Element& left() { attrs |= att::LEFT; return *this; }
    constexpr Element& numpad() { attrs |= att::NUMPAD; return *this; }
    constexpr Element& leave_full() { attrs |= att::LEAVE_FULL; return *this; }
    constexpr Element& overwrite() { attrs |= att::OVERWRITE; return *this; }
    constexpr Element& insert() { attrs |= att::INSERT; return *this; }
    constexpr Element& codes() { attrs |= att::CODES; return *this; }
    constexpr Element& with_help(std::string_view h) { help = h; return *this; }
    constexpr Element& in(int g) { group = g; return *this; }
    constexpr Element& flag(uint8_t f) { flags |= f; return *this; }
    constexpr Element& beneath() { return flag(show::BENEATH); }
    constexpr Element& blink() { return flag(show::BLINK); }
    constexpr Element& reverse() { return flag(show::REVERSE); }
    constexpr Element& bright() { return flag(show::BRIGHT); }
    constexpr Element& sel(Attr a) { sel_colour = a; flags &= ~show::SEL_REVERSE; return *this; }
    constexpr Element& sel_reverse() { return flag(show::SEL_REVERSE); }

    bool is_stop() const {
        return kind == ElemKind::entry || kind == ElemKind::choice || kind == ElemKind::pause ||
               kind == ElemKind::point;
    }
    bool hidden() const { return kind == ElemKind::entry && format.none() && var.none(); }
};

// The characters of a frame (code page 437): corners and sides, and the ends
// and line of a rule drawn across the framed window (see rule()).
struct FrameChars {
    uint8_t tl, top, tr, left, right, bl, bottom, br;
    uint8_t rule_left, rule, rule_right;
};
inline constexpr FrameChars SINGLE_FRAME{0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9, 0xC3, 0xC4, 0xB4};
// Double lines, with single-line rules joined to the sides.
inline constexpr FrameChars DOUBLE_FRAME{0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC, 0xC7, 0xC4, 0xB6};
// Single lines at the top and left, double lines at the right and bottom.
inline constexpr FrameChars SINGLE_DOUBLE_FRAME{0xDA, 0xC4, 0xB7, 0xB3, 0xBA, 0xD4, 0xCD, 0xBC, 0xC3, 0xC4, 0xB6};
// Solid blocks all round.
inline constexpr FrameChars BLOCK_FRAME{0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB};
// The boxes of the messages and questions: a full block in each corner and
// down the sides, upper half blocks along the top, lower half blocks along
// the bottom.
inline constexpr FrameChars HALF_BLOCK_FRAME{0xDB, 0xDF, 0xDB, 0xDB, 0xDB, 0xDB, 0xDC, 0xDB, 0xDB, 0xDB, 0xDB};

// ---- Element builders ----------------------------------------------------
// A colour of 0 means the screen's colour; a selected colour of 0 means the
// reverse of the normal colour.
inline Element text(int row, int col, std::string_view s, Attr colour = 0) {
    Element e; e.kind = ElemKind::text; e.row = row; e.col = col; e.text = s; e.colour = colour;
    return e;
}
// Compressed text: 0xFF, character, count stands for count copies.
inline Element ctext(int row, int col, std::string_view s, Attr colour = 0) {
    Element e = text(row, col, s, colour); e.flags |= show::COMPRESSED;
    return e;
}
inline Element screen_string(int row, int col, int length, ScreenText& target, Attr colour = 0) {
    Element e; e.kind = ElemKind::screen_string; e.row = row; e.col = col; e.length = length;
    e.target = &target; e.colour = colour; e.format = str(length);
    return e;
}
inline Element display(int row, int col, Format f, ScreenText& target, Attr colour = 0) {
    Element e; e.kind = ElemKind::display; e.row = row; e.col = col; e.format = f;
    e.length = f.width; e.target = &target; e.colour = colour;
    return e;
}
inline Element colour_area(int row, int col, int rows, int cols, Attr colour) {
    Element e; e.kind = ElemKind::colour_area; e.row = row; e.col = col; e.rows = rows;
    e.cols = cols; e.colour = colour;
    return e;
}
// The frame of a rows x cols rectangle at (row, col): corners, top and
// bottom lines, the sides between them; the inside is left as it is.
inline Element frame(int row, int col, int rows, int cols, const FrameChars& f, Attr colour = 0) {
    Element e; e.kind = ElemKind::frame; e.row = row; e.col = col; e.rows = rows; e.cols = cols;
    e.colour = colour;
    e.text = {static_cast<char>(f.tl), static_cast<char>(f.top), static_cast<char>(f.tr),
              static_cast<char>(f.left), static_cast<char>(f.right), static_cast<char>(f.bl),
              static_cast<char>(f.bottom), static_cast<char>(f.br)};
    return e;
}
// A rule across a framed window's row, cols wide from col: its ends join
// the frame's sides.
inline Element rule(int row, int col, int cols, const FrameChars& f, Attr colour = 0) {
    std::string s(static_cast<std::size_t>(cols < 2 ? 2 : cols), static_cast<char>(f.rule));
    s.front() = static_cast<char>(f.rule_left);
    s.back() = static_cast<char>(f.rule_right);
    return text(row, col, s, colour);
}
inline Element entry(int row, int col, Format f, Var v, Attr colour = 0, Attr sel_colour = 0) {
    Element e; e.kind = ElemKind::entry; e.row = row; e.col = col; e.format = f; e.var = v;
    e.colour = colour; e.sel_colour = sel_colour;
    return e;
}
inline Element hidden(int row, int col) { return entry(row, col, Format{}, Var{}); }
inline Element choice(int row, int col, Format f, Var v, Attr colour = 0, Attr sel_colour = 0) {
    Element e = entry(row, col, f, v, colour, sel_colour); e.kind = ElemKind::choice;
    return e;
}
inline Element item(int row, int col, std::string_view s, Attr colour = 0, Attr sel_colour = 0) {
    Element e; e.kind = ElemKind::item; e.row = row; e.col = col; e.text = s; e.colour = colour;
    e.sel_colour = sel_colour;
    return e;
}
inline Element pause(int row, int col, std::string_view prompt, Attr colour = 0) {
    Element e; e.kind = ElemKind::pause; e.row = row; e.col = col; e.text = prompt;
    e.colour = colour;
    return e;
}
// The bar of a table: height x width at (row, col) of the first instance of
// its repeat group; index holds the bar's instance (1 = first row).
inline Element point(int row, int col, int height, int width, Var index, Attr colour = 0,
                     Attr sel_colour = 0) {
    Element e; e.kind = ElemKind::point; e.row = row; e.col = col; e.rows = height;
    e.cols = width; e.var = index; e.colour = colour; e.sel_colour = sel_colour;
    return e;
}
// Members (elements with .in(g)) repeat rows_down times with row_step, then
// cols_across times with col_step. index: the group's index variable, the
// instance (1..rows_down*cols_across) that screen strings and display
// variables of the group write to.
inline Element repeat(int rows_down, int cols_across, int row_step, int col_step, Var index) {
    Element e; e.kind = ElemKind::repeat; e.rows = rows_down; e.cols = cols_across;
    e.row_step = row_step; e.col_step = col_step; e.var = index;
    return e;
}

// The header.
struct ScreenDef {
    bool save_screen = false;     // save all 25x80 on open, restore on close
    bool in_window = true;        // draw and clear only inside the window (else fill the screen)
    bool colour_beneath = false;  // take colours from beneath: the window paints no background
    Attr colour = DEFAULT_ATTR;   // the window's background
    int rows = 0, cols = 0;       // 0 rows: the full screen (25 x 80)
    int row = 0, col = 0;         // top-left on the screen; 0: pop-up, placed by the handler
    std::string help{};           // help name of the whole screen
    std::vector<Element> elements{};
};

// Appends stop e to the elements of a definition being built, as stop
// number n: n must be the number the stop gets there (the stops before it
// plus one), so a screen's named stop constants cannot drift from its
// element list. A mismatch is a fault of the definition: std::logic_error
// when the definition is built.
inline void add_stop(std::vector<Element>& elements, int n, Element e) {
    int before = 0;
    for (const Element& x : elements) before += x.is_stop() ? 1 : 0;
    if (!e.is_stop() || before + 1 != n)
        throw std::logic_error("screen definition: stop " + std::to_string(n) + " would be stop " +
                               std::to_string(before + 1));
    elements.push_back(std::move(e));
}

// Expands compressed text (0xFF, char, count runs; a truncated run at the
// end is dropped).
std::string expand_text(std::string_view compressed);
// The text of a text, choice item or pause stop as it shows: expanded when
// stored compressed.
std::string element_text(const Element& e);
// How many columns that text takes, without expanding an uncompressed one.
int element_text_width(const Element& e);
// The character a frame element draws at (r, c) of its rectangle, both from
// 0; 0 inside the frame, where it draws nothing.
uint8_t frame_char(const Element& e, int r, int c);

}  // namespace kova::screen
