// The shared variables and settings of every form and every table.
//
// The settings are global variables with built-in initial values; nothing in
// the program changes them, but a form or table copies them into its own run
// when it starts, so a test (or a later site setting) may change them between
// runs. The settings a run copies are grouped: FORM_SETTINGS (every form, and
// the alert and refresh settings every table shares) and TABLE_SETTINGS, each
// copied by one assignment; each setting keeps its own name (ASK_ABANDON ...)
// as a reference to its member. FORM_MSG and FIELD_ADVANCE are shared working
// variables. The request
// code ACTION itself lives in library/messages.h, the lowest layer that
// reads it (the action prompt, the form alert set).
#pragma once
#include "platform/keys.h"
#include "records/fields.h"

namespace kova {

// ---- Shared by forms and tables ------------------------------------------------
// The form's message slot: centred and shown at every pass of the input loop.
// A check sets it to show a message for one pass.
inline Str<30> FORM_MSG;
// Set when the last key was a forward key (Enter, Down, Tab, a printable
// character). While clear, a pass that would go on to the following stop
// selects the current stop again, so function and alert keys leave the cursor
// where it was.
inline BYTE FIELD_ADVANCE = 0;

// What a form copies into its run when it starts (a table the last three).
struct FormSettings {
    BYTE ASK_ABANDON = 1;     // ask "Save Changes?" when leaving a changed record
    BYTE ASK_DELETE = 0;      // confirm deletes with TXT_ASKDELETE
    BYTE WRAP_FORM = 0;       // a forward key on the completion stop goes back to stop 1
    BYTE ALERT_UP = 1;        // FORMALERT_ arguments
    BYTE ALERT_TAB = 1;
    BYTE REFRESH_PASSES = 1;  // hot keys / indicators drawn this many times per pass
};
inline FormSettings FORM_SETTINGS;
inline BYTE& ASK_ABANDON = FORM_SETTINGS.ASK_ABANDON;
inline BYTE& ASK_DELETE = FORM_SETTINGS.ASK_DELETE;
inline BYTE& WRAP_FORM = FORM_SETTINGS.WRAP_FORM;
inline BYTE& ALERT_UP = FORM_SETTINGS.ALERT_UP;
inline BYTE& ALERT_TAB = FORM_SETTINGS.ALERT_TAB;
inline BYTE& REFRESH_PASSES = FORM_SETTINGS.REFRESH_PASSES;
// Seconds a store waits for a record that another station holds.
inline double HOLD_WAIT_SECONDS = 120;
// The title line forms and tables centre at their top; the start-up blanks it.
inline Str<30> FORM_TITLE;

// ---- Set by the shell's small utilities, read by the forms and reports ----------
// The working date (day number): the problem forms put it into a date the
// operator left at zero. The main menu sets it to today each time it opens.
inline LONG WORK_DATE = 0;
// Days the date-limited reports cover: problems dated later than today minus
// this many days ("Days to Report").
inline double REPORT_DAYS = 0;
// Where report-writer reports go: "P" printer, "F" file, "S" screen.
inline Str<1> REPORT_DEVICE{"S"};

// ---- Tables --------------------------------------------------------------------
// What a table copies into its run when it starts, besides the alert and
// refresh settings of FORM_SETTINGS.
struct TableSettings {
    BYTE ALERT_UPDOWN = 0;    // TABLEALERT_ argument; the table moves its bar itself
    BYTE CONTEXT_ROWS = 3;    // rows shown above a record the table positions on
    Str<1> EMPTY_ADD_MODE{"S"};   // empty table: "S" single add, "M" multi-add
    BYTE ADD_COPIES = 0;      // the add key starts from the copy source
    BYTE MULTIADD_COPIES = 0; // multi-add starts each record from the copy source
    BYTE CTRLENTER_PICKS = 0; // Ctrl-Enter on a table picks like Enter in pick mode
    BYTE SHOW_INDICATORS = 1; // keep the corner marks and counters up to date
    BYTE SHOW_SEARCHING = 0;  // the "Searching" box while a table scans records
};
inline TableSettings TABLE_SETTINGS;
inline BYTE& ALERT_UPDOWN = TABLE_SETTINGS.ALERT_UPDOWN;
inline BYTE& CONTEXT_ROWS = TABLE_SETTINGS.CONTEXT_ROWS;
inline Str<1>& EMPTY_ADD_MODE = TABLE_SETTINGS.EMPTY_ADD_MODE;
inline BYTE& ADD_COPIES = TABLE_SETTINGS.ADD_COPIES;
inline BYTE& MULTIADD_COPIES = TABLE_SETTINGS.MULTIADD_COPIES;
inline BYTE& CTRLENTER_PICKS = TABLE_SETTINGS.CTRLENTER_PICKS;
inline BYTE& SHOW_INDICATORS = TABLE_SETTINGS.SHOW_INDICATORS;
inline BYTE& SHOW_SEARCHING = TABLE_SETTINGS.SHOW_SEARCHING;
inline Str<1> MORE_UP_CHAR{"\x18"};
inline Str<1> MORE_DOWN_CHAR{"\x19"};
inline Str<1> NO_MORE_CHAR{" "};
// Request codes 100 and more re-enter a table only while this is set; a table
// left by one of its leave keys stores its bar row here.
inline BYTE TABLE_REENTRY = 0;

// ---- Table keys ----------------------------------------------------------------
// A key setting that is a letter also matches the other case of that letter
// (table_key_is below).
inline key::Code KEY_ADD = key::INS;
inline key::Code KEY_MULTIADD = key::ctrl('M');
inline key::Code KEY_COPY = key::ctrl('C');
inline key::Code KEY_QUERY = key::ctrl('S');
inline key::Code KEY_TAG = key::ctrl('T');
inline key::Code KEY_UNTAG = key::ctrl('U');
inline key::Code KEY_FLIPTAG = key::ctrl('F');
inline key::Code KEY_TAGALL = key::alt('T');
inline key::Code KEY_UNTAGALL = key::alt('U');
inline key::Code KEY_FLIPALL = key::alt('F');
inline key::Code KEY_NEXTTAG = key::ctrl('N');
inline key::Code KEY_PREVTAG = key::ctrl('P');
inline key::Code KEY_LEAVE1 = key::SHIFT_TAB;
inline key::Code KEY_LEAVE2 = key::TAB;
inline key::Code KEY_LEAVE3 = key::ctrl('O');

// Does the pressed key k match the key setting? A setting whose character part
// is a letter (plain, Ctrl- or Alt-letter) matches that letter in either case.
constexpr bool table_key_is(key::Code setting, key::Code k) {
    if (setting == k) return true;
    if (setting <= 0) return false;
    int base = 0, ch = setting;
    if (setting >= 1024 && setting < 1024 + 256) base = 1024, ch = setting - 1024;
    else if (setting >= 512 && setting < 512 + 256) base = 512, ch = setting - 512;
    else if (setting >= 256) return false;
    if (ch >= 'A' && ch <= 'Z') return k == base + ch + 32;
    if (ch >= 'a' && ch <= 'z') return k == base + ch - 32;
    return false;
}

}  // namespace kova
