// Choosing a printer (GETPRNCTL_ with its port window), the printer table
// GETPRNCTL__ and the printer form UPDPRNCTL__.
#include <string>

#include "forms/form.h"
#include "forms/settings.h"
#include "forms/table.h"
#include "library/files.h"
#include "library/messages.h"
#include "library/popup.h"
#include "library/progress.h"
#include "printing/printer_control.h"
#include "printing/windows.h"
#include "records/store.h"
#include "screen/handler.h"

namespace kova {

namespace {

using namespace kova::screen;
using namespace kova::forms;
using printing::add_block_frame;
using printing::centred;

constexpr Attr COLOUR = attr(BLUE, LIGHTGREY);
constexpr Attr NAME_COLOUR = attr(WHITE, LIGHTGREY);
constexpr Attr SEL = attr(LIGHTGREY, BLUE);
constexpr Attr CODE_COLOUR = attr(YELLOW, LIGHTGREY);
constexpr Attr NOTE_COLOUR = attr(BLACK, CYAN);
constexpr std::string_view DUPLICATE_ENTRY = "Creates Duplicate Entry!";

// ---- The port window -------------------------------------------------------------

ScreenText port_name;
// Four characters hold "LPT1" to "LPT3". The choice on the port screen writes here through its
// address, so this must outlive the static screen definition.
Str<4> port_choice;

// The definition is built on the first call and then reused, so only the variables it refers to
// change between openings. The stop numbers noted beside the elements matter: ask_port() selects
// stop 2 and tests for it by number, so an input element inserted before the choice would break
// both.
const ScreenDef& port_screen() {
    static const ScreenDef def = [] {
        ScreenDef d;
        d.colour = COLOUR;
        d.rows = 5;
        d.cols = 36;   // no position: a pop-up
        d.help = "GETPORT";
        auto& el = d.elements;
        add_block_frame(el, 5, 36);
        el.push_back(text(2, 4, "Which port is this printer on?"));
        el.push_back(screen_string(3, 3, 32, port_name, NAME_COLOUR));
        el.push_back(hidden(4, 11));                                   // 1
        el.push_back(choice(4, 11, Format{}, &port_choice, 0, SEL));   // 2
        el.push_back(item(4, 11, "LPT1", 0, SEL));
        el.push_back(item(4, 17, "LPT2", 0, SEL));
        el.push_back(item(4, 23, "LPT3", 0, SEL));
        return d;
    }();
    return def;
}

// The port window: true with PC_.PORT set and the record rewritten, false
// when the user went back.
bool ask_port() {
    Handler& h = handler();
    Window w = h.open(port_screen());
    ShadowHold shadow;
    // The screen definition gives no position, so the shadow can be placed only after the window
    // is open and its rectangle known. The 5 and 36 repeat the rows and columns of port_screen()
    // and must change with them.
    shadow.on(h.window_rect().row, h.window_rect().col, 5, 36);
    h.set_cursor_shape(CursorShape::hidden);
    port_name = justify_text(PC_.NAME.view(), 32, "C");
    // The two alert keys are set for this window alone. The list is emptied before they are added
    // and again once the last key has been taken, so they don't carry over to the next screen.
    h.alert_clear();
    h.alert_add(key::CTRL_ENTER);
    h.alert_add(key::CTRL_ESC);
    // Cleared so that a port chosen for an earlier printer cannot be taken as the answer for this
    // one.
    port_choice.clear();
    h.select(2);
    h.accept();
    const key::Code k = h.last_key();
    h.alert_clear();
    std::string chosen;
    if (k == key::CTRL_ENTER && h.current_stop() == 2) {
        // On Ctrl-Enter the port is worked out from the highlighted item and not from port_choice.
        // Item 2 gives "LPT2"; a number outside 1 to 3, such as 0, falls back to "LPT1".
        int n = h.chosen_item();
        chosen = "LPT" + std::to_string(n >= 1 && n <= 3 ? n : 1);
    } else if (k != key::CTRL_ESC && h.current_stop() == 2) {
        chosen = port_choice.str();
    }
    // Ctrl-Esc, or ending on a stop other than 2, leaves chosen empty. The function then returns
    // before PC_ is touched, so the record in the buffer and the one on file stay as they were.
    if (chosen.empty()) return false;
    PC_.PORT = chosen;
    // put() rewrites the record held in PC_, so the caller must have the wanted printer in the
    // buffer before asking for its port.
    file(PC_).put();
    CHKERR("GETPC_/98");
    return true;
}

// ---- The printer form ------------------------------------------------------------

ScreenText form_slot;

// The fields are bound to the addresses of PC_ members, so the form edits the record buffer in
// place. The stop numbers are relied on elsewhere: the check in form_plan() knows the printer name
// as stop 2.
const ScreenDef& form_screen() {
    static const ScreenDef def = [] {
        ScreenDef d;
        d.colour = COLOUR;
        d.rows = 25;
        d.cols = 80;
        d.row = 1;
        d.col = 1;
        d.help = "PRNCTLU";
        auto& el = d.elements;
        add_block_frame(el, 25, 80, "Printer");
        el.push_back(screen_string(2, 26, 30, form_slot, NAME_COLOUR));
        el.push_back(text(3, 3, "Printer Name"));
        el.push_back(text(4, 3, "Port"));
        el.push_back(text(7, 3, "Chars"));
        el.push_back(text(8, 3, "Per"));
        el.push_back(text(9, 3, "Inch"));
        el.push_back(text(7, 12, "10"));
        el.push_back(text(8, 12, "12"));
        el.push_back(text(9, 12, "15"));
        el.push_back(text(12, 3, "Lines"));
        el.push_back(text(13, 3, "Per Inch"));
        el.push_back(text(12, 13, "6"));
        el.push_back(text(13, 13, "8"));
        el.push_back(text(16, 3, "Bold"));
        el.push_back(text(17, 3, "Italics"));
        el.push_back(text(18, 3, "Underline"));
        for (int r = 16; r <= 18; ++r) {
            el.push_back(text(r, 13, "On"));
            el.push_back(text(r, 40, "Off"));
        }
        // The note on typing codes.
        el.push_back(text(6, 40, std::string(38, '\xDC'), attr(CYAN, LIGHTGREY)));
        el.push_back(colour_area(7, 40, 7, 38, NOTE_COLOUR));
        el.push_back(text(14, 40, std::string(38, '\xDF'), attr(CYAN, LIGHTGREY)));
        el.push_back(text(7, 54, "Important!", attr(YELLOW, CYAN)));
        el.push_back(text(8, 41, "Printer control codes must be char-", NOTE_COLOUR));
        el.push_back(text(9, 41, "acters only.  Do not use quotes or", NOTE_COLOUR));
        el.push_back(text(10, 41, "'<27>' notaion.  If only the ASCII", NOTE_COLOUR));
        el.push_back(text(11, 41, "code is known, depress the", NOTE_COLOUR));
        el.push_back(text(11, 68, "Alt", attr(WHITE, CYAN)));
        el.push_back(text(11, 72, "key,", NOTE_COLOUR));
        el.push_back(text(12, 41, "type the code using the numeric key-", NOTE_COLOUR));
        el.push_back(text(13, 41, "pad then release the", NOTE_COLOUR));
        el.push_back(text(13, 62, "Alt", attr(WHITE, CYAN)));
        el.push_back(text(13, 66, "key.", NOTE_COLOUR));
        // The custom captions are drawn from CUSTOM_LABELS when the form opens.
        el.push_back(hidden(3, 17));                                                           // 1
        el.push_back(entry(3, 17, str(32), &PC_.NAME, NAME_COLOUR, SEL).required().upper().left());   // 2
        // The port: the value stored, then the items to choose from.
        el.push_back(choice(4, 17, str(4), &PC_.PORT, NAME_COLOUR, SEL));                      // 3
        el.push_back(item(4, 23, "LPT1", 0, SEL));
        el.push_back(item(4, 29, "LPT2", 0, SEL));
        el.push_back(item(4, 35, "LPT3", 0, SEL));
        el.push_back(item(4, 41, "None", 0, SEL));
        // Each code field edits 20 bytes directly inside PC_, at the place control_string() gives
        // for its marker number. The same numbers, 1 to 19, are the marker bytes that
        // ViewFile::print() replaces with control strings, so renumbering a field here changes
        // which code a marked text sends to the printer.
        auto code = [&](int row, int col, int marker) {
            el.push_back(entry(row, col, str(20), Var(control_string(PC_, marker).data(), 20), CODE_COLOUR, SEL)
                             .codes());
        };
        code(7, 16, 1);
        code(8, 16, 2);
        code(9, 16, 3);
        code(12, 16, 4);
        code(13, 16, 5);
        code(16, 16, 6);
        code(16, 44, 7);
        code(17, 16, 8);
        code(17, 44, 9);
        code(18, 16, 10);
        code(18, 44, 11);
        // Eight custom codes, two to a row, on rows 20 to 23 with markers 12 to 19. For i = 3 the
        // field is at row 21, column 59, with marker 15. draw_labels() uses the same row formula,
        // with its captions 16 columns to the left, so the two must be changed together.
        for (int i = 0; i < 8; ++i) code(20 + i / 2, i % 2 ? 59 : 19, 12 + i);   // 4 .. 22
        el.push_back(hidden(24, 78));                                                          // 23
        el.push_back(pause(24, 78, ""));                                                       // 24
        return d;
    }();
    return def;
}

constexpr FormLocations UPDPC__LOC{
    "UPDPC__/186", "UPDPC__/187", "UPDPC__/210", "UPDPC__/188", "UPDPC__/188", "UPDPC__/188",
    "UPDPC__/213", "UPDPC__/215", "UPDPC__/237", "UPDPC__/217", "UPDPC__/217", "UPDPC__/217",
    "UPDPC__/104"};

// Would the name in the buffer be another printer's?
bool name_taken(FormRun& run) {
    DataFile& f = file(PC_);
    // For action 1 the name is looked up directly with a read by key; the other actions leave the
    // question to would_duplicate().
    if (run.action() != 1) return f.would_duplicate();
    // A successful get() replaces the buffer with the printer it found. The whole record is kept
    // and put back, or the user's entries would be lost to the other printer's data.
    const PC__Record mine = PC_.RECORD;
    f.get(PC__Buffer::NAMEKEY);
    bool found = errorcode() == 0;
    CLRERR();   // not found, or an error the write will meet and report
    PC_.RECORD = mine;
    return found;
}

// The captions come from CUSTOM_LABELS at run time. They cannot be part of form_screen(), which is
// built once and would keep the first set of texts.
void draw_labels() {
    Handler& h = handler();
    for (int i = 0; i < 8; ++i)
        h.write(20 + i / 2, i % 2 ? 43 : 3, CUSTOM_LABELS[static_cast<std::size_t>(i)].view(), COLOUR);
}

const FormPlan& form_plan() {
    static const FormPlan cfg = [] {
        FormPlan s;
        s.screen = &form_screen();
        s.file = &decl::PC_;
        s.files = {{&decl::PC_, &FILEOPEN_PC_, "PrnCtl_"}};
        s.message_slot = &form_slot;
        s.noun = "";
        s.loc = UPDPC__LOC;
        s.before_input = [](FormRun&) { draw_labels(); };
        s.check = [](FormRun& run, int stop) {
            const key::Code k = run.key();
            // The name is tested only when the user leaves stop 2 going forward or finishing. Up,
            // Shift-Tab and Esc pass untested, so a duplicate name doesn't hold the user in the
            // field.
            if (stop != 2 || k == key::UP || k == key::SHIFT_TAB || k == key::ESC) return;
            if (!name_taken(run)) return;
            FORM_MSG = DUPLICATE_ENTRY;
            Handler& h = handler();
            // Selecting stop 2 again returns the user to the name, with the message set in
            // FORM_MSG.
            h.select(2);
            h.beep();
        };
        return s;
    }();
    return cfg;
}

// ---- The printer table -------------------------------------------------------------

ScreenText row_name, row_port;
// The row of the selection bar, shared by the repeat and the point element of table_screen()
// through its address.
LONG bar_row = 1;

const ScreenDef& table_screen() {
    static const ScreenDef def = [] {
        ScreenDef d;
        d.colour = COLOUR;
        d.rows = 14;
        d.cols = 45;   // no position: a pop-up
        d.help = "PRNCTL";
        auto& el = d.elements;
        add_block_frame(el, 14, 45, "Printers");
        el.push_back(hidden(3, 5));                                                        // 1
        el.push_back(hidden(3, 5));                                                        // 2
        el.push_back(repeat(11, 1, 1, 0, &bar_row));
        el.push_back(point(3, 4, 1, 39, &bar_row, 0, SEL).in(1));                          // 3
        el.push_back(screen_string(3, 5, 32, row_name).in(1));
        el.push_back(screen_string(3, 37, 5, row_port).in(1));
        return d;
    }();
    return def;
}

constexpr TableLocations GETPC__LOC{
    "GETPC__/308", "GETPC__/312", "GETPC__/343", "GETPC__/216",
    "GETPC__/199", "GETPC__/159", "GETPC__/183", "GETPC__/142"};

TablePlan table_plan() {
    TablePlan s;
    s.screen = &table_screen();
    s.file = &decl::PC_;
    s.key = &PC__Buffer::NAMEKEY;
    s.files = {{&decl::PC_, &FILEOPEN_PC_, "PrnCtl_"}};
    s.show_row = [](const PageRow& r) {
        // The row is read straight from its stored image, which must have the layout of
        // PC__Record. PC_ is not used, so drawing rows leaves the current record alone.
        const auto* rec = reinterpret_cast<const PC__Record*>(r.image.data());
        row_name = rec->NAME.view();
        row_port = "\xB3" + std::string(rec->PORT.view());
    };
    // Rows 3 to 13 are the 11 rows of the repeat. Columns 3 to 43 reach one column beyond each
    // side of the bar, which covers 4 to 42.
    s.mark_top = 3;
    s.mark_bottom = 13;
    s.mark_left = 3;
    s.mark_right = 43;
    // Without maintenance the keys that would add, change or delete do nothing.
    s.on_key = [](TableRun& run, key::Code k) {
        if (PRN_MAINT) return false;
        // Returning true uses the key up; false hands it on to the table. Enter and Ctrl-Enter are
        // let through in pick mode, where they choose a printer instead of opening the form.
        return k == key::INS || k == key::DEL || k == key::ctrl('C') || k == key::ctrl('M') ||
               ((k == key::ENTER || k == key::CTRL_ENTER) && !run.pick_mode());
    };
    // The table reaches the form through UPDPRNCTL__(), so the forced delete question applies here
    // too.
    s.form = UPDPRNCTL__;
    s.loc = GETPC__LOC;
    return s;
}

}  // namespace

void UPDPRNCTL__() {
    // A printer is deleted only when the user says so, whatever the forms' setting.
    struct AskDelete {
        // The member initializer runs before the constructor body, so the old setting is saved
        // before it is overwritten. The destructor puts it back however run_form() is left.
        BYTE saved = FORM_SETTINGS.ASK_DELETE;
        AskDelete() { FORM_SETTINGS.ASK_DELETE = 1; }
        ~AskDelete() { FORM_SETTINGS.ASK_DELETE = saved; }
    } ask;
    run_form(form_plan());
}

void GETPRNCTL__() {
    const TablePlan plan = table_plan();
    run_table(plan);
}

namespace printing_detail {

// Works as three states: 1 finds the printer by name or lets the user pick one, 2 asks for a
// missing port, 3 hands the result over. Returns 1 with a printer chosen and 0 when the table is
// left without a choice; in that case PRINTER_NAME, PRINTER_PORT and the caller's strings are not
// written.
int getprnctl(std::string* name, std::string* port) {
    PrinterControlOpen pc;
    const SHORT action = ACTION;
    // ACTION is shared with the table, which is started with 4 and reports back through it. The
    // destructor restores the caller's value on both ways out.
    struct ActionBack {
        SHORT a;
        ~ActionBack() { ACTION = a; }
    } action_back{action};
    PC_.clear();
    // Without a name from the caller, the search starts from the printer last chosen.
    PC_.NAME = name ? std::string_view(*name) : PRINTER_NAME.view();
    bool table_shown = false;
    int state = 1;
    for (;;) {
        if (state == 1) {
            file(PC_).get(PC__Buffer::NAMEKEY);
            bool found = errorcode() == 0;
            CLRERR();
            // A name that is found goes straight on without a table. Once table_shown is set it
            // stays set, so going back from the port window brings up the table even though the
            // record can be found; otherwise the loop would reopen the port window at once.
            if (!found || table_shown) {
                table_shown = true;
                ACTION = 4;
                GETPRNCTL__();
                // Zero means a row was picked and PC_ holds that printer.
                if (ACTION != 0) return 0;
            }
            state = PC_.PORT.blank() ? 2 : 3;
        } else if (state == 2) {
            state = ask_port() ? 3 : 1;
            if (state == 1) table_shown = true;
        } else {
            PRINTER_NAME = PC_.NAME.view();
            PRINTER_PORT = PC_.PORT.view();
            if (name) *name = PC_.NAME.str();
            if (port) *port = PC_.PORT.str();
            return 1;
        }
    }
}

}  // namespace printing_detail

// Wraps getprnctl() for fixed-length strings. Either pointer may be null, and the strings are
// changed only when the result is 1. The name is also input: it is the printer looked up first.
int GETPRNCTL_(Str<32>* name, Str<30>* port) {
    std::string n = name ? std::string(name->view()) : std::string(), p;
    int r = printing_detail::getprnctl(name ? &n : nullptr, port ? &p : nullptr);
    if (r == 1) {
        if (name) *name = n;
        if (port) *port = p;
    }
    return r;
}

}  // namespace kova
