// The calendar as the user sees it: keys pushed into the headless terminal,
// the 80x25 cells (text and colours) read back, with the clock fixed at
// Tuesday 22 December 2026.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "library/calendar.h"
#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/headless_terminal.h"
#include "records/dates.h"
#include "screen/handler.h"

using namespace kova;
using namespace kova::screen;

namespace {

constexpr Attr BENEATH = attr(WHITE, CYAN);   // the caller's screen
constexpr Attr WINDOW = attr(LIGHTGREY, BLUE);
constexpr Attr TITLE = attr(YELLOW, BLUE);
constexpr Attr PANEL = attr(BLACK, LIGHTGREY);
constexpr Attr HEADING = attr(RED, LIGHTGREY);
// BAR and SHADOW are the same colours, so a highlighted day can be told from the shadow only by
// where it is; the bar count below therefore looks at the grid cells alone.
constexpr Attr BAR = attr(LIGHTGREY, BLACK);
constexpr Attr SHADOW = attr(LIGHTGREY, BLACK);

LONG ymd(int y, int m, int d) { return date_from_ymd(y, m, d); }

// The caller: a full screen of dots with three entry fields, as a form.
LONG g_date = 0;
// The fields below are tied to these variables: a test sets one and calls h.display() to bring it
// onto the screen.
Str<20> g_text;
LONG g_number = 0;
// Stops are numbered in the order of the list. Stops 1 and 4 share g_date, one near the top left
// and one low and right, so the same date can be opened from both places.
const ScreenDef CALLER{
    .colour = BENEATH,
    .elements = {
        entry(5, 10, date_fmt(), &g_date, attr(BLACK, LIGHTGREY)),   // stop 1
        entry(6, 10, str(20), g_text, attr(BLACK, LIGHTGREY)),       // stop 2
        entry(7, 10, num(6), &g_number, attr(BLACK, LIGHTGREY)),     // stop 3
        entry(20, 60, date_fmt(), &g_date, attr(BLACK, LIGHTGREY)),  // stop 4: low and right
    }};

struct CalendarScreen : ::testing::Test {
    platform::HeadlessTerminal term;
    Handler h{term};
    UseHandler use{h};
    Window caller;

    void SetUp() override {
        platform::set_clock(platform::LocalTime{2026, 12, 22, 10, 30, 0, 0, 2});
        g_date = 0;
        g_text.clear();
        g_number = 0;
        caller = h.open(CALLER);
        // The dots cover the whole screen, field positions included, so display() has to come
        // after them to put the fields back on top.
        for (int row = 1; row <= 25; ++row) h.write(row, 1, std::string(80, '.'), BENEATH);
        h.display();
    }
    // The clock is set for the whole process, so the fixed time is taken away again for the tests
    // that follow.
    void TearDown() override { platform::set_clock(std::nullopt); }

    // Input ends on the stop with F8, as in every form.
    void on_stop(int stop) {
        // F8 is made an alert key so that accept() ends on it and leaves this stop as the current
        // one, which is where CALENDAR_ looks for its field. The key is queued before accept(),
        // which would otherwise find none. A failed ASSERT in here returns from this helper only,
        // and the test goes on.
        h.alert_clear();
        h.alert_add(key::F8);
        h.select(stop);
        term.key(key::F8);
        h.accept();
        ASSERT_EQ(h.current_stop(), stop);
    }

    // Runs the calendar with keys that do not leave it; the presented screen
    // is what the user saw at the last wait for a key.
    void run_open(std::initializer_list<key::Code> keys, LONG* date = nullptr, int from_field = 1) {
        // The vector has to be named: passing the list on as it is would pick this same overload
        // and call itself without end.
        run_open(std::vector<key::Code>(keys), date, from_field);
    }
    void run_open(const std::vector<key::Code>& keys, LONG* date, int from_field) {
        // With a null date and from_field 1 the calendar starts from the value in the current
        // field; with a date variable and 0 it starts from the variable.
        for (auto k : keys) term.key(k);
        EXPECT_THROW(CALENDAR_(date, from_field), platform::ScriptEnded);
    }

    // Text and colour of the presented window at window row r, column c.
    std::string wtext(int r, int c, int n) const { return term.text(top + r - 1, left + c - 1, n); }
    Attr wattr(int r, int c) const { return term.attr(top + r - 1, left + c - 1); }

