// CALENDAR_: the pop-up month calendar (F8 in every menu, form and table).
//
// The user moves a highlight over the days of a month, pages through months
// and years and picks a date with Enter; Esc leaves without a date. Dates are
// day numbers (records/dates.h); day 0 was a Sunday, so date % 7 is the
// weekday, 0 Sunday .. 6 Saturday.
//
// The pure part (kova::calendar) holds the month grid and the date movement,
// so that it can be checked without a screen; CALENDAR_ draws it and runs the
// key loop.
#pragma once
#include <string>

#include "platform/keys.h"
#include "records/fields.h"

namespace kova {

// CALENDAR_(date, from_field)
//   date        by reference, may be omitted (nullptr): the starting date
//               (0 means today); receives the picked date on Enter.
//   from_field  non-zero means given: on Enter the picked date is typed into
//               the current entry field of the caller's screen (End, Home,
//               Ctrl-Home and the 8 characters mm/dd/yy through the type-ahead
//               queue); with the date omitted the calendar starts from that
//               field's value.
// Returns the picked day number on Enter, 0 on Esc.
LONG CALENDAR_(LONG* date = nullptr, int from_field = 0);

namespace calendar {

// The twelve month names, each as it stands in its 9-character field.
extern const char* const MONTH_NAMES[12];

// One shown month laid out on the 6 x 7 grid. Cells are numbered 1..42 in
// reading order, Sunday first; cell first_weekday + d shows day d.
struct Month {
    int year = 0, month = 0;
    int first_weekday = 0;   // weekday of the 1st, 0 Sunday
    int days = 0;            // days in the month

    // Day shown in cell 1..42, 0 when the cell is empty.
    int day_at(int cell) const;
    // Cell of day d (1..days).
    int cell_of(int day) const { return first_weekday + day; }
};

// Layout of a month of 1801..2099.
Month month_of(int year, int month);

// "December 1990": the title over the grid (name without trailing blanks).
std::string title(const Month& m);

// The calendar's working state: the current date and the shown month. The
// shown month follows the date after every key that moves the date; paging
// changes only the shown month.
struct State {
    LONG date = 0;
    int year = 0, month = 0;

    Month shown() const { return month_of(year, month); }
    // The day of the date, or the shown month's last day when the month is
    // shorter (after paging).
    int highlighted_day() const;
    int highlighted_cell() const { return shown().cell_of(highlighted_day()); }
};

// State whose shown month is the month of date (a valid day number).
State start_at(LONG date);

// What the key loop does after a key.
enum class Step {
    go_on,    // redraw and wait for the next key
    refused,  // nothing changed: beep, redraw and wait
    help,     // show the help window, then go on
    pick,     // Enter: the current date is picked
    leave,    // Esc: leave without a date
};

// One key: first the current date becomes the highlighted cell's day of the
// shown month, then the key acts. A move or a page that would leave the valid
// dates (1 January 1801 .. 31 December 2099) is refused and changes nothing.
Step press(State& s, key::Code k, LONG today);

// The starting date taken from an entry field's value (the caller's current
// field): the value as a day number when it lies between 1 January 1900 and
// 1 January 2050, both included; otherwise today.
LONG start_from_value(long value, LONG today);

// The whole number that a text begins with (leading blanks skipped), else 0.
long leading_number(std::string_view text);

// The keys typed into the caller's field on Enter, as the type-ahead text:
// End, Home and Ctrl-Home as extended keystrokes (NUL, scan code, character 0:
// scan codes 4Fh, 47h and 77h), then the date as mm/dd/yy.
std::string typed_keys(LONG date);

}  // namespace calendar
}  // namespace kova
