/*
 * Converts between calendar dates, day numbers, times of day and their short texts. Dates pass
 * through a day count from 1970-01-01: date_from_ymd and ymd_from_date shift it by EPOCH, and the
 * text functions and today() build on these two. Out-of-range input comes back as a marker value:
 * 0, an all-zero Ymd, -1 or blanks.
 */
#include "records/dates.h"

#include <cctype>
#include <cstdio>

#include "platform/clock.h"

namespace kova {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long days_from_civil(long y, unsigned m, unsigned d) {
    // Years run from March here, so the leap day comes last and January and February belong to the
    // year before.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March counts as month 0, so 1 March gives 0 and 1 January gives 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

Ymd civil_from_days(long z) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long y = static_cast<long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return Ymd{static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

const long EPOCH = days_from_civil(1800, 12, 28);   // day number 0

// The month is not checked here; valid_ymd tests its range first, and the && keeps a bad month
// from indexing the table.
int days_in_month(int y, int m) {
    static const int dm[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return dm[m - 1];
}

}  // namespace

bool valid_ymd(int y, int m, int d) {
    return y >= 1801 && y <= 2099 && m >= 1 && m <= 12 && d >= 1 && d <= days_in_month(y, m);
}

LONG date_from_ymd(int y, int m, int d) {
    if (!valid_ymd(y, m, d)) return 0;
    return static_cast<LONG>(days_from_civil(y, m, d) - EPOCH);
}

bool valid_date(LONG date) { return date >= FIRST_DATE && date <= LAST_DATE; }

Ymd ymd_from_date(LONG date) {
    if (!valid_date(date)) return {};
    return civil_from_days(EPOCH + date);
}

int weekday(LONG date) {
    if (!valid_date(date)) return -1;
    long z = EPOCH + date;               // 1970-01-01 was a Thursday
    // The remainder of a negative day count can be negative, so 7 is added before the final
    // modulo.
    return static_cast<int>(((z % 7) + 7 + 4) % 7);
}

std::string date_text(LONG date) {
    Ymd v = ymd_from_date(date);
    if (v.year == 0) return std::string(8, ' ');
    char buf[16];
    std::snprintf(buf, sizeof buf, "%2d/%02d/%02d", v.month, v.day, v.year % 100);
    return buf;
}

LONG date_from_text(std::string_view text, int pivot_year) {
    int part[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    int idx = 0;
    bool any = false;
    for (char c : text) {
        if (c == ' ') continue;
        if (std::isdigit(static_cast<unsigned char>(c))) {
            if (idx > 2 || digits[idx] >= 4) return -1;
            part[idx] = part[idx] * 10 + (c - '0');
            ++digits[idx];
            any = true;
        } else if (c == '/' || c == '-' || c == '.') {
            // A separator needs digits before it, and a third one is refused.
            if (digits[idx] == 0 || ++idx > 2) return -1;
        } else {
            return -1;
        }
    }
    if (!any) return 0;
    if (idx != 2 || digits[2] == 0) return -1;
    int year = part[2];
    // With pivot 2026, low is 1947: 47 becomes 1947, while 26 first gives 1926, below low, and
    // moves to 2026. Longer years are taken as written.
    if (digits[2] <= 2) {
        int low = pivot_year - 79;                    // window [pivot-79, pivot+20]
        year = low - (low % 100) + year;
        if (year < low) year += 100;
    }
    LONG d = date_from_ymd(year, part[0], part[1]);
    return d == 0 ? -1 : d;
}

LONG today() {
    auto t = platform::now();
    return date_from_ymd(t.year, t.month, t.day);
}

std::string time_text(LONG time) {
    if (time <= 0) return std::string(5, ' ');
    long s = (time - 1) / 100;   // seconds since midnight
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02ld:%02ld", (s / 3600) % 24, (s / 60) % 60);
    return buf;
}

LONG time_now() {
    auto t = platform::now();
    // The added 1 keeps midnight (1) apart from no time (0); time_text subtracts it again.
    return static_cast<LONG>(((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredth + 1);
}

}  // namespace kova
