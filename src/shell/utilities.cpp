// The small utilities: the working date, the days of the date-limited
// reports, the report-writer destination, and the two information windows.
#include <string>

#include "forms/form.h"
#include "forms/settings.h"
#include "library/alerts.h"
#include "library/calculator.h"
#include "library/calendar.h"
#include "library/dos1.h"
#include "library/messages.h"
#include "library/progress.h"
#include "platform/version.h"
#include "records/dates.h"
#include "screen/handler.h"
#include "shell/frames.h"
#include "shell/procedures.h"
#include "shell/shell.h"

namespace kova {

using namespace kova::screen;

namespace {

constexpr std::string_view NO_SEARCHES = "This form doesn't support searches!";

// Every utility answers a search request the same way.
bool refused_search() {
    // A refusal leaves ACTION at SEARCH, so the caller still finds its request there. Each entry
    // point makes this test before it opens a window or changes a value, and returns at once when
    // the answer is true.
    if (ACTION != act::SEARCH) return false;
    PAUSEMSG_(NO_SEARCHES);
    return true;
}

// ---- SETDATE ------------------------------------------------------------------
ScreenText setdate_value;

// Blue on blue: the date is put on the screen but cannot be read there.
const ScreenDef& setdate_screen() {
    static const ScreenDef d{
        .colour = attr(BLUE, BLUE), .rows = 1, .cols = 8,
        .elements = {
            display(1, 1, date_fmt(), setdate_value, attr(BLUE, BLUE)),
            hidden(1, 8),
            hidden(1, 8),
        }};
    return d;
}

// ---- GNUM1 .. GNUM3 ------------------------------------------------------------
constexpr int GNUM_DAYS_STOP = forms::form_stop::FIRST_FIELD;   // the number of days

// The stop numbers matter here: gnum_complete sends the cursor to FIRST or GNUM_DAYS_STOP by
// number, so a stop added or moved must keep them in step.
ScreenDef build_gnum() {
    ScreenDef d;
    d.colour = attr(YELLOW, MAGENTA);
    d.rows = 3;
    d.cols = 24;
    d.help = "GETREP";
    d.elements.push_back(frame(1, 1, d.rows, d.cols, DOUBLE_FRAME));
    // The label starts in column 3 and its 16th character, the vertical bar, falls in column 18.
    // The three-digit entry therefore starts right behind it, in columns 19 to 21.
    d.elements.push_back(text(2, 3, "Days to Report \xB3"));
    add_stop(d.elements, forms::form_stop::FIRST, hidden(2, 19));
    // The entry is bound to the global REPORT_DAYS, so the three GNUM forms work on one and the
    // same number.
    add_stop(d.elements, GNUM_DAYS_STOP, entry(2, 19, num_bz(3), &REPORT_DAYS).insert().numpad().with_help("NUMBER"));
    add_stop(d.elements, GNUM_DAYS_STOP + 1, hidden(3, 23));   // completion
    add_stop(d.elements, GNUM_DAYS_STOP + 2, pause(3, 23, ""));
    return d;
}

// The completion stop of the "Days to Report" form: runs the report.
bool gnum_complete(std::string_view report) {
    Handler& h = handler();
    // A DELETE request ends here without running the report.
    if (ACTION == act::DELETE) return true;
    // From here ACTION is either VIEW or CHANGE, so a DONE found after the report was set while it
    // ran and is no leftover from before.
    if (ACTION != act::VIEW) ACTION = act::CHANGE;
    shell::run_procedure(report);
    if (ACTION == act::DONE) return true;
    // The report did not end with DONE, so the form goes on. After a change the cursor returns to
    // the number of days, ready for another run; after DELETE or VIEW it starts again from the
    // first stop.
    if (ACTION != act::DELETE && ACTION != act::VIEW) {
        h.select(GNUM_DAYS_STOP);
    } else {
        CLRKCD();
        h.select(forms::form_stop::FIRST);
    }
    return false;
}

void gnum(std::string_view report) {
    if (refused_search()) return;
    forms::FormPlan cfg;
    cfg.screen = &gnum_screen();
    // The lambda copies the view, not the characters. GNUM1 to GNUM3 pass string literals, which
    // outlive the form; a name built at run time would have to live until run_form returns.
    cfg.complete = [report](forms::FormRun&) { return gnum_complete(report); };
    forms::run_form(cfg);
}

// ---- FUTURE and INFO --------------------------------------------------------------
ScreenDef build_future() {
    ScreenDef d;
    d.save_screen = true;
    d.colour = attr(LIGHTGREY, BLACK);
    d.rows = 9;
    d.cols = 49;
    d.row = 11;
    d.col = 5;
    d.help = "FUTURE";
    d.elements.push_back(frame(1, 1, d.rows, d.cols, SINGLE_FRAME));
    constexpr std::string_view title = " Up and Coming Future Enhancements ";
    d.elements.push_back(text(1, shell::centred_col(d.cols, static_cast<int>(title.size())), title));
    d.elements.push_back(text(3, 4, "- Enhanced Speed (up to 10 Times as Fast)"));
    d.elements.push_back(text(4, 4, "- Full Btrieve File Support"));
    d.elements.push_back(text(5, 4, "- Full Mouse Support"));
    d.elements.push_back(text(6, 4, "- Virtual Memory Support - Completed 6/01/92"));
    constexpr std::string_view prompt = " Press any Key to Continue ";
    const int at = shell::centred_col(d.cols, static_cast<int>(prompt.size()));
    // The two hidden stops make the pause the third stop, the number information_window selects.
    // Adding or dropping a stop in front of it, here or in build_info, would send that window to
    // the wrong one.
    d.elements.push_back(hidden(9, at));
    d.elements.push_back(hidden(9, at));
    d.elements.push_back(pause(9, at, prompt, attr(YELLOW, BLACK)).blink());
    return d;
}

ScreenDef build_info() {
    ScreenDef d;
    d.save_screen = true;
    d.colour = attr(WHITE, CYAN);
    d.rows = 17;
    d.cols = 69;
    d.row = 5;
    d.col = 10;
    d.help = "INFO";
    d.elements.push_back(frame(1, 1, d.rows, d.cols, DOUBLE_FRAME));
    auto centred = [&](int row, std::string_view s, Attr a = 0) {
        d.elements.push_back(text(row, shell::centred_col(d.cols, static_cast<int>(s.size())), s, a));
    };
    centred(2, "This Applications sole purpose is to Report and Keep Track of");
    centred(3, "Problems that occur on Local Area Networks.");
    // The supplier: the project itself (name, where it lives, how to ask).
    constexpr std::string_view supplier[] = {
        "Supplied by The KOVA Project",
        "Source, releases and documentation: the KOVA repository",
        "KOVA Network Help Desk for Unix terminals",
        "Inquiries: the issue tracker of the KOVA repository",
    };
    // The four lines share one left edge, chosen so that the longest is centred. That is the
    // "Source, releases" line with 55 characters; the shorter ones start in the same column.
    int widest = 0;
    for (std::string_view s : supplier) widest = std::max(widest, static_cast<int>(s.size()));
    const int left = shell::centred_col(d.cols, widest);
    // Fills rows 6 to 9. The bound 4 is the number of supplier lines, and row 10 is taken by the
    // bar below, so a fifth line needs both changed.
    for (int i = 0; i < 4; ++i) d.elements.push_back(text(6 + i, left, supplier[i], attr(YELLOW, CYAN)));
    // A black bar as wide as the longest line, set one column to the right, looks like a shadow
    // under the block.
    d.elements.push_back(text(10, left + 1, shell::run_of(0xDF, widest), attr(BLACK, CYAN)));
    centred(12, "Written and programmed by the contributors");
    centred(13, "of The KOVA Project");
    centred(15, std::string("Version ") + platform::version());
    constexpr std::string_view prompt = " Press \"ENTER\" to Continue ";
    const int at = shell::centred_col(d.cols, static_cast<int>(prompt.size()));
    d.elements.push_back(hidden(17, at));
    d.elements.push_back(hidden(17, at));
    d.elements.push_back(pause(17, at, prompt, attr(WHITE, RED)).blink());
    return d;
}

// The information windows: the pause stop (stop 3) waits; Enter, the accept
// key and Esc close the window, Up waits again, any other key beeps.
void information_window(const ScreenDef& def) {
    if (refused_search()) return;
    Handler& h = handler();
    // The request as it came in. It is put back before every wait and on Esc, so nothing a key or
    // a tool did to ACTION reaches the caller; only Enter or the accept key reports DONE.
    const SHORT noted = ACTION;
    // The window belongs to this object, so both returns in the loop close it.
    Window w = h.open(def);
    h.reset_colour();
    constexpr int PAUSE_STOP = 3;
    h.select(PAUSE_STOP);
    for (;;) {
        ACTION = noted;
        FORMALERT_(ALERT_UP, ALERT_TAB);
        h.accept();
        const key::Code k = h.last_key();
        // The calendar, the calculator and JUMP run on top of the open window; afterwards the loop
        // waits on the pause again.
        if (k == key::F8 || k == key::F6 || k == key::F5) {
            if (k == key::F8) CALENDAR_();
            else if (k == key::F6) MINICALC();
            else JUMP();
            ACTION = noted;
        } else if (k == key::ESC || k == KEY_CTRLESC) {
            ACTION = noted;   // left: the request is unchanged
            return;
        } else if (k == key::ENTER || k == KEY_CTRLENTER) {
            ACTION = act::DONE;
            return;
        } else if (k != key::UP) {
            h.beep();
        }
        h.select(PAUSE_STOP);
    }
}

}  // namespace

// Built on the first call and kept until the program ends, so the address that gnum puts into its
// form plan stays valid.
const ScreenDef& gnum_screen() {
    static const ScreenDef d = build_gnum();
    return d;
}
const ScreenDef& future_screen() {
    static const ScreenDef d = build_future();
    return d;
}
const ScreenDef& info_screen() {
    static const ScreenDef d = build_info();
    return d;
}

// The working date comes straight from the clock: a date shown as mm/dd/yy
// and read back would lose the century.
void SETDATE() {
    if (refused_search()) return;
    Handler& h = handler();
    // No key is waited for: the window goes again as soon as the procedure returns.
    Window w = h.open(setdate_screen());
    // The clock is read once, so the date displayed and WORK_DATE agree even when midnight passes
    // in between.
    const LONG today_date = today();
    setdate_value.set(static_cast<double>(today_date));
    WORK_DATE = today_date;
    ACTION = act::DONE;
}

// The three forms differ only in the name of the procedure that runs when the form is completed.
void GNUM1() { gnum("RPTDATE"); }
void GNUM2() { gnum("RPTPROB"); }
void GNUM3() { gnum("TTAKEN"); }

void FUTURE() { information_window(future_screen()); }
void INFO() { information_window(info_screen()); }

}  // namespace kova
