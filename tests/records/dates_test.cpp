/*
 * Checks the conversions between calendar dates, day numbers and text in both directions. Day
 * numbers run from 4 for 1 January 1801 to 109211 for 31 December 2099. Zero stands for no date,
 * which blank text and impossible calendar dates both give, while other text that is no valid date
 * gives -1.
 */
#include <gtest/gtest.h>

#include "records/dates.h"

using namespace kova;

TEST(Dates, EdgesOfTheValidRange) {
    EXPECT_EQ(date_from_ymd(1801, 1, 1), 4);
    EXPECT_EQ(date_from_ymd(2099, 12, 31), 109211);
    EXPECT_EQ(date_from_ymd(1800, 12, 31), 0);
    EXPECT_EQ(date_from_ymd(2100, 1, 1), 0);
    EXPECT_EQ(date_from_ymd(2026, 2, 29), 0);
    EXPECT_NE(date_from_ymd(2024, 2, 29), 0);
    EXPECT_EQ(ymd_from_date(4), (Ymd{1801, 1, 1}));
    EXPECT_EQ(ymd_from_date(109211), (Ymd{2099, 12, 31}));
    EXPECT_EQ(ymd_from_date(3), (Ymd{}));
    EXPECT_EQ(ymd_from_date(109212), (Ymd{}));
}

TEST(Dates, RoundTripOverTheWholeRange) {
    for (LONG d = FIRST_DATE; d <= LAST_DATE; ++d) {
        Ymd v = ymd_from_date(d);
        ASSERT_EQ(date_from_ymd(v.year, v.month, v.day), d);
    }
}

TEST(Dates, TextShowsBlankLeadingZeroOfTheMonth) {
    EXPECT_EQ(date_text(date_from_ymd(2026, 1, 5)), " 1/05/26");
    EXPECT_EQ(date_text(date_from_ymd(1999, 12, 31)), "12/31/99");
    EXPECT_EQ(date_text(0), "        ");
}

TEST(Dates, TwoDigitYearsReadInTheHundredYearWindow) {
    struct Case { const char* text; int pivot; Ymd want; };
    // With pivot 2026 the window is 1947 to 2046, so 46 reads as 2046 and 47 as 1947. A year of
    // four digits is taken as written.
    const Case cases[] = {
        {" 1/05/26", 2026, {2026, 1, 5}},
        {"12/31/46", 2026, {2046, 12, 31}},
        {"1/1/47", 2026, {1947, 1, 1}},
        {"6/15/99", 2026, {1999, 6, 15}},
        {"3/4/1850", 2026, {1850, 3, 4}},
        {"1/1/01", 1850, {1801, 1, 1}},
    };
    for (const auto& c : cases) {
        LONG d = date_from_text(c.text, c.pivot);
        EXPECT_EQ(ymd_from_date(d), c.want) << c.text;
    }
    EXPECT_EQ(date_from_text("        ", 2026), 0);
    EXPECT_EQ(date_from_text("13/01/26", 2026), -1);
    EXPECT_EQ(date_from_text("2/30/26", 2026), -1);
    EXPECT_EQ(date_from_text("ab", 2026), -1);
    EXPECT_EQ(date_from_text("1/1/2100", 2026), -1);
}

TEST(Dates, ShownDateReadsBackUnchanged) {
    for (int year : {1947, 1999, 2000, 2026, 2046}) {
        LONG d = date_from_ymd(year, 7, 4);
        EXPECT_EQ(date_from_text(date_text(d), 2026), d) << year;
    }
}

TEST(Dates, WeekdayAndTime) {
    EXPECT_EQ(weekday(date_from_ymd(2026, 12, 22)), 2);   // a Tuesday
    EXPECT_EQ(time_text(1), "00:00");
    // Times count hundredths of a second, with 1 as midnight: 13:07 is 47220 seconds, so 4722001.
    EXPECT_EQ(time_text((13 * 3600 + 7 * 60) * 100 + 1), "13:07");
}
