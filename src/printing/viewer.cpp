/*
 * Shows a text file full screen, with scrolling, locked rows and columns, search, marked ranges
 * and printing. VIEW_ opens the file in the one view module, then loops: Viewer::update paints
 * what changed, a key is read, and the key alters the Viewer's state for the next update. Painting
 * depends on comparing top and left with shown_top and shown_left, so code that changes the text
 * area by other means must set those too. Lines are indexed as they are read, so the line count is
 * final only once ended is set. One-time messages reach the title row through FORM_MSG.
 */
#include "printing/viewer.h"

#include <algorithm>

#include "forms/settings.h"
#include "library/alerts.h"
#include "library/dos1.h"
#include "library/messages.h"
#include "library/popup.h"
#include "library/progress.h"
#include "library/report_output.h"
#include "printing/destination.h"
#include "printing/printer_control.h"
#include "printing/view_file.h"
#include "printing/windows.h"
#include "records/errors.h"
#include "screen/handler.h"

namespace kova {

namespace {

using namespace kova::screen;
using printing::view_module;

// Text row r lies on screen row r + 1, because row 1 is the title; row 25 is the status line.
constexpr int TEXT_ROWS = 23;   // screen rows 2 to 24
constexpr int TEXT_COLS = 80;
constexpr key::Code HELP_CODE = 9999;   // F1 while the viewer waits
constexpr Attr TEXT_COLOUR = attr(BLACK, LIGHTGREY);
constexpr Attr TITLE_COLOUR = attr(YELLOW, BLUE);
constexpr Attr STATUS_COLOUR = attr(LIGHTGREY, BLUE);
constexpr Attr VALUE_COLOUR = attr(LIGHTCYAN, BLUE);
constexpr Attr KEY_COLOUR = attr(WHITE, BLUE);
constexpr Attr LOCK_COLOUR = attr(WHITE, RED);
constexpr Attr UNLOCK_COLOUR = attr(LIGHTGREY, BLUE);
constexpr char PAGE_BAR = '\x16';
constexpr char POINT_DOT = '\xFA';

// The screen definition below is built once and names these strings; Viewer::update assigns them
// before each key is awaited.
ScreenText title_text, rows_text, columns_text, marked_text;

const ScreenDef& viewer_screen() {
    static const ScreenDef def{
        .colour = TEXT_COLOUR, .rows = 25, .cols = 80, .row = 1, .col = 1,
        .elements = {
            colour_area(1, 1, 1, 80, TITLE_COLOUR),
            screen_string(1, 2, 78, title_text, TITLE_COLOUR),
            colour_area(25, 1, 1, 80, STATUS_COLOUR),
            text(25, 1, " Rows:", STATUS_COLOUR),
            screen_string(25, 7, 11, rows_text, VALUE_COLOUR),
            text(25, 18, "\xB3" "Columns:", STATUS_COLOUR),
            screen_string(25, 27, 7, columns_text, VALUE_COLOUR),
            text(25, 34, "\xB3" "Marked:", STATUS_COLOUR),
            screen_string(25, 42, 11, marked_text, VALUE_COLOUR),
            text(25, 53, "\xB3", STATUS_COLOUR),
            text(25, 54, "\x1B\x12\x1A", KEY_COLOUR),
            text(25, 57, "-Move", STATUS_COLOUR),
            text(25, 63, "Esc", KEY_COLOUR),
            text(25, 66, "-Exit", STATUS_COLOUR),
            text(25, 72, "F1", KEY_COLOUR),
            text(25, 74, "-Help", STATUS_COLOUR),
        }};
    return def;
}

// Built in a lambda because add_block_frame appends to the element list before the text lines do.
// Nothing ties these lines to the keys handled in VIEW_, so the two must be changed together.
const ScreenDef& help_screen() {
    static const ScreenDef def = [] {
        ScreenDef d;
        d.colour = attr(BLUE, LIGHTGREY);
        d.rows = 19;
        d.cols = 56;
        d.row = 4;
        d.col = 13;
        auto& el = d.elements;
        printing::add_block_frame(el, 19, 56, "Viewer Help");
        el.push_back(text(3, 4, "\x18 \x19          one line up or down"));
        el.push_back(text(4, 4, "PgUp PgDn    one page up or down"));
        el.push_back(text(5, 4, "Ctrl-PgUp    the first page"));
        el.push_back(text(6, 4, "Ctrl-PgDn    the last page (reads the whole report)"));
        el.push_back(text(7, 4, "\x1B \x1A          ten columns left or right"));
        el.push_back(text(8, 4, "Home End     first column, end of the longest line"));
        el.push_back(text(10, 4, "S  Search            A  Search again"));
        el.push_back(text(11, 4, "R  Lock rows         C  Lock columns"));
        el.push_back(text(12, 4, "U  Unlock rows and columns"));
        el.push_back(text(13, 4, "T  Mark top line     B  Mark bottom line"));
        el.push_back(text(14, 4, "P  Print the marked lines (all when none are)"));
        el.push_back(text(15, 4, "   A letter works alone, with Ctrl or with Alt."));
        el.push_back(text(17, 4, "Esc leaves the viewer.    Press any key..."));
        return d;
    }();
    return def;
}

const ScreenDef& search_screen();
Str<30> search_entry;

// Whether the key is the letter command (capital, small, Ctrl, Alt).
bool is_command(key::Code k, char capital) {
    // Adding 32 turns an ASCII capital into its small letter: 'S' is 83 and 's' is 115.
    return k == capital || k == capital + 32 || k == key::ctrl(capital) || k == key::alt(capital);
}

std::string range_text(LONG a, LONG b) { return std::to_string(a) + "-" + std::to_string(b); }

// The state of one call of VIEW_.
struct Viewer {
    Handler& h = handler();
    // The line on the first scrolling row and the line column at the first scrolling screen
    // column; with locks set these are not the screen's corner.
    LONG top = 1, left = 1;
    LONG indexed = 0;
    BYTE ended = 0;              // a read has passed the last line
    // 1 means nothing is locked; 4 means text rows 1 to 3 stay still and 20 rows scroll.
    int lock_rows = 1;           // first text row that scrolls
    int lock_cols = 1;           // first screen column that scrolls
    LONG locked_left = 1;        // the line column the locked columns start at
    LONG mark_from = 0, mark_to = 0;
    Str<30> search;
    // -1 forces a full redraw. 0 would not do: with top at 1 it would look like a move of one
    // line, and update would scroll instead.
    LONG shown_top = -1, shown_left = -1;

