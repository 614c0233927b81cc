// Small screen services shared by the whole program: the progress bar and
// the progress window, window shadows, saving and restoring rectangles of the
// screen, and three string helpers.
//
// Handles (shadows, saved texts) are 32-bit numbers, 0 meaning "none held".
// They name blocks kept by this module, never raw addresses, so a stale or
// foreign handle is ignored instead of touching memory.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal.h"
#include "records/fields.h"
#include "screen/handler.h"

namespace kova {

// ---- Settings ----------------------------------------------------------------
// Bar colours: the done part black on green, the remaining part white on red.
inline BYTE PROGRESS_DONE_FG = 0;
inline BYTE PROGRESS_DONE_BG = 2;
inline BYTE PROGRESS_LEFT_FG = 15;
inline BYTE PROGRESS_LEFT_BG = 4;
// Shadows are drawn only while this is set.
inline BYTE SHADOWS_ON = 1;

// ---- Progress bar --------------------------------------------------------------

// Draws a bar of `width` cells at (row, column): the label "count/total (p%)"
// centred in it, the first p% of the cells in done_colour, the rest in
// remaining_colour (colours as background*16 + foreground). 100% is shown
// only when count has reached total.
void PROGRESSBAR_(LONG count, LONG total, SHORT row, SHORT column, SHORT width,
                  SHORT done_colour, SHORT remaining_colour);

// The cells PROGRESSBAR_ writes (after the row/column/width limits for a
// bar starting at column 1): for tests and for drawing into other buffers.
std::vector<platform::Cell> progress_bar_cells(LONG count, LONG total, int width,
                                               BYTE done_attr, BYTE remaining_attr);

// Counts one more item and redraws the bar of the progress window (row 23,
// column 4, 74 wide, the bar colours above).
void progress_step(LONG& count, LONG total);
template <class Number>
void PROGRESS_(Number& count, LONG total) {
    LONG c = static_cast<LONG>(count);
    progress_step(c, total);
    count = static_cast<Number>(c);
}

// Where the module draws progress of its own (the text-file repair): a row of
// 0 switches it off. progress_module_draw draws there when switched on.
void PROGRESSPOS_(SHORT row, SHORT column, SHORT width, SHORT done_colour,
                  SHORT remaining_colour);
void progress_module_draw(LONG count, LONG total);
bool progress_module_on();

// ---- The progress window ---------------------------------------------------------
// 6 rows by 80 at row 20, black on light grey, single-line frame. Row 2: the
// title (57 characters) at column 3, the counter at column 61, the unit (7
// characters) at column 72, blue on light grey. The bar is row 23, column 4,
// 74 wide, between a line of lower half blocks and one of upper half blocks.
class ProgressWindow {
public:
    void open();                          // saves what it covers
    void close();                         // restores it; ignored when not open
    bool is_open() const;
    void set_title(std::string_view title);
    void set_counter(LONG value);         // thousands separators, blank when 0
    void set_unit(std::string_view unit);
};
extern ProgressWindow PROGRESS_WINDOW;

class ProgressWindowOpen {
public:
    ProgressWindowOpen(std::string_view title = {}, std::string_view unit = {});
    ~ProgressWindowOpen();
    ProgressWindowOpen(const ProgressWindowOpen&) = delete;
    ProgressWindowOpen& operator=(const ProgressWindowOpen&) = delete;
};

// The counter text of the progress window: up to 10 digits with thousands
// separators, right-aligned in 11 places, blank for 0.
std::string progress_counter_text(LONG value);

// ---- Shadows -----------------------------------------------------------------------

// Draws the shadow of the window in the rectangle (row, column, height,
// width), following the window's real frame on the screen (cells above 127);
// stores a new handle, or leaves handle unchanged when nothing was drawn.
void SHADOWON__(SHORT row, SHORT column, SHORT height, SHORT width, LONG& handle);

// Restores the cells under both strips and sets handle to 0; 0 is ignored.
void SHADOWOFF_(LONG& handle);

// Shadow of a screen's window when SHADOWS_ON is set: the window's place on
// the screen (Handler::window_rect() of the screen just opened), or its
// row, column, height and width.
void SHADOWON_(const screen::Rect& window, LONG& handle);
void SHADOWON_(int row, int column, int height, int width, LONG& handle);

// RAII form: the shadow is removed when the guard goes, also on exceptions.
class ShadowHold {
public:
    ShadowHold() = default;
    ShadowHold(int row, int column, int height, int width) { on(row, column, height, width); }
    ~ShadowHold() { off(); }
    void on(int row, int column, int height, int width);  // through SHADOWON_
    void off() { SHADOWOFF_(handle_); }
    LONG handle() const { return handle_; }
    LONG& handle_ref() { return handle_; }   // for SHADOWON__ itself
    ShadowHold(const ShadowHold&) = delete;
    ShadowHold& operator=(const ShadowHold&) = delete;
private:
    LONG handle_ = 0;
};

// Number of shadow blocks and saved texts held (tests: nothing leaks).
int shadows_held();
int saved_texts_held();

// ---- Saved rectangles ------------------------------------------------------------------

// Saves the rectangle (clipped to the screen) into a new buffer; handle gets
// its number. Without memory the error state is set (INSUFFICIENT_MEMORY).
void GETTEXT__(LONG& handle, SHORT row, SHORT column, SHORT height, SHORT width);
// Writes the buffer back to the same rectangle, frees it, sets handle to 0.
void PUTTEXT__(LONG& handle, SHORT row, SHORT column, SHORT height, SHORT width);

// ---- Strings and the video mode -----------------------------------------------------------

// Characters up to and including the last non-blank one; 0 for all blank.
LONG CLIPLEN_(std::string_view text);

// Position (from 1) of sought in text, both without trailing blanks,
// comparing from start (<= 0: 1) in steps of step (<= 0: the length of
// sought); 0 when not found or when sought is blank. Exact case.
LONG INSTRING_(std::string_view sought, std::string_view text, SHORT step, LONG start);

// The video mode the program runs in: 3, 80x25 colour text.
SHORT VIDEOMODE_();

}  // namespace kova