    // The cell of day `day` on the shown grid (window coordinates).
    void expect_bar_on(int first_weekday, int day) {
        const int cell = first_weekday + day;
        // Cells count from 1, four columns each, seven to a row. For day 25 in a month starting on
        // Saturday: cell 6 + 25 = 31, row 6 + 30 / 7 = 10, column 4 + 4 * (30 % 7) = 12.
        const int r = 6 + (cell - 1) / 7, c = 4 + 4 * ((cell - 1) % 7);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(wattr(r, c + i), BAR) << "day " << day;
        char buf[8];
        std::snprintf(buf, sizeof buf, " %2d ", day);
        EXPECT_EQ(wtext(r, c, 4), buf);
        // Exactly one bar on the grid.
        int bars = 0;
        // A highlight left behind on an earlier day would bring the count to 8.
        for (int rr = 6; rr <= 11; ++rr)
            for (int cc = 4; cc <= 31; ++cc) bars += wattr(rr, cc) == BAR;
        EXPECT_EQ(bars, 4);
    }

    // The grid rows as text (window columns 4..31 of rows 6..11).
    std::string grid_row(int week) const { return wtext(6 + week - 1, 4, 28); }

    // The date field sits on row 5, columns 10 to 17, so the window opens at row 6, column 18.
    // Tests that start from another field set both values before reading.
    int top = 6, left = 18;   // below the date field, after its end
};

// A week row of the grid from its seven day numbers (0 = empty).
std::string week(std::initializer_list<int> days) {
    std::string s;
    for (int d : days) {
        char buf[8];
        if (d) std::snprintf(buf, sizeof buf, " %2d ", d);
        else std::snprintf(buf, sizeof buf, "    ");
        s += buf;
    }
    return s;
}

}  // namespace

