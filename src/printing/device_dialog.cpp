// The destination dialogue GETDEVICE_.
#include <string>

#include "forms/settings.h"
#include "library/messages.h"
#include "library/popup.h"
#include "library/progress.h"
#include "library/report_output.h"
#include "platform/report_files.h"
#include "printing/destination.h"
#include "printing/printer_control.h"
#include "printing/windows.h"
#include "screen/handler.h"

namespace kova {

namespace {

using namespace kova::screen;
using printing::add_block_frame;

constexpr Attr COLOUR = attr(BLUE, LIGHTGREY);
constexpr Attr SLOT_COLOUR = attr(WHITE, LIGHTGREY);
constexpr Attr FIELD_SEL = attr(WHITE, BLUE);
constexpr int WIN_ROW = 8, WIN_COL = 17, WIN_ROWS = 7, WIN_COLS = 48;

// Stops: 1 hidden, 2 the kind, 3 the printer's name, 4 the file's name
// (one of the two is shown, at the same place), 5 copies, 6 the end.
constexpr int KIND = 2, PRINTER = 3, FILE_NAME = 4, COPIES = 5;

// The screen definitions keep the addresses of these entries for the rest of the run, so they
// cannot be locals of GETDEVICE_, which resets the names and the copies at each call instead.
ScreenText slot;
Str<30> printer_name, file_name;
SHORT copies_entry = 1;

// The stops are numbered by the order in which they are added here. Adding or moving one means
// changing KIND to COPIES and the tests on stop numbers in GETDEVICE_ as well.
ScreenDef build(bool noscreen) {
    ScreenDef d;
    d.colour = COLOUR;
    d.rows = WIN_ROWS;
    d.cols = WIN_COLS;
    d.row = WIN_ROW;
    d.col = WIN_COL;
    d.help = "GETDEV";
    auto& el = d.elements;
    add_block_frame(el, WIN_ROWS, WIN_COLS);
    el.push_back(text(2, 4, "Please choose a destination for the report"));
    el.push_back(screen_string(3, 10, 30, slot, SLOT_COLOUR));
    el.push_back(text(4, 3, "Destination"));
    el.push_back(text(5, 3, "Name"));
    el.push_back(text(6, 3, "Copies"));
    el.push_back(hidden(4, 17));                                                           // 1
    el.push_back(choice(4, 17, str(7), &DEST_KIND, 0, FIELD_SEL));                        // 2
    if (noscreen) {
        el.push_back(item(4, 26, "Printer", 0, FIELD_SEL));
        el.push_back(item(4, 34, "Disk", 0, FIELD_SEL));
        // Keeps the choice at three items in both forms; GETDEVICE_ answers this one by staying on
        // the kind.
        el.push_back(item(4, 41, "", 0, FIELD_SEL));
    } else {
        el.push_back(item(4, 26, "Printer", 0, FIELD_SEL));
        el.push_back(item(4, 34, "Screen", 0, FIELD_SEL));
        el.push_back(item(4, 41, "Disk", 0, FIELD_SEL));
    }
    // Not required, unlike the file's name: a blank name lets GETPRNCTL_ offer the printer table.
    el.push_back(entry(5, 17, str(30), &printer_name, 0, FIELD_SEL).upper().left());      // 3
    // A Unix file name keeps its case: REPORT.TXT and report.txt are two files.
    el.push_back(entry(5, 17, str(30), &file_name, 0, FIELD_SEL).required().left());     // 4
    el.push_back(entry(6, 17, num(3), &copies_entry, 0, FIELD_SEL).required().insert()); // 5
    // Lies just past the three columns of the copies (17 + 3 = 20); arriving here ends the
    // dialogue with success.
    el.push_back(hidden(6, 20));                                                           // 6
    return d;
}

// Both forms are built together on the first call and then reused, so the reference stays valid
// after the window closes.
const ScreenDef& screen_of(bool noscreen) {
    static const ScreenDef all = build(false), reduced = build(true);
    return noscreen ? reduced : all;
}

}  // namespace

// Each pass of the loop accepts input, then acts on the stop where it ended: it picks the next
// stop, or sets done and result. mode and Mem.Device may be written before the user cancels,
// copies only on success, so callers must go by the return value.
int GETDEVICE_(SHORT& mode, SHORT& copies, bool noscreen) {
    // Keeps the printer-control file open for the GETPRNCTL_ calls below; if it was open before,
    // it stays open afterwards.
    PrinterControlOpen pc;
    Handler& h = handler();
    int result = 0;
    // The viewer's dialogue starts from no kind. A blank kind would put the
    // highlight on the empty third item, where Enter does nothing: it starts
    // on "Printer" instead, and the kind is blank again when nothing is chosen.
    if (noscreen) DEST_KIND = "Printer";
    printer_name.clear();
    file_name.clear();
    copies_entry = copies > 0 ? copies : 1;
    std::string made;   // a temporary file the "Screen" choice made
    {
        CursorKept cursor(h);
        Window w = h.open(screen_of(noscreen));
        ShadowHold shadow(WIN_ROW, WIN_COL, WIN_ROWS, WIN_COLS);
        h.set_cursor_shape(CursorShape::hidden);
        h.alert_clear();
        h.alert_add(key::CTRL_ENTER);
        h.alert_add(key::CTRL_ESC);
        // The entry in use is drawn last: both share one place.
        int name_stop = 0;
        // With "Printer" chosen, the full display draws the blank file name (stop 4) over the
        // printer's name (stop 3); drawing stop 3 once more brings it back. Until a kind is chosen
        // name_stop is 0 and nothing is redrawn.
        auto show = [&](int then) {
            h.display();
            if (name_stop) h.display(name_stop, name_stop);
            h.select(then);
        };
        show(KIND);
        bool done = false;
        while (!done) {
            // Moves a pending message into the window's slot and empties FORM_MSG, so the next
            // pass clears the slot unless a new message has come.
            slot = justify_text(FORM_MSG.view(), 30, "C");
            FORM_MSG.clear();
            h.accept();
            const key::Code k = h.last_key();
            int s = h.current_stop();
            if (k == key::CTRL_ESC) break;
            // Stop 1 is the hidden one before the kind; going back to it counts as cancelling, and
            // result is still 0.
            if (s <= 1) break;   // Esc on the choice
            bool complete = false;
            // Ctrl-Enter stores the current entry, then acts on this stop as usual. complete
            // carries the wish to finish down to select_all(); branches that need the user again
            // clear it.
            if (k == key::CTRL_ENTER) {
                h.update(s, s);
                complete = true;
            }
            int next = 0;
            switch (s) {
                case KIND: {
                    const std::string kind = DEST_KIND.str();
                    if (kind == "Printer") {
                        file_name.clear();
                        printer_name = PRINTER_NAME.view();
                        mode = 1;
                        name_stop = PRINTER;
                        next = PRINTER;
                        // The printer is settled without asking only when one is remembered and
                        // PRN_ASK is off. GETPRNCTL_ stands last because it may open windows of
                        // its own; if the user gives up there, the printer's name remains the next
                        // stop.
                        if (!PRINTER_NAME.blank() && !PRN_ASK && GETPRNCTL_(printer_name, Mem.Device) == 1)
                            next = COPIES;
                    } else if (kind == "Screen") {
                        printer_name.clear();
                        if (!made.empty()) platform::delete_file(made);
                        made = RANDOMFILE_();
                        Mem.Device = made;
                        file_name = "CON";
                        name_stop = FILE_NAME;
                        mode = 2;
                        // The screen takes one copy, whatever number the caller passed in.
                        copies_entry = 1;
                        h.display();
                        h.display(FILE_NAME, FILE_NAME);
                        done = true;
                        result = 1;
                        // Goes to the loop's test, which ends it as done is set; show(next) must
                        // not run, as next is still 0.
                        continue;
                    } else if (kind == "Disk") {
                        printer_name.clear();
                        mode = 3;
                        // Offers the destination used last, as Mem.Device keeps its value between
                        // reports.
                        file_name = Mem.Device.view();
                        name_stop = FILE_NAME;
                        next = FILE_NAME;
                    } else {
                        next = KIND;   // the empty item does nothing
                        complete = false;
                    }
                    break;
                }
                case PRINTER:
                    // On 1 the call has also put the port into Mem.Device; on 0 both parameters
                    // are as before and the user stays on the name.
                    if (GETPRNCTL_(printer_name, Mem.Device) == 1) {
                        next = COPIES;
                    } else {
                        next = PRINTER;
                        complete = false;
                    }
                    break;
                case FILE_NAME: {
                    // Checked before Mem.Device is touched, so a refused name never becomes the
                    // destination.
                    std::string refused = disk_name_refusal(file_name.view());
                    if (!refused.empty()) {
                        FORM_MSG = refused;
                        h.beep();
                        next = FILE_NAME;
                        complete = false;
                        break;
                    }
                    Mem.Device = file_name.view();
                    // A disk report is written once; the dialogue ends here without visiting the
                    // copies.
                    copies_entry = 1;
                    done = true;
                    result = 1;
                    continue;
                }
                default:   // copies, and the end of the window
                    done = true;
                    result = 1;
                    continue;
            }
            show(next);
            if (complete) h.select_all();
        }
        h.alert_clear();
    }
    // Takes back the "Printer" preset at the start, so a cancelled dialogue of the viewer leaves
    // no kind behind.
    if (noscreen && result != 1) DEST_KIND.clear();
    // The temporary file survives only as the chosen destination, with its whole name in
    // Mem.Device; otherwise nobody would delete it later.
    if (!made.empty() && !(result == 1 && mode == 2 && Mem.Device.trimmed() == made))
        platform::delete_file(made);
    // An entry of 0 becomes 1, so that the caller's copy loop runs at least once.
    if (result == 1) copies = copies_entry > 0 ? copies_entry : 1;
    return result;
}

}  // namespace kova
