// The report catalogue: the reports designed with the outside report writer.
// SHO_RPTS lists them (after DIRECT asked where the writer's output goes),
// UPD_RPTS keeps one, PRINT_RP runs the writer for one, RPT_DESC lists them
// on paper (layouts.cpp).
//
// Paths and definition names keep the case they were typed in: on Unix
// /srv/rpt/ and /SRV/RPT/ are two directories. The description is a key and
// is kept in capitals.
#include <cerrno>
#include <cstring>

#include "forms/form.h"
#include "forms/locations.h"
#include "forms/settings.h"
#include "forms/table.h"
#include "library/dos1.h"
#include "library/files.h"
#include "library/messages.h"
#include "library/progress.h"
#include "platform/process.h"
#include "problems/tags.h"
#include "reference/windows.h"
#include "reports/direct.h"
#include "reports/reports.h"
#include "screen/handler.h"

namespace kova {

namespace {

using namespace kova::screen;
using namespace kova::forms;
using reference::highlighted;

constexpr std::string_view DUPLICATE_ENTRY = "Creates Duplicate Entry!";

// ---- UPD_RPTS -------------------------------------------------------------------
namespace upd_stop {
// The numbers follow the order in which form_screen adds its stops, and the check in form_plan
// finds the description by DESCR.
constexpr int FIRST = 1, DESCR = 2, RPT_PATH = 3, RPT_DEF = 4, DAT_PATH = 5, DATA_DEF = 6, COMPLETION = 7,
              PAUSE = 8;
}

constexpr Attr FORM_COLOUR = attr(LIGHTGREY, BLACK);
// Shown on row 3 of the form. form_plan passes the same variable as its message slot, so a new
// text needs no change to the screen definition.
ScreenText form_slot;

// Built on the first call and kept until the program ends, because form_plan stores its address.
// The entries point straight at the fields of REP, so what is entered lands in the record buffer
// itself and nothing is copied back.
const ScreenDef& form_screen() {
    static const ScreenDef def = [] {
        ScreenDef d;
        d.colour = FORM_COLOUR;
        d.rows = 13;
        d.cols = 47;
        d.row = 9;
        d.col = 21;
        auto& el = d.elements;
        el.push_back(frame(1, 1, 13, 47, BLOCK_FRAME));
        el.push_back(text(1, 6, "Update Reports"));
        el.push_back(screen_string(3, 10, 30, form_slot));
        el.push_back(text(5, 3, "DESCR   :"));
        el.push_back(text(7, 3, "RPT PATH:"));
        el.push_back(text(8, 3, "RPT DEF:"));
        el.push_back(text(10, 3, "DAT PATH:"));
        el.push_back(text(11, 3, "DATA DEF:"));
        const Attr sel = highlighted(FORM_COLOUR);
        add_stop(el, upd_stop::FIRST, hidden(3, 40));
        // Only the description must be filled in and is turned into capitals; the four path and
        // name fields may stay blank and keep their letter case.
        add_stop(el, upd_stop::DESCR,
                 entry(5, 12, str(34), &REP.DESCR, 0, sel).required().upper().left().leave_full().with_help("rpt_desc"));
        add_stop(el, upd_stop::RPT_PATH, entry(7, 12, str(30), &REP.RPT_PATH, 0, sel).left().leave_full().with_help("rpt_path"));
        add_stop(el, upd_stop::RPT_DEF, entry(8, 12, str(12), &REP.RPT_DEF, 0, sel).left().leave_full().with_help("rpt_def"));
        add_stop(el, upd_stop::DAT_PATH, entry(10, 12, str(30), &REP.DAT_PATH, 0, sel).left().leave_full().with_help("dat_path"));
        add_stop(el, upd_stop::DATA_DEF, entry(11, 12, str(12), &REP.DATA_DEF, 0, sel).left().leave_full().with_help("data_def"));
        add_stop(el, upd_stop::COMPLETION, hidden(12, 46));
        add_stop(el, upd_stop::PAUSE, pause(12, 46, ""));
        return d;
    }();
    return def;
}

const FormPlan& form_plan() {
    static const FormPlan cfg = [] {
        FormPlan s;
        s.screen = &form_screen();
        s.file = &decl::REP;
        s.files = {{&decl::REP, &FILEOPEN_REP, "REPORTS"}};
        s.message_slot = &form_slot;
        s.loc = locations::UPD_RPTS;
        // The description is unique (in any letter case, as its key compares).
        s.check = [](FormRun& run, int stop) {
            if (stop != upd_stop::DESCR || reference::backward_key(run.key())) return;
            // The answer is taken first and the error code cleared for both outcomes, so the probe
            // leaves nothing behind that a later error check would take for a failure. On a
            // duplicate the cursor is put back on the description.
            const bool dup = file(decl::REP).would_duplicate();
            CLRERR();
            if (!dup) return;
            FORM_MSG = DUPLICATE_ENTRY;
            Handler& h = handler();
            h.select(upd_stop::DESCR);
            h.beep();
        };
        return s;
    }();
    return cfg;
}

// ---- SHO_RPTS --------------------------------------------------------------------
constexpr Attr TABLE_COLOUR = attr(WHITE, BLUE);
ScreenText row_descr, device_letter;
// Ties the row repeat and the bar together: both get its address in table_screen, so they agree on
// the highlighted row.
LONG bar_row = 1;

const ScreenDef& table_screen() {
    static const ScreenDef def = [] {
        ScreenDef d;
        d.colour = TABLE_COLOUR;
        d.rows = 12;
        d.cols = 36;
        d.row = 7;
        d.col = 33;
        d.help = "sho_rpt";
        auto& el = d.elements;
        el.push_back(frame(1, 1, 12, 36, BLOCK_FRAME));
        el.push_back(text(1, 6, "Reports Table"));
        el.push_back(text(8, 6, "Highlight Report and Press"));
        el.push_back(text(9, 3, "ALT P to Print or ALT L to List"));
        el.push_back(text(11, 3, "Printing to"));
        el.push_back(screen_string(11, 33, 1, device_letter));
        add_stop(el, table_stop::FIRST, hidden(2, 2));
        add_stop(el, table_stop::SECOND, hidden(2, 2));
        el.push_back(repeat(5, 1, 1, 0, &bar_row));
        add_stop(el, table_stop::BAR, point(2, 2, 1, 34, &bar_row, 0, highlighted(TABLE_COLOUR)).in(1));
        el.push_back(screen_string(2, 2, 34, row_descr).in(1));
        return d;
    }();
    return def;
}

const TablePlan& table_plan() {
    static const TablePlan cfg = [] {
        TablePlan s;
        s.screen = &table_screen();
        s.file = &decl::REP;
        s.key = &REP_Buffer::BY_DESCR;
        s.files = {{&decl::REP, &FILEOPEN_REP, "REPORTS"}};
        // Static, so that both functions below can reach it without a capture: the open and the
        // close have to be given the same flag.
        static BYTE tags_here = 0;
        s.open_more = [] { OPENTF_(tags_here); };
        s.close_more = [] { CLOSETF_(tags_here); };
        // Takes the description from the page's own row and not from REP, which holds one record
        // while a page shows several.
        s.show_row = [](const PageRow& r) {
            const auto rec = r.record<REP_Record>();
            row_descr = rec.DESCR.view().substr(0, 34);
        };
        s.on_start = [](TableRun&) { device_letter = REPORT_DEVICE.view(); };
        // False leaves a key to the table; Alt-P and Alt-L are used up here even when the
        // highlighted record cannot be read. The read comes first because PRINT_RP takes its paths
        // and names from REP. The page is drawn again because the procedure called uses the same
        // screen and file.
        s.on_key = [](TableRun& run, key::Code k) {
            if (k != key::alt('P') && k != key::alt('L')) return false;
            if (!run.read_highlighted()) return true;
            run.around(k == key::alt('P') ? PRINT_RP : RPT_DESC);
            run.display_page();
            return true;
        };
        s.form = UPD_RPTS;
        s.loc = locations::SHO_RPTS;
        return s;
    }();
    return cfg;
}

// ---- PRINT_RP ---------------------------------------------------------------------
constexpr Attr PRINT_COLOUR = attr(WHITE, BLUE);

const ScreenDef& print_screen() {
    static const ScreenDef def = [] {
        ScreenDef d;
        d.colour = PRINT_COLOUR;
        d.rows = 25;
        d.cols = 80;
        d.row = 1;
        d.col = 1;
        auto& el = d.elements;
        el.push_back(frame(1, 1, 25, 80, BLOCK_FRAME));
        // A computer and its printer.
        static const char* const picture[] = {
            "  \xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF",
            "  \xB3 \xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF \xB3                 \xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF",
            "  \xB3 \xB3 C:\\>      \xB3 \xB3                 \xB3 \xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB \xB3",
            "  \xB3 \xB3           \xB3 \xB3\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xB4 \xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF \xB3",
            "  \xB3 \xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9 \xB3                 \xB3  \xFE\xFE\xFE\xFE     \xFE  \xB3",
            "  \xC0\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9                 \xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9",
            "   \xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB"};
        int row = 6;
        for (const char* line : picture) el.push_back(text(row++, 16, line));
        el.push_back(text(16, 30, "Printing - Please Wait"));
        el.push_back(text(18, 32, "Press ESC to Abort"));
        el.push_back(text(21, 30, "Have a Nice Day....."));
        return d;
    }();
    return def;
}

// The writer the site set, else REPORT_WRITER.
std::string writer_program() {
    // Spaces at both ends are dropped before the test, so a variable holding nothing but spaces
    // counts as not set and REPORT_WRITER is used.
    std::string site = ENVIRONMENT("KOVA_REPORT_WRITER");
    while (!site.empty() && site.back() == ' ') site.pop_back();
    while (!site.empty() && site.front() == ' ') site.erase(site.begin());
    return site.empty() ? REPORT_WRITER : site;
}

}  // namespace

// Builds the argument list from the current REP record and REPORT_DEVICE, so both must be set
// before the call. Path and name are joined with no separator, so the path has to end in its own
// slash. The last argument carries the device letter, as in O=P for the printer.
std::vector<std::string> report_writer_command() {
    return {writer_program(), REP.RPT_PATH.str() + REP.RPT_DEF.str(), REP.DAT_PATH.str() + REP.DATA_DEF.str(),
            "O=" + REPORT_DEVICE.str()};
}

void UPD_RPTS() { run_form(form_plan()); }

void SHO_RPTS() {
    DIRECT();
    // Set after DIRECT and not before it, because completing that form leaves ACTION at 0 and the
    // browse request would be lost.
    ACTION = act::BROWSE;
    run_table(table_plan());
}

// Prints the report whose record is in REP, so the caller reads that record first, as the table
// does for Alt-P. The writer's window closes at the end of the inner block, after a failed start
// has been reported over it.
void PRINT_RP() {
    BYTE here = 0;
    OPEN_(file(REP), FILEOPEN_REP, here, REP, "REPORTS");
    // Taken after the open and put back before the close, so REP holds the chosen report again
    // whatever happened to the buffer in between.
    const REP_Record current = REP.RECORD;
    {
        Handler& h = handler();
        Window w = h.open(print_screen());
        ShadowHold shadow(1, 1, 25, 80);
        h.reset_colour();
        // Sends the window to the terminal now, so that the request to wait is visible before the
        // writer is started.
        h.present();
        const std::vector<std::string> argv = report_writer_command();
        // A writer that shows its report on the screen gets the terminal;
        // one that prints or writes a file runs behind the window.
        const platform::RunResult r = REPORT_DEVICE == "S"
                                          ? run_program_interactive(argv)
                                          : platform::run_program(argv, platform::ChildIo::silent);
        // Reports a writer that could not be started, not how a started one ended. A missing
        // program is worded as not found, other errors get the system's text, and the message is
        // cut to 78 characters.
        if (!r.started) {
            std::string why = r.error == ENOENT ? "not found" : std::strerror(r.error);
            PAUSEMSG_(("Cannot run the report writer " + argv[0] + ": " + why).substr(0, 78));
        }
    }
    REP.RECORD = current;
    CLOSE_(file(REP), FILEOPEN_REP, here);
}

}  // namespace kova