TEST_F(CalendarScreen, WindowFromADateFieldShowsItsMonthWithTheDayHighlighted) {
    g_date = ymd(1990, 12, 25);
    h.display();
    // The order counts: display() puts the new date into the field, then on_stop() makes that
    // field the current one, and only then is the calendar run.
    on_stop(1);
    run_open({});

    const std::string DH(1, '\xCD');
    auto rep = [](char c, int n) { return std::string(static_cast<std::size_t>(n), c); };
    EXPECT_EQ(wtext(1, 1, 34), "\xC9" + rep('\xCD', 32) + "\xBB");
    EXPECT_EQ(wtext(2, 1, 34), "\xBA" + rep(' ', 9) + "December 1990 " + rep(' ', 9) + "\xBA");
    EXPECT_EQ(wtext(3, 1, 34), "\xBA " + rep('\xDC', 30) + " \xBA");
    EXPECT_EQ(wtext(4, 1, 34), "\xBA   Sun Mon Tue Wed Thu Fri Sat  \xBA");
    EXPECT_EQ(wtext(5, 1, 34), "\xBA" + rep(' ', 32) + "\xBA");
    EXPECT_EQ(grid_row(1), week({0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(grid_row(2), week({2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(grid_row(5), week({23, 24, 25, 26, 27, 28, 29}));
    EXPECT_EQ(grid_row(6), week({30, 31, 0, 0, 0, 0, 0}));
    for (int r = 6; r <= 11; ++r) {
        EXPECT_EQ(wtext(r, 1, 3), "\xBA  ");
        EXPECT_EQ(wtext(r, 32, 3), "  \xBA");
    }
    EXPECT_EQ(wtext(12, 1, 34), "\xBA " + rep('\xDF', 30) + " \xBA");
    // The literal is split after \xB5 because F and 1 are hexadecimal digits and would be read as
    // part of the escape. F1 lands in columns 15 and 16, the two cells checked for light cyan
    // below.
    EXPECT_EQ(wtext(13, 1, 34), "\xC8" + rep('\xCD', 12) + "\xB5" "F1-Help" "\xC6" + rep('\xCD', 11) + "\xBC");

    // Colours: the frame grey on blue, the title yellow, the panel black on
    // grey with red headings, F1 light cyan.
    EXPECT_EQ(wattr(1, 1), WINDOW);
    EXPECT_EQ(wattr(2, 2), WINDOW);
    for (int c = 11; c <= 24; ++c) EXPECT_EQ(wattr(2, c), TITLE) << c;
    EXPECT_EQ(wattr(3, 3), WINDOW);
    // The panel fills columns 3 to 32 of rows 4 to 11. The half-block rows above and below it, 3
    // and 12, keep the window's colours.
    EXPECT_EQ(wattr(4, 3), PANEL);
    EXPECT_EQ(wattr(4, 5), HEADING);
    EXPECT_EQ(wattr(4, 31), HEADING);
    EXPECT_EQ(wattr(4, 32), PANEL);
    EXPECT_EQ(wattr(5, 3), PANEL);
    EXPECT_EQ(wattr(11, 32), PANEL);
    EXPECT_EQ(wattr(11, 33), WINDOW);
    EXPECT_EQ(wattr(12, 3), WINDOW);
    EXPECT_EQ(wattr(13, 15), attr(LIGHTCYAN, BLUE));
    EXPECT_EQ(wattr(13, 16), attr(LIGHTCYAN, BLUE));
    EXPECT_EQ(wattr(13, 17), WINDOW);
    expect_bar_on(6, 25);

    // The shadow: the dots beneath in grey on black; the two corners untouched.
    for (int r = 2; r <= 13; ++r)
        for (int c = 35; c <= 36; ++c) {
            EXPECT_EQ(wtext(r, c, 1), ".");
            EXPECT_EQ(wattr(r, c), SHADOW);
        }
    for (int c = 3; c <= 36; ++c) {
        EXPECT_EQ(wtext(14, c, 1), ".");
        EXPECT_EQ(wattr(14, c), SHADOW);
    }
    for (int c : {35, 36}) EXPECT_EQ(wattr(1, c), BENEATH);
    for (int c : {1, 2}) EXPECT_EQ(wattr(14, c), BENEATH);
    // Row 6, column 17 lies inside the text field, which runs from column 10 to 29; the window
    // covers that field from column 18 on.
    EXPECT_EQ(term.attr(top, left - 1), attr(BLACK, LIGHTGREY)) << "the field beside stays";
    EXPECT_EQ(term.cursor().shape, CursorShape::hidden);
}

TEST_F(CalendarScreen, FieldsWithoutADateStartOnToday) {
    struct Case { const char* what; int stop; std::string text; LONG number; LONG date; int top, left; };
    // The window's top is the row below the field and its left the column after the field's end,
    // so the 20-wide text field on row 6 gives 7 and 30, and the 6-wide number on row 7 gives 8
    // and 16. The text 12/25/90 is read as the number 12, which is no accepted date.
    const Case cases[] = {
        {"an empty date field", 1, "", 0, 0, 6, 18},
        {"a date before 1900", 1, "", 0, ymd(1899, 12, 31), 6, 18},
        {"a text field", 2, "Printer jams", 0, 0, 7, 30},
        {"a text field with a small number", 2, "12/25/90", 0, 0, 7, 30},
        {"a numeric field with a small number", 3, "", 42, 0, 8, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_date = c.date;
        g_text = c.text;
        g_number = c.number;
        h.display();
        on_stop(c.stop);
        top = c.top;
        left = c.left;
        run_open({});
        EXPECT_EQ(wtext(2, 11, 14), "December 2026 ");
        expect_bar_on(2, 22);
    }
}

TEST_F(CalendarScreen, NumericAndTextFieldsHoldingADayNumber) {
    g_number = ymd(2024, 2, 29);
    h.display();
    on_stop(3);
    top = 8;
    left = 16;
    run_open({});
    EXPECT_EQ(wtext(2, 11, 14), "February 2024 ");
    expect_bar_on(4, 29);

    // Only the number at the front of the text counts; the word after it is passed over.
    g_text = std::to_string(ymd(2026, 2, 1)) + " days";
    h.display();
    on_stop(2);
    top = 7;
    left = 30;
    run_open({});
    EXPECT_EQ(wtext(2, 11, 14), "February 2026 ");
    expect_bar_on(0, 1);
}

// Seven days from a (a week row of whole days).
std::string days_from(int a) { return week({a, a + 1, a + 2, a + 3, a + 4, a + 5, a + 6}); }
const std::string EMPTY_WEEK = week({0, 0, 0, 0, 0, 0, 0});

TEST_F(CalendarScreen, PlacedAboveALowFieldAndCentredWithoutAScreen) {
    g_date = ymd(2026, 5, 17);
    h.display();
    on_stop(4);
    // Below row 20 the 13 rows and the shadow would need rows 21 to 34, so the window goes above:
    // rows 6 to 18, shadow on 19. Across, it takes columns 25 to 58, with the shadow in 59 and 60.
    top = 6;     // ends on the row above the field
    left = 25;   // ends at the field's first column
    run_open({});
    EXPECT_EQ(wtext(1, 1, 1), "\xC9");
    EXPECT_EQ(wtext(13, 34, 1), "\xBC");
    EXPECT_EQ(wtext(2, 11, 14), "   May 2026   ");
    expect_bar_on(5, 17);
    EXPECT_EQ(wattr(14, 36), SHADOW);
    EXPECT_EQ(term.text(20, 60, 8), " 5/17/26") << "the field below stays in view";

    // With no screen open there is no field to read, even though from_field is 1: the calendar
    // starts on today while g_date still holds 17 May.
    caller.close();
    top = 6;     // (25 - 14) / 2 + 1
    left = 23;   // (80 - 36) / 2 + 1
    run_open({}, nullptr, 1);
    EXPECT_EQ(wtext(1, 1, 1), "\xC9");
    EXPECT_EQ(wtext(2, 11, 14), "December 2026 ");
    expect_bar_on(2, 22);
}

TEST_F(CalendarScreen, MonthLayouts) {
    // The title is centred in 14 columns and an odd blank goes to the right: August 2026 has 11
    // characters, so one blank stands before it and two after.
    struct Case { LONG date; const char* title; int first; std::string rows[6]; };
    const Case cases[] = {
        {ymd(2024, 2, 10), "February 2024 ", 4,   // leap February from a Thursday
         {week({0, 0, 0, 0, 1, 2, 3}), days_from(4), days_from(11), days_from(18),
          week({25, 26, 27, 28, 29, 0, 0}), EMPTY_WEEK}},
        {ymd(2026, 2, 14), "February 2026 ", 0,   // from a Sunday: four full rows
         {days_from(1), days_from(8), days_from(15), days_from(22), EMPTY_WEEK, EMPTY_WEEK}},
        {ymd(2026, 8, 31), " August 2026  ", 6,   // 31 days from a Saturday: six rows
         {week({0, 0, 0, 0, 0, 0, 1}), days_from(2), days_from(9), days_from(16), days_from(23),
          week({30, 31, 0, 0, 0, 0, 0})}},
        {ymd(1801, 1, 1), " January 1801 ", 4,
         {week({0, 0, 0, 0, 1, 2, 3}), days_from(4), days_from(11), days_from(18), days_from(25),
          EMPTY_WEEK}},
        {ymd(2099, 12, 31), "December 2099 ", 2,
         {week({0, 0, 1, 2, 3, 4, 5}), days_from(6), days_from(13), days_from(20),
          week({27, 28, 29, 30, 31, 0, 0}), EMPTY_WEEK}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // A copy, because the table is const and CALENDAR_ takes a pointer through which Enter can
        // store a date.
        LONG d = c.date;
        on_stop(1);
        run_open({}, &d, 0);
        EXPECT_EQ(wtext(2, 11, 14), c.title);
        for (int w = 1; w <= 6; ++w) EXPECT_EQ(grid_row(w), c.rows[w - 1]) << "week row " << w;
        expect_bar_on(c.first, ymd_from_date(c.date).day);
    }
}

TEST_F(CalendarScreen, KeysMoveTheHighlightAndPageTheMonths) {
    struct Case {
        const char* what; LONG start; std::vector<key::Code> keys;
        const char* title; int first; int day; int bells;
    };
    // A refused key rings once and keeps both the highlight and the month; a letter changes
    // nothing either, but is silent.
    const Case cases[] = {
        {"Right", ymd(2026, 12, 22), {key::RIGHT}, "December 2026 ", 2, 23, 0},
        {"Left on the 1st", ymd(2026, 12, 1), {key::LEFT}, "November 2026 ", 0, 30, 0},
        {"Down in the last week", ymd(2026, 12, 29), {key::DOWN}, " January 2027 ", 5, 5, 0},
        {"Up", ymd(2026, 12, 3), {key::UP}, "November 2026 ", 0, 26, 0},
        {"PgDn on 31 January", ymd(2026, 1, 31), {key::PGDN}, "February 2026 ", 0, 28, 0},
        {"PgDn on 31 January, leap", ymd(2024, 1, 31), {key::PGDN}, "February 2024 ", 4, 29, 0},
        {"PgUp from January", ymd(2026, 1, 15), {key::PGUP}, "December 2025 ", 1, 15, 0},
        {"Ctrl-PgDn on 29 February", ymd(2024, 2, 29), {key::CTRL_PGDN}, "February 2025 ", 6, 28, 0},
        {"Ctrl-PgUp", ymd(2026, 3, 10), {key::CTRL_PGUP}, "  March 2025  ", 6, 10, 0},
        {"Home", ymd(1990, 12, 25), {key::HOME}, "December 2026 ", 2, 22, 0},
        {"Left on 1/1/1801", ymd(1801, 1, 1), {key::LEFT}, " January 1801 ", 4, 1, 1},
        {"PgUp in January 1801", ymd(1801, 1, 9), {key::PGUP}, " January 1801 ", 4, 9, 1},
        {"Ctrl-PgDn in 2099", ymd(2099, 5, 9), {key::CTRL_PGDN}, "   May 2099   ", 5, 9, 1},
        {"Right on 12/31/2099", ymd(2099, 12, 31), {key::RIGHT}, "December 2099 ", 2, 31, 1},
        {"a letter changes nothing", ymd(2026, 12, 22), {'x'}, "December 2026 ", 2, 22, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int bells = term.bells();
        LONG d = c.start;
        on_stop(1);
        run_open(c.keys, &d, 0);
        EXPECT_EQ(wtext(2, 11, 14), c.title);
        expect_bar_on(c.first, c.day);
        EXPECT_EQ(term.bells() - bells, c.bells);
    }
}

TEST_F(CalendarScreen, EnterTypesThePickedDateIntoTheField) {
    g_date = ymd(1990, 12, 25);
    h.display();
    on_stop(1);
    term.keys({key::RIGHT, key::PGDN, key::ENTER});
    // From 25 December, Right goes to the 26th, and PgDn shows January 1991 with the 26th
    // highlighted.
    EXPECT_EQ(CALENDAR_(nullptr, 1), ymd(1991, 1, 26));
    EXPECT_EQ(h.typeahead(), 11) << "End, Home, Ctrl-Home and 8 characters";
    EXPECT_EQ(g_date, ymd(1990, 12, 25)) << "the field's variable changes only when the field completes";
    EXPECT_EQ(h.row_text(5).substr(9, 8), "12/25/90") << "the screen under the calendar is back";

    // The form resumes input on its field: the typed date replaces the old one.
    term.key(key::ENTER);
    // Typeahead is used up before the terminal's own keys, so the Enter queued last completes the
    // field after the typed date has replaced the old one.
    h.select(1);
    h.accept();
    EXPECT_EQ(g_date, ymd(1991, 1, 26));
    EXPECT_EQ(h.field_text(1), " 1/26/91");
    EXPECT_EQ(h.typeahead(), 0);
}

TEST_F(CalendarScreen, EnterWithADateVariableStoresItAndRedisplays) {
    LONG d = ymd(2026, 3, 31);
    g_number = 7;   // changed behind the screen's back: the redisplay shows it
    on_stop(1);
    term.keys({key::PGDN, key::ENTER});
    EXPECT_EQ(CALENDAR_(&d), ymd(2026, 4, 30));
    EXPECT_EQ(d, ymd(2026, 4, 30));
    EXPECT_EQ(h.typeahead(), 0) << "without the field parameter nothing is typed";
    EXPECT_EQ(h.row_text(7).substr(9, 6), "     7");
}

TEST_F(CalendarScreen, EscLeavesWithoutADateAndRestoresTheScreen) {
    g_date = ymd(2026, 7, 4);
    h.display();
    on_stop(1);
    h.set_cursor(5, 12);
    h.set_cursor_shape(CursorShape::block);
    const CellGrid before = h.cells();
    LONG d = 0;
    // The keys move and page before Esc, so the test covers a window that was repainted and not
    // just one opened and closed.
    term.keys({key::RIGHT, key::PGDN, key::ESC});
    EXPECT_EQ(CALENDAR_(nullptr, 1), 0);
    EXPECT_EQ(h.typeahead(), 0);
    EXPECT_EQ(g_date, ymd(2026, 7, 4));
    EXPECT_TRUE(h.cells() == before) << "the screen beneath comes back cell for cell";
    EXPECT_EQ(h.cursor().row, 5);
    EXPECT_EQ(h.cursor().col, 12);
    EXPECT_EQ(h.cursor().shape, CursorShape::block);
    EXPECT_EQ(h.depth(), 1);

    term.key(key::ESC);
    d = ymd(2026, 1, 1);
    EXPECT_EQ(CALENDAR_(&d), 0);
    EXPECT_EQ(d, ymd(2026, 1, 1)) << "Esc leaves the date variable alone";
    EXPECT_EQ(h.mapped(key::F1), key::F1) << "F1 belongs to the caller again";
}

TEST_F(CalendarScreen, F1ShowsTheHelpWindowUntilAKey) {
    on_stop(1);
    run_open({key::F1});
    // 12 x 39, placed by the handler: find its top left corner.
    int hr = 0, hc = 0;
    // The title starts at row 2, column 14 of the help window, so the corner is one row up and 13
    // columns left. A zero in hr means not found yet, and it also keeps the outer loop going.
    for (int r = 1; r <= 25 && !hr; ++r)
        for (int c = 1; c <= 80; ++c)
            if (term.text(r, c, 13) == "Calendar Help") { hr = r - 1; hc = c - 13; break; }
    ASSERT_GT(hr, 0) << term.dump();
    auto at = [&](int r, int c, int n) { return term.text(hr + r - 1, hc + c - 1, n); };
    auto colour = [&](int r, int c) { return term.attr(hr + r - 1, hc + c - 1); };
    EXPECT_EQ(at(1, 1, 39), "\xC9" + std::string(37, '\xCD') + "\xBB");
    EXPECT_EQ(at(12, 1, 39), "\xC8" + std::string(37, '\xCD') + "\xBC");
    // Key names from column 4, a single line at column 16, the action from 18.
    const char* const lines[][2] = {
        {"Right/Left  ", "Next/Previous Day"}, {"Down/Up     ", "Next/Previous Week"},
        {"PgDn/PgUp   ", "Next/Previous Month"}, {"^PgDn/^PgUp ", "Next/Previous Year"},
        {"Home        ", "Goto Today"}, {"Enter       ", "Select Date"},
    };
    for (int i = 0; i < 6; ++i) {
        // A 12-character key name from column 4 ends in column 15; the line follows in 16 and,
        // after a blank, the action in 18.
        std::string want = std::string(lines[i][0]) + "\xB3 " + lines[i][1];
        EXPECT_EQ(at(4 + i, 4, static_cast<int>(want.size())), want);
        EXPECT_EQ(at(4 + i, 2, 2), "  ");
    }
    EXPECT_EQ(at(11, 7, 27), "^ means press with Ctrl key");
    EXPECT_EQ(colour(2, 14), attr(YELLOW, BLACK));
    EXPECT_EQ(colour(4, 4), attr(LIGHTCYAN, BLACK));
    EXPECT_EQ(colour(4, 18), attr(LIGHTGREY, BLACK));
    // Row 7 is the fourth entry, ^PgDn/^PgUp: its carets are the 1st and 7th characters, so
    // columns 4 and 10 are yellow.
    EXPECT_EQ(colour(7, 4), attr(YELLOW, BLACK));
    EXPECT_EQ(colour(7, 5), attr(LIGHTCYAN, BLACK));
    EXPECT_EQ(colour(7, 10), attr(YELLOW, BLACK));
    EXPECT_EQ(colour(11, 7), attr(YELLOW, BLACK));
    EXPECT_EQ(colour(11, 9), attr(LIGHTGREY, BLACK));
    EXPECT_EQ(colour(11, 26), attr(LIGHTCYAN, BLACK));

    // A key closes it; the calendar is as it was and goes on.
    run_open({key::F1, 'q', key::RIGHT});
    EXPECT_EQ(wtext(2, 11, 14), "December 2026 ");
    expect_bar_on(2, 23);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(term.row(r).find("Calendar Help"), std::string::npos);
}
