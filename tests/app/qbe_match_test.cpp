// The comparison rules of the query by example, one table of cases per kind
// of field, and the menus' items, markers and hints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "problems/qbe_match.h"
#include "records/dates.h"

namespace kova::qbe {
namespace {

using namespace type;

// One row of the text table. The limit upper is filled in only for inside and outside; the other
// rows leave it "".
struct TextCase {
    SHORT t;
    std::string record, criterion, upper;
    bool passes;
};

// A range cuts the record separately for each limit. With "bz" between "BA" and "C", the first two
// letters BZ are not below BA and the first letter B is not above C, so it passes. A single cut
// length for both limits would change such results.
TEST(QbeMatch, TextRules) {
    // Record, criterion and upper are all strings, so a row with two of them swapped still
    // compiles and tests something else. Keep the order of the struct.
    const std::vector<TextCase> cases = {
        // Capitals on both sides, blank padding to equal length.
        {equals, "Ann Lee", "ANN LEE", "", true},
        {equals, "ann lee   ", "ANN LEE", "", true},
        {equals, "Ann Lee", "ANN", "", false},
        {differs, "Ann Lee", "ann lee", "", false},
        {differs, "Ann Lee", "Ann", "", true},
        // The record cut to the criterion without its trailing blanks.
        {begins, "Ann Lee", "an      ", "", true},
        {begins, "ANNA X", "ann", "", true},
        {begins, "Bob Roe", "ann", "", false},
        {begins, "An", "ann", "", false},
        {begins, "anything", "   ", "", true},
        // The record right-justified, the criterion clipped.
        {ends, "Ann Lee      ", "LEE   ", "", true},
        {ends, "Ann Leer", "lee", "", false},
        {ends, "ee", "lee", "", false},
        {less, "ABC", "abd", "", true},
        {less, "ABC", "ABC", "", false},
        {less, "AB", "AB ", "", false},   // padded: equal
        {less, "AB", "ABC", "", true},
        {more, "b", "A", "", true},
        {at_most, "ABC", "abc", "", true},
        {at_most, "ABD", "abc", "", false},
        {at_least, "ABC", "abc", "", true},
        {at_least, "ABB", "abc", "", false},
        // A range by prefixes: the lower limit's length and the upper's.
        {inside, "Carl", "B", "D", true},
        {inside, "David", "B", "D", true},   // its first letter is not above "D"
        {inside, "Eve", "B", "D", false},
        {inside, "Al", "B", "D", false},
        {inside, "bz", "BA", "C", true},
        {outside, "Eve", "B", "D", true},
        {outside, "Carl", "B", "D", false},
        {contains, "The printer jams", "PRINTER ", "", true},
        {contains, "The printer jams", "laser", "", false},
        {contains, "short", "much longer text", "", false},
        {lacks, "The printer jams", "printer", "", false},
        {lacks, "The printer jams", "laser", "", true},
        // No rule for a text: the field never hides the record.
        {month, "x", "y", "", true},
        {year_month, "x", "y", "", true},
        {none, "x", "y", "", true},
    };
    for (const TextCase& c : cases) {
        // The rows have no names, so the trace identifies a failing one by its type number and
        // values. The quotes make trailing blanks visible, which decide several of the rows.
        SCOPED_TRACE(std::to_string(c.t) + " \"" + c.record + "\" / \"" + c.criterion + "\" / \"" + c.upper + "\"");
        // The record goes before the criterion. The order matters for begins, ends, less and more,
        // which give other results when the two are exchanged. A failed row does not end the loop,
        // so one run reports all of them.
        EXPECT_EQ(text_passes(c.t, c.record, c.criterion, c.upper), c.passes);
    }
}

// Only equals and differs decide on a choice; they ignore case and trailing blanks. A blank record
// counts as a value of its own, so it does not equal "NO ".
TEST(QbeMatch, ChoiceRules) {
    struct Case {
        SHORT t;
        std::string record, criterion;
        bool passes;
    };
    const std::vector<Case> cases = {
        {equals, "YES", "yes", true}, {equals, "NO ", "NO", true}, {equals, "NO ", "YES", false},
        {equals, "   ", "NO ", false}, {differs, "YES", "NO ", true}, {differs, "yes", "YES", false},
        {less, "NO ", "YES", true},   // no rule: passes
        {begins, "NO ", "YES", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.t) + " " + c.record + " / " + c.criterion);
        EXPECT_EQ(choice_passes(c.t, c.record, c.criterion), c.passes);
    }
}

// Both limits of a range belong to it: 100 and 200 are inside 100 to 200, while 99 and 201 are
// outside. For ends, the criterion's digit count sets how much of the record is compared: 1234
// ends with 34, but 4 does not, since its last two digits are not 34.
TEST(QbeMatch, NumberRules) {
    struct Case {
        SHORT t;
        // For begins, upper carries the divisor instead of a range limit. With 100, the record
        // 1299 and the criterion 1200 both reduce to 12 and match, while 1300 reduces to 13 and
        // does not.
        double record, criterion, upper;
        // When begins_ends is false, begins and ends are no rule for the field and the record
        // passes, as 7 does against 1200.
        bool begins_ends, passes;
    };
    const std::vector<Case> cases = {
        {equals, 5, 5, 0, false, true}, {equals, 0, 5, 0, false, false}, {equals, 0, 0, 0, false, true},
        {differs, 4, 5, 0, false, true}, {differs, 5, 5, 0, false, false},
        {less, 0, 3, 0, false, true}, {less, 3, 3, 0, false, false},
        {more, 4, 3, 0, false, true}, {more, 3, 3, 0, false, false},
        {at_most, 3, 3, 0, false, true}, {at_most, 4, 3, 0, false, false},
        {at_least, 3, 3, 0, false, true}, {at_least, 2, 3, 0, false, false},
        {inside, 100, 100, 200, false, true}, {inside, 200, 100, 200, false, true},
        {inside, 201, 100, 200, false, false}, {inside, 99, 100, 200, false, false},
        {outside, 99, 100, 200, false, true}, {outside, 201, 100, 200, false, true},
        {outside, 150, 100, 200, false, false},
        // Plain numbers have no begins or ends: the field passes.
        {begins, 7, 1200, 100, false, true}, {ends, 7, 34, 0, false, true},
        // With begins and ends: 1200 (divisor 100) finds 1200 to 1299.
        {begins, 1200, 1200, 100, true, true}, {begins, 1299, 1200, 100, true, true},
        {begins, 1300, 1200, 100, true, false}, {begins, 1199, 1200, 100, true, false},
        {ends, 1234, 34, 0, true, true}, {ends, 1234, 35, 0, true, false}, {ends, 4, 34, 0, true, false},
        {contains, 1, 2, 0, false, true}, {month, 1, 2, 0, false, true},
    };
    for (const Case& c : cases) {
        // The suffix keeps rows with begins_ends apart from those without it, because the same
        // match type gives different results in the two groups.
        SCOPED_TRACE(std::to_string(c.t) + " " + std::to_string(c.record) + " / " + std::to_string(c.criterion) +
                     " / " + std::to_string(c.upper) + (c.begins_ends ? " kind 3" : ""));
        EXPECT_EQ(number_passes(c.t, c.record, c.criterion, c.upper, c.begins_ends), c.passes);
    }
}

// The divisor is the power of ten made by the criterion's trailing zeros: 1200 gives 100 and 7
// gives 1. It stays positive for -300. Zero and the fraction 12.5 give 1, so a division by the
// result is defined for these too. NumberRules passes such a divisor as upper in its begins rows.
TEST(QbeMatch, BeginsDivisor) {
    const std::vector<std::pair<double, double>> cases = {
        {1200, 100}, {1000, 1000}, {7, 1}, {10, 10}, {-300, 100}, {0, 1}, {12.5, 1}};
    for (auto [criterion, divisor] : cases) EXPECT_EQ(begins_divisor(criterion), divisor) << criterion;
}

TEST(QbeMatch, DateRules) {
    // Dates are day numbers, so d + 1 is the following day, and 0 stands for no date.
    const LONG d = date_from_ymd(2026, 3, 15);
    struct Case {
        SHORT t;
        LONG record, criterion, upper;
        bool passes;
    };
    // The calendar types compare only the parts they name. March 2019 passes month against March
    // 2026 but would fail year_month, which needs the year as well; 31 March 2026 passes
    // year_month although the day differs.
    const std::vector<Case> cases = {
        {equals, d, d, 0, true}, {equals, d + 1, d, 0, false}, {differs, d + 1, d, 0, true},
        {less, 0, d, 0, true},   // no date is before every date
        {more, d + 1, d, 0, true}, {at_most, d, d, 0, true}, {at_least, d - 1, d, 0, false},
        {inside, d + 3, d, d + 3, true}, {inside, d + 4, d, d + 3, false}, {outside, d - 1, d, d + 3, true},
        {month, date_from_ymd(2019, 3, 2), d, 0, true}, {month, date_from_ymd(2026, 4, 15), d, 0, false},
        {day, date_from_ymd(2001, 7, 15), d, 0, true}, {day, date_from_ymd(2026, 3, 16), d, 0, false},
        {year, date_from_ymd(2026, 12, 31), d, 0, true}, {year, date_from_ymd(2025, 3, 15), d, 0, false},
        {month_day, date_from_ymd(1999, 3, 15), d, 0, true}, {month_day, date_from_ymd(2026, 3, 14), d, 0, false},
        {year_month, date_from_ymd(2026, 3, 1), d, 0, true}, {year_month, date_from_ymd(2026, 3, 31), d, 0, true},
        {year_month, date_from_ymd(2026, 4, 1), d, 0, false}, {year_month, date_from_ymd(2025, 3, 15), d, 0, false},
        // A problem without a date lies in no month, day or year.
        {month, 0, d, 0, false}, {year, 0, d, 0, false},
        {begins, 1, d, 0, true}, {contains, 1, d, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.t) + " " + date_text(c.record) + " / " + date_text(c.criterion));
        // The upper limit counts as inside: with d + 3 as the limit, the record d + 3 passes and d
        // + 4 fails.
        EXPECT_EQ(date_passes(c.t, c.record, c.criterion, c.upper), c.passes);
    }
}