    int rows() const { return TEXT_ROWS - lock_rows + 1; }
    int width() const { return TEXT_COLS - lock_cols + 1; }
    // The scrolling part may not move left over the locked columns: with locked_left 1 and
    // lock_cols 11, columns 1 to 10 are locked and the lowest left is 11.
    LONG min_left() const { return lock_cols > 1 ? locked_left + lock_cols - 1 : 1; }
    // The line shown on text row r (1..23).
    LONG line_of_row(int r) const {
        if (r >= lock_rows) return top + (r - lock_rows);
        return top - (lock_rows - r);
    }
    // Reads zero characters: the call serves to index up to the line and to learn whether it
    // exists, refreshing indexed and ended on the way.
    bool exists(LONG line) {
        if (line < 1) return false;
        std::string t;
        int ok = printing::VIEWREAD__(line, t, 1, 0, indexed, ended);
        CHKERR("VIEWSHW_/46");
        return ok == 1;
    }
    // The lines indexed so far, which is the file's last line only when the whole file is indexed;
    // callers test ended or index everything first.
    LONG last_line() const { return view_module().indexed(); }

    // Paints one text row from up to two reads: the scrolling part from left, and the locked
    // columns from locked_left. A row with no line behind it is painted blank.
    void draw_row(int r) {
        const int srow = r + 1;
        const LONG line = line_of_row(r);
        std::string locked, rest;
        bool page_break = false;
        if (line >= 1) {
            printing::ViewLine vl;
            bool ok = view_module().read(line, static_cast<int>(left), width(), vl);
            CHKERR("VIEWSHW_/46");
            if (!ok) {
                // The line lies past the end. Recording it here lets update, which looks at ended
                // after drawing, show the end message in the same pass.
                ended = 1;
            } else {
                page_break = vl.page_break;
                rest = vl.text;
                // A page break needs no second read, since its bar covers the full row.
                if (lock_cols > 1 && !page_break) {
                    view_module().read(line, static_cast<int>(locked_left), lock_cols - 1, vl);
                    CHKERR("VIEWSHW_/46");
                    locked = vl.text;
                }
            }
            indexed = view_module().indexed();
        }
        if (page_break) {
            h.write(srow, 1, std::string(TEXT_COLS, PAGE_BAR), TEXT_COLOUR);
            if (lock_cols > 1) h.colour_area(srow, 1, 1, lock_cols - 1, LOCK_COLOUR);
            return;
        }
        // The two parts are padded to 80 columns together (10 + 70 when lock_cols is 11), so
        // whatever the row held before is overwritten.
        locked.resize(static_cast<std::size_t>(lock_cols - 1), ' ');
        rest.resize(static_cast<std::size_t>(width()), ' ');
        if (lock_cols > 1) h.write(srow, 1, locked, LOCK_COLOUR);
        h.write(srow, lock_cols, rest, TEXT_COLOUR);
    }

