// The calendar's month grid and date movement, without a screen.
#include <gtest/gtest.h>

#include "library/calendar.h"
#include "records/dates.h"

using namespace kova;
using namespace kova::calendar;

namespace {

LONG ymd(int y, int m, int d) { return date_from_ymd(y, m, d); }

// Runs keys from a starting date; returns the state after the last key.
State after(LONG start, std::initializer_list<key::Code> keys, LONG today = ymd(2026, 12, 22)) {
    // The default for today is fixed, so Home has one answer on whatever day the test runs. What
    // press returns is dropped here, so a refused key looks like a key that changed nothing.
    State s = start_at(start);
    for (auto k : keys) press(s, k, today);
    return s;
}

}  // namespace

TEST(CalendarGrid, MonthsLaidOutFromTheirFirstWeekday) {
    struct Case { int y, m; int first_weekday, days; const char* title; };
    // first_weekday counts from 0 for Sunday to 6 for Saturday, which is also the number of empty
    // cells before the 1st.
    const Case cases[] = {
        {2024, 2, 4, 29, "February 2024"},    // leap February, starts Thursday
        {2023, 2, 3, 28, "February 2023"},
        {1900, 2, 4, 28, "February 1900"},    // a century, not a leap year
        {2000, 2, 2, 29, "February 2000"},    // 400-year leap year
        {2026, 2, 0, 28, "February 2026"},    // starts Sunday: the first cell
        {2026, 8, 6, 31, "August 2026"},      // 31 days from Saturday: six rows
        {1801, 1, 4, 31, "January 1801"},     // first valid month (day 4 = Thursday)
        {2099, 12, 2, 31, "December 2099"},   // last valid month
        {1990, 12, 6, 31, "December 1990"},
        {2026, 9, 2, 30, "September 2026"},
    };
    for (const auto& c : cases) {
        Month m = month_of(c.y, c.m);
        EXPECT_EQ(m.first_weekday, c.first_weekday) << c.title;
        EXPECT_EQ(m.first_weekday, weekday(ymd(c.y, c.m, 1))) << c.title;
        EXPECT_EQ(m.days, c.days) << c.title;
        EXPECT_EQ(title(m), c.title);
        // Empty before the first, then 1..days, then empty to cell 42.
        for (int cell = 1; cell <= 42; ++cell) {
            // For August 2026, with first_weekday 6 and 31 days, cells 1 to 6 are empty, cell 7
            // holds day 1, cell 37 holds day 31, and cells 38 to 42 are empty again.
            int want = (cell > c.first_weekday && cell <= c.first_weekday + c.days)
                           ? cell - c.first_weekday : 0;
            ASSERT_EQ(m.day_at(cell), want) << c.title << " cell " << cell;
        }
    }
    EXPECT_EQ(month_of(2026, 8).cell_of(31), 37);   // week row 6, Monday
    EXPECT_EQ(month_of(2026, 2).cell_of(1), 1);
}

TEST(CalendarGrid, MonthNamesFillNineCharacters) {
    for (const char* n : MONTH_NAMES) EXPECT_EQ(std::string(n).size(), 9u) << n;
}

TEST(CalendarKeys, MoveTheDateAndTheShownMonthFollows) {
    struct Case { const char* what; LONG start; std::vector<key::Code> keys; LONG want; int y, m; };
    const Case cases[] = {
        {"Right", ymd(2026, 12, 22), {key::RIGHT}, ymd(2026, 12, 23), 2026, 12},
        {"Left on the 1st", ymd(2026, 3, 1), {key::LEFT}, ymd(2026, 2, 28), 2026, 2},
        {"Left on 1 March of a leap year", ymd(2024, 3, 1), {key::LEFT}, ymd(2024, 2, 29), 2024, 2},
        {"Down in the last week", ymd(2026, 1, 28), {key::DOWN}, ymd(2026, 2, 4), 2026, 2},
        {"Up into the previous year", ymd(2026, 1, 3), {key::UP}, ymd(2025, 12, 27), 2025, 12},
        {"Right over the year", ymd(1999, 12, 31), {key::RIGHT}, ymd(2000, 1, 1), 2000, 1},
        {"Home goes to today", ymd(1990, 12, 25), {key::HOME}, ymd(2026, 12, 22), 2026, 12},
        {"Tab stays in the month", ymd(2026, 12, 30), {key::TAB, key::TAB, key::TAB}, ymd(2026, 12, 31), 2026, 12},
        {"Shift-Tab stays in the month", ymd(2026, 12, 2), {key::SHIFT_TAB, key::SHIFT_TAB}, ymd(2026, 12, 1), 2026, 12},
        {"End is the month's last day", ymd(2026, 11, 3), {key::END}, ymd(2026, 11, 30), 2026, 11},
    };
    for (const auto& c : cases) {
        State s = start_at(c.start);
        // The keys share one State, so each starts where the one before it ended: three Tabs from
        // the 30th have to stay on the 31st and not run on into January.
        for (auto k : c.keys) press(s, k, ymd(2026, 12, 22));
        EXPECT_EQ(s.date, c.want) << c.what;
        EXPECT_EQ(s.year, c.y) << c.what;
        EXPECT_EQ(s.month, c.m) << c.what;
        // Date and highlight agree here because the shown month follows the date; after paging
        // they can differ, as the next test shows.
        EXPECT_EQ(s.highlighted_day(), ymd_from_date(c.want).day) << c.what;
    }
}