// For equals the whole memo must match apart from case and trailing blanks, so "Call back" does
// not equal "Call". For begins the criterion loses its trailing blanks first, which lets "call  "
// match "Call back Monday".
TEST(QbeMatch, MemoRules) {
    // There is no upper limit here, in line with the memo menu, which offers neither R nor O.
    struct Case {
        SHORT t;
        std::string record, criterion;
        bool passes;
    };
    const std::vector<Case> cases = {
        {equals, "Call back Monday", "CALL BACK MONDAY   ", true}, {equals, "Call back", "Call", false},
        {differs, "Call back", "Call", true}, {begins, "Call back Monday", "call  ", true},
        {begins, "Ring back", "call", false}, {contains, "Call back Monday", "BACK", true},
        {contains, "Call back Monday", "friday", false}, {lacks, "Call back Monday", "friday", true},
        {lacks, "Call back Monday", "monday", false},
        {contains, "anything", "    ", false},   // as INSTRING_ finds a blank text nowhere
        {more, "a", "b", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.t) + " " + c.record + " / " + c.criterion);
        EXPECT_EQ(memo_passes(c.t, c.record, c.criterion), c.passes);
    }
}

// The menus should offer the types that the rules above decide on. A type without a rule lets the
// record pass, so offering it would give the user a criterion that filters nothing.
TEST(QbeMatch, MenusMarkersAndHints) {
    // Joins the keys in menu order, so a moved item fails as well as a missing one. The comma
    // after each key keeps MD distinct from M followed by D.
    auto keys = [](Kind k) {
        std::string s;
        for (SHORT t : menu_types(k)) s += std::string(match_key(t)) + ",";
        return s;
    };
    EXPECT_EQ(keys(Kind::text), "I,=,<>,>,<,>=,<=,R,O,B,E,C,D,");
    // Plain numbers get no B or E, matching the rows of NumberRules where begins_ends is false;
    // the next menu adds them.
    EXPECT_EQ(keys(Kind::number), "I,=,<>,>,<,>=,<=,R,O,");
    EXPECT_EQ(keys(Kind::number_begins), "I,=,<>,>,<,>=,<=,R,O,B,E,");
    EXPECT_EQ(keys(Kind::date), "I,=,<>,>,<,>=,<=,R,O,M,D,Y,MD,YM,");
    EXPECT_EQ(keys(Kind::choice), "I,=,<>,");
    EXPECT_EQ(keys(Kind::memo), "I,=,<>,B,C,D,");
    // The width follows the item texts. "inside range starting with this" has 31 characters and
    // the text menu is 43 wide; "ignore this field" has 17 and the choice menu is 29 wide, 12 more
    // in both cases. Rewording an item can therefore change these numbers.
    EXPECT_EQ(menu_width(Kind::text), 43);
    EXPECT_EQ(menu_width(Kind::date), 43);
    EXPECT_EQ(menu_width(Kind::choice), 29);
    EXPECT_EQ(menu_width(Kind::memo), 31);
    EXPECT_EQ(match_text(ignore), "ignore this field");
    EXPECT_EQ(match_text(inside), "inside range starting with this");
    EXPECT_EQ(match_text(year_month), "in this year & month");
    std::string markers, hints;
    // Types are taken in number order from 1 to LAST, so renumbering them reorders both strings
    // even if no marker changes.
    for (SHORT t = 1; t <= LAST; ++t) {
        markers += marker(t);
        hints += hint(t);
    }
    // A hex escape takes in all hex digits that follow it. The m after \x1F ends the escape, but a
    // letter from a to f there would become part of it, so split the literal if the order changes.
    EXPECT_EQ(markers, "=\xD8\x10\x11<>\xF3\xF2\x1D;\x1E\x1FmdyMY");
    // Hints and markers differ only in the tenth character, ; in the marker and \x04 in the hint.
    EXPECT_EQ(hints, "=\xD8\x10\x11<>\xF3\xF2\x1D\x04\x1E\x1FmdyMY");
}

}  // namespace
}  // namespace kova::qbe