    // Brings the screen in line with the state. A move of one line scrolls the area and draws the
    // single row that opened; another move redraws the scrolling rows; no move leaves the text
    // alone and refreshes only the title and status texts.
    void update() {
        const int first = lock_rows;
        if (top == shown_top + 1 && left == shown_left) {
            // The area starts at screen row first + 1, so locked rows stay where they are.
            h.scroll_area(first + 1, 1, rows(), TEXT_COLS, 1);
            draw_row(TEXT_ROWS);
        } else if (top == shown_top - 1 && left == shown_left) {
            h.scroll_area(first + 1, 1, rows(), TEXT_COLS, -1);
            draw_row(first);
        } else if (top != shown_top || left != shown_left) {
            for (int r = first; r <= TEXT_ROWS; ++r) draw_row(r);
        }
        shown_top = top;
        shown_left = left;
        LONG last = top + rows() - 1;
        // Must come after the drawing, which may have just set ended. For a 10-line file last is
        // 23 at first, then cut to 10, giving "1-10"; max keeps it from falling below top when the
        // file is empty.
        const bool end_on_screen = ended && last >= last_line();
        if (end_on_screen) last = std::max(top, last_line());
        columns_text = range_text(left, left + width() - 1);
        rows_text = range_text(top, last);
        // Unset ends are spelled out: only a top mark at 5 gives "5-END", only a bottom mark at 9
        // gives "TOP-9".
        if (mark_from == 0 && mark_to == 0) marked_text = "ALL";
        else if (mark_from && mark_to) marked_text = range_text(mark_from, mark_to);
        else if (mark_from) marked_text = std::to_string(mark_from) + "-END";
        else marked_text = "TOP-" + std::to_string(mark_to);
        std::string msg;
        // A pending message wins over the end text, and the end text over the start text, so a
        // file that fits on one screen shows the end. FORM_MSG is cleared below, so it lasts for
        // one update.
        if (!FORM_MSG.blank()) msg = FORM_MSG.str();
        else if (end_on_screen) msg = VIEWMSG_(2);
        else if (top == 1) msg = VIEWMSG_(1);
        title_text = justify_text(msg, 78, "C");
        FORM_MSG.clear();
    }

    // A blinking text on the message line while long work runs.
    struct Busy {
        // Held as a member, so the message line stays open as long as the Busy object lives.
        MessageLineOpen line;
        Busy(std::string_view text, int fg) {
            SETMESSAGE_(text, "C", 0, fg, MSG_BG);
            handler().present();
        }
    };

    void to_end() {
        if (!ended) {
            Busy b(VIEWMSG_(7), MSG_FG | 16);
            view_module().index_all();
            indexed = view_module().indexed();
            ended = 1;
        }
    }

