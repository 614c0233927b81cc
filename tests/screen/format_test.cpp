/*
 * Takes values to field text and back through a Format and a Var, the handle to a bound variable,
 * and compares the results with fixed text or numbers. Showing goes through format_number and
 * format_value; reading goes through parse_value, or store_text when a variable is to change. A
 * refused text makes store_text return false and, where checked, leaves the variable as it was.
 * One test fixes the clock used for two-digit years and has to release it before it ends.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "platform/clock.h"
#include "records/dates.h"
#include "screen/format.h"

namespace kova::screen {
namespace {

struct NumCase {
    double value;
    Format f;
    const char* shown;
};

// The width counts every character, the point and the sign included: 3.14159 in six places with
// two decimals gives "  3.14". A minus is shown even by a format without with_sign, though
// parse_value refuses one typed into such a field. Negative zero shows no sign.
TEST(Formats, NumbersRightAlignedLeadingZerosBlank) {
    const NumCase cases[] = {
        {0, num(6), "     0"},            // at least the last digit
        {0, num_bz(6), "      "},         // blank when zero
        {42, num(6), "    42"},
        {42, num_bz(2), "42"},
        {123456, num(6), "123456"},
        {1234567, num(6), "######"},       // too wide
        {-5, num(4), "  -5"},
        {7, num(1), "7"},
        {3.14159, num(6, false, 2), "  3.14"},
        {-0.0, num(3), "  0"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_number(c.value, c.f), c.shown) << c.value;
}

TEST(Formats, VariablesThroughFormats) {
    LONG d = date_from_ymd(2026, 1, 5);
    EXPECT_EQ(format_value(Var(&d), date_fmt()), " 1/05/26");
    d = date_from_ymd(1999, 12, 31);
    EXPECT_EQ(format_value(Var(&d), date_fmt()), "12/31/99");
    d = 0;
    EXPECT_EQ(format_value(Var(&d), date_fmt()), "        ");
    // A time is stored as hundredths of a second since midnight plus 1, which leaves 0 free to
    // mean no time and show blank. 13:07 is 47220 seconds, so 4722001.
    LONG t = (13 * 3600 + 7 * 60) * 100 + 1;
    EXPECT_EQ(format_value(Var(&t), time_fmt()), "13:07");
    t = 0;
    EXPECT_EQ(format_value(Var(&t), time_fmt()), "     ");

    Str<5> s{"ABCDE"};
    EXPECT_EQ(format_value(Var(s), str(3)), "ABC");
    EXPECT_EQ(format_value(Var(s), str(8)), "ABCDE   ");   // no more than the variable holds
    std::string ss = "hello";
    EXPECT_EQ(format_value(Var(ss), str(7)), "hello  ");
    SHORT n = 12;
    EXPECT_EQ(format_value(Var(&n), num_bz(3)), " 12");
    // The pattern's own text comes out; the variable's 12 does not appear in it.
    EXPECT_EQ(format_value(Var(&n), pattern("\xB3HOT")), "\xB3HOT");
}

// A double shown through a date or time format is taken as the LONG it
// would be stored as: truncated and clamped to LONG's range (NaN as 0), never
// converted out of range.
TEST(Formats, DoublesOutOfRangeShowAsTheClampedLong) {
    struct Case { const char* what; double value; LONG as; };
    const Case cases[] = {
        {"a date", static_cast<double>(date_from_ymd(2026, 1, 5)), date_from_ymd(2026, 1, 5)},
        {"a fraction", date_from_ymd(2026, 1, 5) + 0.75, date_from_ymd(2026, 1, 5)},
        {"far above", 1e300, std::numeric_limits<LONG>::max()},
        {"just above", 2147483648.0, std::numeric_limits<LONG>::max()},
        {"far below", -1e300, std::numeric_limits<LONG>::min()},
        {"infinity", std::numeric_limits<double>::infinity(), std::numeric_limits<LONG>::max()},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        double v = c.value;
        LONG as = c.as;
        // Both sides go through the same format, so the test fixes only that the double and its
        // clamped LONG show alike, not what an out-of-range date or time looks like.
        for (const Format& f : {date_fmt(), time_fmt()})
            EXPECT_EQ(format_value(Var(&v), f), format_value(Var(&as), f)) << c.what;
    }
    EXPECT_EQ(clamp_to<int64_t>(9.3e18), std::numeric_limits<int64_t>::max());   // 2^63 itself
    EXPECT_EQ(clamp_to<BYTE>(-0.5), 0);
    EXPECT_EQ(clamp_to<SHORT>(-40000.0), std::numeric_limits<SHORT>::min());
}

TEST(Formats, EnteredTextBackIntoVariables) {
    LONG v = 0;
    EXPECT_TRUE(store_text(Var(&v), num(6), "  123 "));
    EXPECT_EQ(v, 123);
    // An empty number field is accepted and stores 0.
    EXPECT_TRUE(store_text(Var(&v), num(6), ""));
    EXPECT_EQ(v, 0);
    EXPECT_FALSE(store_text(Var(&v), num(6), "1-2"));
    SHORT sh = 7;
    // 99999 fits the six places of the format, so it is the variable's type that refuses it here;
    // the same text goes into a double below.
    EXPECT_FALSE(store_text(Var(&sh), num(6), "99999"));   // more than the variable holds
    EXPECT_EQ(sh, 7);
    double real = 0;
    EXPECT_TRUE(store_text(Var(&real), num(6), "99999"));
    EXPECT_EQ(real, 99999);

    LONG d = 0;
    EXPECT_TRUE(store_text(Var(&d), date_fmt(), " 1/05/26"));
    EXPECT_EQ(d, date_from_ymd(2026, 1, 5));
    // Six digits without slashes are read as month, day and year, two digits each.
    EXPECT_TRUE(store_text(Var(&d), date_fmt(), "010526"));
    EXPECT_EQ(d, date_from_ymd(2026, 1, 5));
    EXPECT_FALSE(store_text(Var(&d), date_fmt(), "13/45/26"));
    EXPECT_EQ(d, date_from_ymd(2026, 1, 5));   // untouched
    // Blanks clear the date to 0, the value that format_value shows as blanks, so an empty date
    // survives the round trip.
    EXPECT_TRUE(store_text(Var(&d), date_fmt(), "        "));
    EXPECT_EQ(d, 0);

    LONG t = 0;
    EXPECT_TRUE(store_text(Var(&t), time_fmt(), "09:30"));
    // 34200 seconds give 3420001, with the same extra 1 as when a time is shown.
    EXPECT_EQ(t, (9 * 3600 + 30 * 60) * 100 + 1);
    EXPECT_FALSE(store_text(Var(&t), time_fmt(), "25:00"));

    Str<4> s;
    EXPECT_TRUE(store_text(Var(s), str(4), "AB"));
    EXPECT_EQ(s.view(), "AB  ");
}

TEST(Formats, NumbersAreDigitsTheFieldCanShow) {
    // Only what a number field takes (digits; a point where it has decimals;
    // a leading sign where it may be negative), and only a value it can show.
    struct Case {
        const char* text;
        Format f;
        // Empty where parse_value must refuse the text.
        std::optional<double> value;
    };
    // The width limits a value by how it would show: -99 needs three places, so a signed field of
    // two refuses it, while 12.5 just fills four places with its point.
    const Case cases[] = {
        {"42", num(6), 42},
        {"  7 ", num_bz(3), 7},
        {"999999", num(6), 999999},
        {"9e9", num(6), std::nullopt},
        {"1e3", num(6), std::nullopt},
        {"1E3", num(6), std::nullopt},
        {"inf", num(6), std::nullopt},
        {"nan", num(6), std::nullopt},
        {"0x1F", num(6), std::nullopt},
        {"+5", num(6), std::nullopt},
        {"-5", num(6), std::nullopt},
        {"-5", with_sign(num(6)), -5},
        {"5-", with_sign(num(6)), std::nullopt},
        {"-", with_sign(num(6)), std::nullopt},
        {"1234", num(3), std::nullopt},        // would show ###
        {"-99", with_sign(num(2)), std::nullopt},
        {"1.5", num(6), std::nullopt},         // no decimals
        {"12.5", num(4, false, 1), 12.5},
        {".5", num(4, false, 1), 0.5},
        {"1.25", num(4, false, 1), std::nullopt},   // more decimals than it shows
        {"1.2.3", num(6, false, 2), std::nullopt},
        {".", num(4, false, 1), std::nullopt},
    };
    for (const Case& c : cases) {
        auto v = parse_value(c.text, c.f);
        EXPECT_EQ(v.has_value(), c.value.has_value()) << '"' << c.text << '"';
        // EXPECT_EQ does not end the test, so both sides are checked again before either is
        // dereferenced.
        if (v && c.value) {
            EXPECT_EQ(*v, *c.value) << '"' << c.text << '"';
        }
    }
    BYTE b = 1;
    EXPECT_FALSE(store_text(Var(&b), num(3), "300"));
    EXPECT_EQ(b, 1);
}

// The century comes from the clock's year. In 2026 the year 46, twenty years ahead, is still 2046,
// while 47 falls back to 1947; with the clock in 2060 the same 47 becomes 2047.
TEST(Formats, TwoDigitYearsFollowTheClock) {
    platform::set_clock(platform::LocalTime{2026, 6, 1, 12, 0, 0, 0, 1});
    LONG d = 0;
    EXPECT_TRUE(store_text(Var(&d), date_fmt(), "12/31/46"));
    EXPECT_EQ(d, date_from_ymd(2046, 12, 31));
    EXPECT_TRUE(store_text(Var(&d), date_fmt(), " 1/01/47"));
    EXPECT_EQ(d, date_from_ymd(1947, 1, 1));
    platform::set_clock(platform::LocalTime{2060, 6, 1, 12, 0, 0, 0, 3});
    EXPECT_TRUE(store_text(Var(&d), date_fmt(), " 1/01/47"));
    EXPECT_EQ(d, date_from_ymd(2047, 1, 1));
    // The fixed time would otherwise outlast this test and decide the century in later ones.
    platform::set_clock(std::nullopt);
}

TEST(Formats, PackedRecordFields) {
#pragma pack(push, 1)
    // Packing puts n at offset 1 and s right behind it, both misaligned, so Var has to read and
    // write them without relying on alignment.
    struct Rec {
        char c;
        LONG n;
        SHORT s;
    };
#pragma pack(pop)
    Rec r{};
    Var vn(&r.n), vs(&r.s);
    vn.set_number(70000);
    vs.set_number(-3);
    // Read only after s has been written too, so a store that ran over into its neighbour would
    // show.
    EXPECT_EQ(vn.number(), 70000);
    EXPECT_EQ(vs.number(), -3);
    EXPECT_EQ(format_value(vn, num(6)), " 70000");
}

}  // namespace
}  // namespace kova::screen
