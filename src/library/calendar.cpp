#include "library/calendar.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>

#include "library/dos1.h"
#include "library/popup.h"
#include "platform/clock.h"
#include "records/dates.h"
#include "screen/handler.h"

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

// ---- The calendar window ------------------------------------------------------------

namespace kova {

namespace {

using namespace screen;

constexpr Attr WINDOW = attr(LIGHTGREY, BLUE);
constexpr Attr TITLE = attr(YELLOW, BLUE);
constexpr Attr PANEL = attr(BLACK, LIGHTGREY);
constexpr Attr HEADING = attr(RED, LIGHTGREY);
constexpr Attr HOTKEY = attr(LIGHTCYAN, BLUE);
constexpr Attr HIGHLIGHT = reversed(PANEL);   // the bar over the highlighted cell

// Code page 437 characters drawn over the double frame and the panel.
constexpr char JOINT_L = '\xB5', JOINT_R = '\xC6';   // double line meeting a single stub
constexpr char LOWER_HALF = '\xDC', UPPER_HALF = '\xDF', SV = '\xB3';

ScreenText g_title;

// The window: 13 rows by 34 of frame and panel, one row and two columns of
// shadow (drawn over the screen beneath after opening).
const ScreenDef& calendar_screen() {
    static const ScreenDef def = [] {
        ScreenDef d;
        d.save_screen = true;
        d.colour = WINDOW;
        d.rows = 14;
        d.cols = 36;
        auto& e = d.elements;
        e.push_back(colour_area(4, 3, 8, 30, PANEL));
        e.push_back(frame(1, 1, 13, 34, DOUBLE_FRAME));
        e.push_back(text(13, 14, std::string(1, JOINT_L)));
        e.push_back(text(13, 15, "F1", HOTKEY));
        e.push_back(text(13, 17, "-Help"));
        e.push_back(text(13, 22, std::string(1, JOINT_R)));
        e.push_back(screen_string(2, 11, 14, g_title, TITLE));
        e.push_back(text(3, 3, std::string(30, LOWER_HALF)));
        static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        for (int c = 0; c < 7; ++c) e.push_back(text(4, 5 + 4 * c, days[c], HEADING));
        e.push_back(text(12, 3, std::string(30, UPPER_HALF)));
        return d;
    }();
    return def;
}

const ScreenDef& help_screen() {
    constexpr Attr KEYNAME = attr(LIGHTCYAN, BLACK);
    constexpr Attr CARET = attr(YELLOW, BLACK);
    static const ScreenDef def = [] {
        ScreenDef d;
        d.colour = DEFAULT_ATTR;
        d.rows = 12;
        d.cols = 39;
        auto& e = d.elements;
        e.push_back(frame(1, 1, 12, 39, DOUBLE_FRAME));
        e.push_back(text(2, 14, "Calendar Help", CARET));
        struct Line { const char* key; const char* action; };
        static const Line lines[] = {
            {"Right/Left", "Next/Previous Day"}, {"Down/Up", "Next/Previous Week"},
            {"PgDn/PgUp", "Next/Previous Month"}, {nullptr, "Next/Previous Year"},
            {"Home", "Goto Today"}, {"Enter", "Select Date"},
        };
        for (int i = 0; i < 6; ++i) {
            const int row = 4 + i;
            if (lines[i].key) {
                e.push_back(text(row, 4, lines[i].key, KEYNAME));
            } else {   // ^PgDn/^PgUp with the carets in yellow
                e.push_back(text(row, 4, "^", CARET));
                e.push_back(text(row, 5, "PgDn/", KEYNAME));
                e.push_back(text(row, 10, "^", CARET));
                e.push_back(text(row, 11, "PgUp", KEYNAME));
            }
            e.push_back(text(row, 16, std::string(1, SV)));
            e.push_back(text(row, 18, lines[i].action));
        }
        e.push_back(text(11, 7, "^", CARET));
        e.push_back(text(11, 9, "means press with"));
        e.push_back(text(11, 26, "Ctrl", KEYNAME));
        e.push_back(text(11, 31, "key"));
        return d;
    }();
    return def;
}

// The title centred in its 14 characters (an odd spare blank to the right).
std::string centred_title(const calendar::Month& m) {
    std::string t = calendar::title(m);
    const std::size_t width = 14;
    if (t.size() >= width) return t.substr(0, width);
    std::size_t left = (width - t.size()) / 2;
    return std::string(left, ' ') + t + std::string(width - left - t.size(), ' ');
}

void draw_month(Handler& h, const Rect& win, const calendar::State& s) {
    const calendar::Month m = s.shown();
    g_title = centred_title(m);
    const int bar = s.highlighted_cell();
    for (int cell = 1; cell <= 42; ++cell) {
        const int r = (cell - 1) / 7, c = (cell - 1) % 7;
        const int d = m.day_at(cell);
        char buf[16] = "    ";   // room for any int, though a day has two digits
        if (d) std::snprintf(buf, sizeof buf, " %2d ", d);
        h.write(win.row + 5 + r, win.col + 3 + 4 * c, buf, cell == bar ? HIGHLIGHT : PANEL);
    }
}

void show_help_window(Handler& h) {
    Window w = h.open(help_screen());
    h.read_key();
}

// Today, kept within the valid dates should the clock be outside them.
LONG today_in_range() {
    LONG t = today();
    if (valid_date(t)) return t;
    return platform::now().year < 1801 ? FIRST_DATE : LAST_DATE;
}

// The value of the caller's current entry field as a day number (a date or
// a number gives its value, a text the whole number it begins with); 0 when
// input is not on an entry field.
long current_field_value(const Handler& h) {
    const Element* e = h.stop_element(h.current_stop());
    if (!e || e->kind != ElemKind::entry || e->var.none()) return 0;
    if (e->var.is_number()) {
        double v = e->var.number();
        return (v > -1e9 && v < 1e9) ? static_cast<long>(v) : 0;
    }
    return calendar::leading_number(e->var.text());
}

// The handler answers F1 with the current screen's help text by itself. The
// calendar has a help window of its own, so while it is open F1 (and
// Shift-F1) reach its loop under a code no key has; the caller's mapping of
// those keys comes back afterwards (KeyMappedWhileOpen).
constexpr key::Code OWN_HELP_KEY = 0x7F01;

key::Code read_calendar_key(Handler& h) {
    key::Code k = h.read_key();
    return k == OWN_HELP_KEY ? key::F1 : k;
}

}  // namespace

LONG CALENDAR_(LONG* date, int from_field) {
    Handler& h = handler();
    const LONG now = today_in_range();
    LONG start = now;
    if (date) {
        if (valid_date(*date)) start = *date;
    } else if (from_field) {
        start = calendar::start_from_value(current_field_value(h), now);
    }
    calendar::State s = calendar::start_at(start);

    CursorKept cursor(h);
    KeyMappedWhileOpen own_f1(h, key::F1, OWN_HELP_KEY);
    KeyMappedWhileOpen own_shift_f1(h, key::SHIFT_F1, OWN_HELP_KEY);
    const CellGrid beneath = h.cells();
    Window win = h.open(calendar_screen());
    const Rect r = h.window_rect();
    popup_shadow(h, beneath, r);
    h.set_cursor_shape(CursorShape::hidden);

    for (;;) {
        draw_month(h, r, s);
        switch (calendar::press(s, read_calendar_key(h), now)) {
        case calendar::Step::go_on: break;
        case calendar::Step::refused: TONE(); break;
        case calendar::Step::help: show_help_window(h); break;
        case calendar::Step::leave: return 0;
        case calendar::Step::pick:
            if (date) {
                *date = s.date;
                win.close();
                h.display();
            }
            if (from_field) PUTKBD(calendar::typed_keys(s.date));
            return s.date;
        }
    }
}

}  // namespace kova