    LONG last_full_page() const { return std::max<LONG>(1, last_line() - rows() + 1); }

    void page_down() {
        LONG want = top + rows();
        if (!ended && !exists(want + rows() - 1)) ended = 1;
        if (ended) want = std::max(top, std::min(want, last_full_page()));
        top = want;
    }

    LONG do_search(bool ask);
    int point(LONG& position, char kind);
    void lock(int count, char kind);
    void unlock();
    void mark(bool top_line);
    void print();
};

// The hidden field is stop 1 and the entry is stop 2; do_search selects and tests stop 2, so the
// order here matters.
const ScreenDef& search_screen() {
    static const ScreenDef def{
        .colour = attr(BLUE, LIGHTGREY), .rows = 3, .cols = 41, .row = 10, .col = 21,
        .elements = {
            text(2, 3, "Search"),
            hidden(2, 10),                                                        // 1
            entry(2, 10, str(30), &search_entry, attr(WHITE, BLUE), attr(YELLOW, BLUE))
                .upper().left(),                                                  // 2
        }};
    return def;
}

// Returns the line found, or 0 when none matches or the search text is blank. With ask the old
// text is cleared first, so a cancelled window also forgets the previous search.
LONG Viewer::do_search(bool ask) {
    if (ask) {
        search.clear();
        search_entry.clear();
        Window w = h.open(search_screen());
        // These are the row, column, height and width of search_screen and must be kept equal to
        // them.
        ShadowHold shadow(10, 21, 3, 41);
        h.alert_clear();
        h.alert_add(key::CTRL_ESC);
        h.alert_add(key::CTRL_ENTER);
        h.select(2);
        h.accept();
        const key::Code k = h.last_key();
        // The text is taken unless Ctrl-Esc ended the entry, and only while the entry is still the
        // current stop.
        const bool take = k != key::CTRL_ESC && h.current_stop() == 2;
        if (take && k == key::CTRL_ENTER) h.update(2, 2);
        h.alert_clear();
        if (take) search = search_entry;
    }
    if (search.blank()) return 0;
    Busy b(VIEWMSG_(6), MSG_FG | 16);
    LONG found = printing::VIEWSEARCH__(search.view(), top + 1, indexed, ended);
    // A failed search has run through to the end of the file, so the index is complete.
    if (found == 0) ended = 1;
    return found;
}

// Lets the user move a reversed bar over the text: a column for 'C', a row for 'R' and 'L'.
// Returns 1 with the chosen text row or screen column in position, or 0 with position untouched
// when cancelled.
int Viewer::point(LONG& position, char kind) {
    if (kind != 'R' && kind != 'C' && kind != 'L') {
        PAUSEMSG_("Invalid call to ViewPoint_().  Must be R/C/L!", std::nullopt, 1, ALERT_FG, ALERT_BG);
        GODOS(1);
    }
    SavedText under = h.save_text(2, 1, TEXT_ROWS, TEXT_COLS);
    // Puts the text back on each way out of the loop, removing dots and bar. Colouring of locked
    // parts must therefore wait until point has returned.
    struct Restore {
        Handler& h;
        SavedText& s;
        ~Restore() { h.restore_text(s); }
    } restore{h, under};
    // Dots on empty places, so the pointer shows there too.
    if (kind == 'C') {
        for (int c = 1; c <= TEXT_COLS; ++c) {
            Cell cell = h.cell(2, c);
            if (cell.ch == ' ' || cell.ch == 0) h.put_cell(2, c, Cell{static_cast<uint8_t>(POINT_DOT), cell.attr});
        }
    } else {
        for (int r = 2; r <= TEXT_ROWS + 1; ++r) {
            Cell cell = h.cell(r, 1);
            if (cell.ch == ' ' || cell.ch == 0) h.put_cell(r, 1, Cell{static_cast<uint8_t>(POINT_DOT), cell.attr});
        }
    }
    // Locking stops one short, at row 22 or column 79, so that at least one row or column still
    // scrolls; marking may use all 23 rows.
    const int last = kind == 'R' ? TEXT_ROWS - 1 : kind == 'L' ? TEXT_ROWS : TEXT_COLS - 1;
    int at = static_cast<int>(std::clamp<LONG>(position, 1, last));
    // A second copy, with the dots in it. Restoring it at the start of each turn wipes the
    // previous bar without having to remember where it was.
    SavedText marked = h.save_text(2, 1, TEXT_ROWS, TEXT_COLS);
    CursorKept cursor(h);
    h.set_cursor_shape(CursorShape::hidden);
    for (;;) {
        h.restore_text(marked);
        if (kind == 'C') {
            for (int r = 2; r <= TEXT_ROWS + 1; ++r) {
                Cell c = h.cell(r, at);
                h.put_cell(r, at, Cell{c.ch, reversed(c.attr)});
            }
        } else {
            for (int c = 1; c <= TEXT_COLS; ++c) {
                Cell cell = h.cell(at + 1, c);
                h.put_cell(at + 1, c, Cell{cell.ch, reversed(cell.attr)});
            }
        }
        key::Code k = h.read_key();
        const bool across = kind == 'C';
        if (k == key::ESC || k == key::CTRL_ESC) return 0;
        if (k == key::ENTER) {
            position = at;
            return 1;
        }
        if ((across && k == key::RIGHT) || (!across && k == key::DOWN)) at = std::min(at + 1, last);
        else if ((across && k == key::LEFT) || (!across && k == key::UP)) at = std::max(at - 1, 1);
        else if (k == key::HOME || k == key::PGUP) at = 1;
        else if (k == key::END || k == key::PGDN) at = last;
    }
}

// Only recolours, as the text is already in place. count is the first row or column that still
// scrolls, so a count of 4 colours text rows 1 to 3, which are screen rows 2 to 4.
void Viewer::lock(int count, char kind) {
    if (kind == 'R') {
        for (int r = 1; r < count; ++r) h.colour_area(r + 1, 1, 1, TEXT_COLS, LOCK_COLOUR);
    } else {
        h.colour_area(2, 1, TEXT_ROWS, count - 1, LOCK_COLOUR);
    }
}

void Viewer::unlock() {
    for (int r = 1; r < lock_rows; ++r) h.colour_area(r + 1, 1, 1, TEXT_COLS, UNLOCK_COLOUR);
    // Has to run before locked_left is reset below, or the view would jump to column 1. top is
    // kept, so its line moves up to the first text row.
    if (lock_cols > 1) left = locked_left;
    lock_rows = 1;
    lock_cols = 1;
    locked_left = 1;
    shown_top = -1;
}

// Offers a bar starting at the first scrolling row for the top mark and at the last row for the
// bottom mark, then turns the chosen row into a line number.
void Viewer::mark(bool top_line) {
    LONG row = top_line ? lock_rows : TEXT_ROWS;
    int chosen = 0;
    {
        MessageLineOpen line;
        SETMESSAGE_(VIEWMSG_(top_line ? 9 : 10));
        chosen = point(row, 'L');
    }
    if (!chosen) return;
    LONG l = line_of_row(static_cast<int>(row));
    if (l < 1) l = 1;
    if (top_line) mark_from = l;
    else mark_to = l;
    FORM_MSG = VIEWMSG_(top_line ? 11 : 12);
}

// Prints the marked range once per copy, stopping at the first error. The printer control record
// is put back on each return, since the choice of device and the INITPC_ calls are made for this
// printing alone.
void Viewer::print() {
    SHORT mode = 0, copies = 1;
    const PC__Record saved = PC_.RECORD;
    struct Back {
        const PC__Record& r;
        ~Back() { PC_.RECORD = r; }
    } back{saved};
    if (GETDEVICE_(mode, copies, true) != 1) return;
    // Mode 3 has its own path: INITPC_DISK_ before the copying and FIXFILE_ after it, with no
    // delivery to a printer.
    if (mode == 3) INITPC_DISK_();
    else INITPC_PRN_();
    for (SHORT c = 0; c < copies; ++c) {
        {
            MessageLineOpen line;
            // Read after the message line has opened, so it takes the text colour found there; 16
            // adds the blinking.
            const int fg = (h.cell(25, 1).attr & 0x0F) | 16;
            LONG from = mark_from ? mark_from : 1;
            LONG to = mark_to;
            // Without a bottom mark the last line must be known, so the rest of the file is
            // indexed. This sets ended, and further copies skip it.
            if (!to) {
                if (!ended) {
                    SETMESSAGE_(VIEWMSG_(7), "C", 0, MSG_FG | 16, MSG_BG);
                    h.present();
                    view_module().index_all();
                    indexed = view_module().indexed();
                    ended = 1;
                }
                to = last_line();
            }
            SETMESSAGE_(VIEWMSG_(13), "C", 0, fg, MSG_BG);
            h.present();
            printing::VIEWPRINT__(Mem.Device.view(), from, to, PC_.RECORD, PC_RECLEN);
        }
        // VIEWPRINT__ returns nothing, so its failure shows in the error state. Finishing or
        // delivering is done only after a good copy; the test further down catches errors from the
        // copying as well as from the finishing step.
        if (errorcode() == 0) {
            if (mode == 3) FIXFILE_(Mem.Device.view());
            else {
                PrintDelivery d = deliver_printer_output();
                if (!d.delivered) {
                    PAUSEMSG_(d.message, std::nullopt, 1, LIGHTRED | 16, MSG_BG);
                    // Cleared before leaving, so the error does not linger into the viewer's next
                    // reads, which check the error state.
                    CLRERR();
                    break;
                }
            }
        }
        if (errorcode()) {
            PAUSEMSG_("Error:  " + std::string(error_text(errorcode())), std::nullopt, 1, RED | 16, MSG_BG);
            CLRERR();
            break;
        }
    }
}

}  // namespace

// A number outside the list gives an empty string. Pairs 9/10 and 11/12 are chosen by mark for top
// and bottom.
std::string VIEWMSG_(int n) {
    switch (n) {
        case 1: return "*** Start of Report ***";
        case 2: return "*** End of Report ***";
        case 3: return "*** Not Found ***";
        case 4: return "*** Found ***";
        case 5: return "*** No Search Specified ***";
        case 6: return "*** Searching ***";
        case 7: return "*** Reading ***";
        case 8: return "Already locked!  Press \"U\" to unlock rows and columns.";
        case 9: return "Mark Top Line";
        case 10: return "Mark Bottom Line";
        case 11: return "*** Top Line Marked ***";
        case 12: return "*** Bottom Line Marked ***";
        case 13: return "Printing";
        default: return {};
    }
}

void VIEWHELP_() {
    Handler& h = handler();
    Window w = h.open(help_screen());
    // Must match the row, column, height and width set in help_screen.
    ShadowHold shadow(4, 13, 19, 56);
    h.read_key();
}

// Runs the viewer until Esc or Ctrl-Esc. The guards declared on the way undo their changes in
// reverse order on each return, including the one after a failed open.
void VIEW_(std::string_view name_in) {
    std::string name(name_in);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    PrinterControlOpen pc;
    // Printing from the viewer may choose another device, so the caller's choice is kept here and
    // put back at the end.
    const Str<30> device = Mem.Device;
    struct DeviceBack {
        const Str<30>& d;
        ~DeviceBack() { Mem.Device = d; }
    } device_back{device};
    StatusDisplaySuspended status;
    Handler& h = handler();
    CursorKept cursor(h);
    Window w = h.open(viewer_screen());
    h.set_cursor_shape(CursorShape::hidden);
    if (!printing::VIEWOPEN__(name)) {
        MessageLineOpen line;
        PAUSEMSG_("Cannot open " + name + ", Error: " + std::string(error_text(errorcode())), std::nullopt, 1,
                  RED | 16, MSG_BG);
        return;
    }
    // Declared only after the open succeeded, so a failed open returns without a close.
    struct Close {
        ~Close() { printing::VIEWCLOSE__(); }
    } close;
    Viewer v;
    // Drops a message left from before, which the first update would otherwise show as the title.
    FORM_MSG.clear();
    marked_text = "ALL";
    for (;;) {
        v.update();
        key::Code k = 0;
        {
            // The mapping ends with this block, before the help window waits for its own key, so
            // F1 pressed there is not turned into HELP_CODE.
            KeyMappedWhileOpen f1(h, key::F1, HELP_CODE);
            k = h.read_key();
        }
        if (k == key::ESC || k == key::CTRL_ESC) break;
        if (k == HELP_CODE) {
            VIEWHELP_();
            continue;
        }
        // A handled key continues the outer loop directly; other keys leave the switch and are
        // tried as letter commands.
        switch (k) {
            case key::DOWN:
                if (v.exists(v.top + v.rows())) ++v.top;
                continue;
            case key::UP:
                if (v.top > 1) --v.top;
                continue;
            case key::PGDN: v.page_down(); continue;
            case key::PGUP: v.top = std::max<LONG>(1, v.top - v.rows()); continue;
            case key::RIGHT: v.left += 10; continue;
            case key::LEFT:
                // With left 15 and a lowest column of 11, the step of ten would give 5 and is held
                // at 11.
                if (v.left > v.min_left()) v.left = std::max(v.min_left(), v.left - 10);
                continue;
            case key::CTRL_PGDN:
                // Must come first, because last_full_page counts only the lines indexed so far.
                v.to_end();
                v.top = v.last_full_page();
                continue;
            case key::CTRL_PGUP: v.top = 1; continue;
            case key::END: {
                int longest = printing::VIEWLEN__(v.top, v.rows(), v.indexed, v.ended);
                // Brings the end of the longest line on the page to the right edge: a length of
                // 120 with 80 columns gives left 41, showing 41 to 120.
                v.left = std::max(v.min_left(), static_cast<LONG>(longest) - v.width() + 1);
                continue;
            }
            case key::HOME: v.left = v.min_left(); continue;
            default: break;
        }
        if (is_command(k, 'S') || is_command(k, 'A')) {
            const bool again = is_command(k, 'A');
            if (again && v.search.blank()) {
                FORM_MSG = VIEWMSG_(5);
                continue;
            }
            LONG found = v.do_search(!again);
            if (found) {
                v.top = found;
                FORM_MSG = VIEWMSG_(4);
            } else {
                FORM_MSG = VIEWMSG_(3);
            }
        } else if (is_command(k, 'R') || is_command(k, 'C')) {
            const char kind = is_command(k, 'R') ? 'R' : 'C';
            // Each kind can be locked once until U releases both; rows and columns may be locked
            // together.
            if ((kind == 'R' && v.lock_rows > 1) || (kind == 'C' && v.lock_cols > 1)) {
                PAUSEMSG_(VIEWMSG_(8));
                continue;
            }
            LONG at = 1;
            if (!v.point(at, kind)) continue;
            if (kind == 'R') {
                v.top += static_cast<LONG>(at);
                v.lock_rows = static_cast<int>(at) + 1;
                v.shown_top = v.top;   // the screen already shows this
                v.lock(v.lock_rows, 'R');
            } else {
                // Taken before left moves on, as it is the column where the locked part starts.
                // With left 1 and 10 columns chosen, left and lock_cols both become 11.
                v.locked_left = v.left;
                v.left += static_cast<LONG>(at);
                v.lock_cols = static_cast<int>(at) + 1;
                v.shown_left = v.left;
                v.lock(v.lock_cols, 'C');
            }
        } else if (is_command(k, 'U')) {
            v.unlock();
        } else if (is_command(k, 'T') || is_command(k, 'B')) {
            v.mark(is_command(k, 'T'));
        } else if (is_command(k, 'P')) {
            v.print();
            // Makes the next update redraw the scrolling rows after the printing dialogue.
            v.shown_top = -1;
        }
    }
}

}  // namespace kova