TEST(CalendarKeys, PagingKeepsTheDayOrFallsBackToTheLastDay) {
    // 31 January, PgDn: 28 February (29 in a leap year).
    State s = after(ymd(2026, 1, 31), {key::PGDN});
    EXPECT_EQ(s.month, 2);
    EXPECT_EQ(s.date, ymd(2026, 1, 31)) << "paging alone does not move the date";
    // The highlight is worked out for the shown month: February 2026 has no day 31, so it falls
    // back to 28 while the date itself still says 31 January.
    EXPECT_EQ(s.highlighted_day(), 28);
    EXPECT_EQ(after(ymd(2024, 1, 31), {key::PGDN}).highlighted_day(), 29);
    // 31 March, PgDn: 30 April; the next key takes the highlighted day.
    s = after(ymd(2026, 3, 31), {key::PGDN, key::RIGHT});
    // Right counts from the highlighted 30 April. Had it counted from the kept date, 31 March, the
    // answer would be 1 April.
    EXPECT_EQ(s.date, ymd(2026, 5, 1));
    // The day drifts down where a month is shorter: 31 Jan, 28 Feb, 28 Mar.
    s = after(ymd(2026, 1, 31), {key::PGDN, key::PGDN});
    EXPECT_EQ(s.month, 3);
    // The second PgDn starts from the highlighted 28, not from the 31 of the starting date, or
    // March would show 31.
    EXPECT_EQ(s.highlighted_day(), 28);
    // 29 February, Ctrl-PgDn: 28 February of the next year.
    s = after(ymd(2024, 2, 29), {key::CTRL_PGDN});
    EXPECT_EQ(s.year, 2025);
    EXPECT_EQ(s.highlighted_day(), 28);
    // F1 moves nothing itself, but like Right above it first makes the highlighted day the date.
    EXPECT_EQ(after(ymd(2024, 2, 29), {key::CTRL_PGDN, key::F1}).date, ymd(2025, 2, 28));
    // PgUp from January: December of the previous year.
    s = after(ymd(2026, 1, 15), {key::PGUP});
    EXPECT_EQ(s.year, 2025);
    EXPECT_EQ(s.month, 12);
    EXPECT_EQ(s.highlighted_day(), 15);
    s = after(ymd(2026, 12, 15), {key::PGDN});
    EXPECT_EQ(s.year, 2027);
    EXPECT_EQ(s.month, 1);
    s = after(ymd(2026, 5, 15), {key::CTRL_PGUP});
    EXPECT_EQ(s.year, 2025);
    EXPECT_EQ(s.month, 5);
}

