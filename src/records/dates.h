// Day-number dates and times of day.
//   date: days elapsed since 28 December 1800 (1 January 1801 is day 4),
//         valid 1 January 1801 .. 31 December 2099, 0 = no date.
//   time: hundredths of a second since midnight, plus 1 (0 = no time).
#pragma once
#include <string>
#include <string_view>

#include "records/fields.h"

namespace kova {

constexpr LONG FIRST_DATE = 4;        // 01/01/1801
constexpr LONG LAST_DATE = 109211;    // 12/31/2099

struct Ymd {
    int year = 0, month = 0, day = 0;
    bool operator==(const Ymd&) const = default;
};

bool valid_ymd(int year, int month, int day);       // a real day within 1801..2099
LONG date_from_ymd(int year, int month, int day);   // 0 when not valid
Ymd ymd_from_date(LONG date);                       // {0,0,0} when date is 0 or out of range
bool valid_date(LONG date);
int weekday(LONG date);                             // 0 = Sunday; -1 for an invalid date

// mm/dd/yy with the month's leading zero shown as a blank (" 1/05/26"); 8 blanks for 0.
std::string date_text(LONG date);

// Reads m/d/y text as typed ("1/5/26", " 1/05/26", "01/05/2026"). A two-digit year
// is placed in the 100-year window from 79 years before to 20 years after
// pivot_year (the current year), so that a date shown as mm/dd/yy reads back as the
// same date. Returns 0 for blank text and -1 for text that is not a valid date.
LONG date_from_text(std::string_view text, int pivot_year);

// Today from the platform clock.
LONG today();

// hh:mm text of a time of day (5 blanks for 0), and the time of day now.
std::string time_text(LONG time);
LONG time_now();

}  // namespace kova
