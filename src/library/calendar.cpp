#include "library/calendar.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "records/dates.h"

namespace kova::calendar {

const char* const MONTH_NAMES[12] = {
    "January  ", "February ", "March    ", "April    ", "May      ", "June     ",
    "July     ", "August   ", "September", "October  ", "November ", "December ",
};

namespace {

// Days of a month: the day of the date one day before the first of the
// following month. December 2099 has no following month within the valid
// dates, and December always has 31 days.
int days_in(int year, int month) {
    if (month == 12) return 31;
    return ymd_from_date(date_from_ymd(year, month + 1, 1) - 1).day;
}

constexpr int FIRST_YEAR = 1801, LAST_YEAR = 2099;

}  // namespace

int Month::day_at(int cell) const {
    int d = cell - first_weekday;
    return (d >= 1 && d <= days) ? d : 0;
}

Month month_of(int year, int month) {
    Month m;
    m.year = year;
    m.month = month;
    m.first_weekday = static_cast<int>(date_from_ymd(year, month, 1) % 7);
    m.days = days_in(year, month);
    return m;
}

std::string title(const Month& m) {
    std::string name = MONTH_NAMES[m.month - 1];
    name.erase(name.find_last_not_of(' ') + 1);
    return name + " " + std::to_string(m.year);
}

int State::highlighted_day() const {
    return std::min(ymd_from_date(date).day, shown().days);
}

State start_at(LONG date) {
    Ymd v = ymd_from_date(date);
    return State{date, v.year, v.month};
}

Step press(State& s, key::Code k, LONG today) {
    // The date is always the highlighted cell's day of the shown month.
    s.date = date_from_ymd(s.year, s.month, s.highlighted_day());

    auto move_to = [&s](LONG d) {
        if (!valid_date(d)) return Step::refused;
        s = start_at(d);
        return Step::go_on;
    };
    auto page_to = [&s](int year, int month) {
        if (month > 12) { month = 1; ++year; }
        if (month < 1) { month = 12; --year; }
        if (year < FIRST_YEAR || year > LAST_YEAR) return Step::refused;
        s.year = year;
        s.month = month;
        return Step::go_on;
    };
    // Moves of the highlight inside the shown month only.
    auto within_month = [&s](int day) {
        if (day < 1 || day > s.shown().days) return Step::refused;
        s.date = date_from_ymd(s.year, s.month, day);
        return Step::go_on;
    };

    const int day = s.highlighted_day();
    switch (k) {
    case key::RIGHT: return move_to(s.date + 1);
    case key::LEFT: return move_to(s.date - 1);
    case key::DOWN: return move_to(s.date + 7);
    case key::UP: return move_to(s.date - 7);
    case key::HOME: return move_to(valid_date(today) ? today : s.date);
    case key::PGDN: return page_to(s.year, s.month + 1);
    case key::PGUP: return page_to(s.year, s.month - 1);
    case key::CTRL_PGDN: return page_to(s.year + 1, s.month);
    case key::CTRL_PGUP: return page_to(s.year - 1, s.month);
    case key::TAB: return within_month(day + 1);
    case key::SHIFT_TAB: return within_month(day - 1);
    case key::END: return within_month(s.shown().days);
    case key::F1: return Step::help;
    case key::ENTER: return Step::pick;
    case key::ESC: return Step::leave;
    default:
        // Keys that end input on the grid but mean nothing here leave the
        // date as it is; anything else is refused with a beep.
        if (key::is_printable(k) || k == key::BACKSPACE || k == key::INS || k == key::DEL)
            return Step::go_on;
        return Step::refused;
    }
}

long leading_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    long n = 0;
    bool any = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        any = true;
        if (n > (LONG_MAX - 9) / 10) return LONG_MAX;   // far beyond any date
        n = n * 10 + (text[i] - '0');
    }
    return any ? n : 0;
}

LONG start_from_value(long value, LONG today) {
    static const LONG low = date_from_ymd(1900, 1, 1), high = date_from_ymd(2050, 1, 1);
    if (value >= low && value <= high) return static_cast<LONG>(value);
    return today;
}

std::string typed_keys(LONG date) {
    std::string keys;
    for (char scan : {'\x4F', '\x47', '\x77'}) {   // End, Home, Ctrl-Home
        keys += '\0';
        keys += scan;
        keys += '\0';
    }
    return keys + date_text(date);
}

}  // namespace kova::calendar