TEST(CalendarKeys, TheEdgesOfTheValidDatesRefuseToMove) {
    struct Case { const char* what; LONG start; key::Code k; };
    const Case cases[] = {
        {"Left on 1/1/1801", ymd(1801, 1, 1), key::LEFT},
        {"Up in the first week of 1801", ymd(1801, 1, 6), key::UP},
        {"PgUp in January 1801", ymd(1801, 1, 20), key::PGUP},
        {"Ctrl-PgUp in 1801", ymd(1801, 7, 4), key::CTRL_PGUP},
        {"Right on 12/31/2099", ymd(2099, 12, 31), key::RIGHT},
        {"Down in the last week of 2099", ymd(2099, 12, 25), key::DOWN},
        {"PgDn in December 2099", ymd(2099, 12, 1), key::PGDN},
        {"Ctrl-PgDn in 2099", ymd(2099, 3, 1), key::CTRL_PGDN},
        {"Tab on the last day", ymd(2026, 4, 30), key::TAB},
        {"Shift-Tab on the first day", ymd(2026, 4, 1), key::SHIFT_TAB},
        {"a key with no meaning", ymd(2026, 4, 9), key::F9},
    };
    for (const auto& c : cases) {
        State s = start_at(c.start);
        State before = s;
        // A refused move leaves the state as it was instead of stopping at the edge: Up from 6
        // January 1801 would land on 30 December 1800, so the date stays on the 6th and does not
        // go to the 1st.
        EXPECT_EQ(press(s, c.k, ymd(2026, 12, 22)), Step::refused) << c.what;
        EXPECT_EQ(s.date, before.date) << c.what;
        EXPECT_EQ(s.year, before.year) << c.what;
        EXPECT_EQ(s.month, before.month) << c.what;
    }
    // Inside the range the same keys still work right up to the edge.
    EXPECT_EQ(after(ymd(1801, 1, 2), {key::LEFT}).date, ymd(1801, 1, 1));
    EXPECT_EQ(after(ymd(2099, 12, 30), {key::RIGHT}).date, ymd(2099, 12, 31));
    EXPECT_EQ(after(ymd(2098, 12, 31), {key::CTRL_PGDN}).year, 2099);
}

TEST(CalendarKeys, EndingKeys) {
    State s = start_at(ymd(2026, 6, 10));
    EXPECT_EQ(press(s, key::ENTER, 0), Step::pick);
    EXPECT_EQ(press(s, key::ESC, 0), Step::leave);
    EXPECT_EQ(press(s, key::F1, 0), Step::help);
    // A letter counts as go_on, unlike F9 in the table above, which is refused.
    EXPECT_EQ(press(s, 'x', 0), Step::go_on);
    EXPECT_EQ(s.date, ymd(2026, 6, 10));
    // A picked date after paging is the highlighted day of the shown month.
    s = start_at(ymd(2026, 3, 31));
    press(s, key::PGDN, 0);
    EXPECT_EQ(press(s, key::ENTER, 0), Step::pick);
    // Enter takes over the highlighted day before press returns, so s.date can be read straight
    // after a pick.
    EXPECT_EQ(s.date, ymd(2026, 4, 30));
}

TEST(CalendarStart, FromAFieldValue) {
    const LONG today = ymd(2026, 12, 22);
    // A value counts as a date from 1/1/1900 to 1/1/2050, both included; one day outside either
    // end gives today. This is narrower than the 1801 to 2099 the keys can reach, and small
    // numbers such as 42 fall outside it.
    EXPECT_EQ(start_from_value(ymd(1990, 12, 25), today), ymd(1990, 12, 25));
    EXPECT_EQ(start_from_value(ymd(1900, 1, 1), today), ymd(1900, 1, 1));
    EXPECT_EQ(start_from_value(ymd(2050, 1, 1), today), ymd(2050, 1, 1));
    EXPECT_EQ(start_from_value(ymd(1899, 12, 31), today), today);
    EXPECT_EQ(start_from_value(ymd(2050, 1, 2), today), today);
    EXPECT_EQ(start_from_value(0, today), today);
    EXPECT_EQ(start_from_value(42, today), today);
    EXPECT_EQ(start_from_value(-36000, today), today);

    // Leading blanks are skipped and reading stops at the first character that is no digit, so
    // 12/25/90 gives 12, far below the accepted range, and a calendar opened on such a text starts
    // on today. A text that does not begin with a number gives 0, with the same effect.
    EXPECT_EQ(leading_number("36000 Main St"), 36000);
    EXPECT_EQ(leading_number("  12/25/90"), 12);
    EXPECT_EQ(leading_number("abc 36000"), 0);
    EXPECT_EQ(leading_number(""), 0);
    // More digits than 64 bits can hold; a sum that wrapped round could come out negative or zero.
    EXPECT_GT(leading_number("99999999999999999999999999"), 0) << "no overflow";
}

TEST(CalendarPick, TypesElevenKeystrokes) {
    std::string keys = typed_keys(ymd(1990, 12, 25));
    ASSERT_EQ(keys.size(), 17u);   // three extended groups of 3 bytes, 8 characters
    // The length 9 has to be given: the bytes begin with a zero, and without the length the string
    // would end there and be empty.
    EXPECT_EQ(keys.substr(0, 9), std::string("\0\x4F\0\0\x47\0\0\x77\0", 9));
    EXPECT_EQ(keys.substr(9), "12/25/90");
    // A one-digit month is padded with a blank and a one-digit day with a zero, which keeps the
    // date at 8 characters.
    EXPECT_EQ(typed_keys(ymd(2026, 1, 5)).substr(9), " 1/05/26");
}
