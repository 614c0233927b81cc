/*
 * Decides whether a record's value meets a criterion, and supplies the menus, keys, texts and
 * markers for choosing the match type. That type drives a switch in the function for the field's
 * kind. The text, choice and memo rules mostly reduce to compare_prefix, which folds case and pads
 * with blanks, while the date rules hand everything except the calendar types to number_passes.
 * For a "begins with" test on numbers, begins_divisor has to run first, because its result travels
 * in the upper argument. The only shared data are constant tables indexed by match type, so their
 * order must follow the numbers in namespace type.
 */
#include "problems/qbe_match.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "library/progress.h"
#include "records/dates.h"

namespace kova::qbe {

namespace {

// The key "D" stands for both type 12 and type 14. No menu lists both, so a key identifies a type
// only within one menu.
struct TypeText {
    std::string_view key, text;
};
// Indexed by match type; entry 0 is "ignore this field".
constexpr std::array<TypeText, 18> TYPES{{
    {"I", "ignore this field"},
    {"=", "equals this"},
    {"<>", "doesn't equal this"},
    {"B", "begins with this"},
    {"E", "ends with this"},
    {"<", "less than this"},
    {">", "more than this"},
    {"<=", "less than or equal to this"},
    {">=", "more than or equal to this"},
    {"R", "inside range starting with this"},
    {"O", "outside range starting with this"},
    {"C", "contains this"},
    {"D", "doesn't contain this"},
    {"M", "in this month"},
    {"D", "on this day"},
    {"Y", "in this year"},
    {"MD", "on this month & day"},
    {"YM", "in this year & month"},
}};

// The form's markers, one character per type from 1 (code page 437); the
// menus' hints differ only for "outside range".
constexpr std::string_view MARKERS = "=\xD8\x10\x11<>\xF3\xF2\x1D;\x1E\x1FmdyMY";
// marker() indexes this string with no check beyond the type's range, so a type added without its
// character has to stop the build here.
static_assert(MARKERS.size() == type::LAST);

using namespace type;
// Menu order is not numeric order: at_least (8) comes before at_most (7). A menu position must
// therefore be turned into a type through these arrays, never by arithmetic.
constexpr SHORT TEXT_MENU[] = {ignore, equals, differs, more, less, at_least, at_most, inside, outside,
                               begins, ends, contains, lacks};
constexpr SHORT NUMBER_MENU[] = {ignore, equals, differs, more, less, at_least, at_most, inside, outside};
constexpr SHORT BEGINS_MENU[] = {ignore, equals, differs, more, less, at_least, at_most, inside, outside,
                                 begins, ends};
constexpr SHORT DATE_MENU[] = {ignore, equals, differs, more, less, at_least, at_most, inside, outside,
                               month, day, year, month_day, year_month};
constexpr SHORT CHOICE_MENU[] = {ignore, equals, differs};
constexpr SHORT MEMO_MENU[] = {ignore, equals, differs, begins, contains, lacks};

// Folds a-z only, independent of locale; accented letters of the code page stay as they are and
// match only themselves.
inline char caps(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
// Reading past the end yields a blank, which lets callers compare texts of unequal length without
// padding copies.
inline char at(std::string_view s, std::size_t i) { return i < s.size() ? caps(s[i]) : ' '; }

std::string_view clipped(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// The first n characters of the record (blank-padded) against the first n
// of the criterion.
int compare_prefix(std::string_view record, std::string_view criterion, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as unsigned bytes, so that characters above 127 sort after the ASCII letters
        // even where char is signed.
        unsigned char a = static_cast<unsigned char>(at(record, i));
        unsigned char b = static_cast<unsigned char>(at(criterion, i));
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

// Does the record text, right-justified, end with the clipped criterion?
bool ends_with(std::string_view record, std::string_view criterion) {
    std::string_view r = clipped(record), c = clipped(criterion);
    // Right-justified, the record is its clipped text preceded by blanks.
    for (std::size_t i = 0; i < c.size(); ++i) {
        // Counts back from the last non-blank character. A criterion longer than the record still
        // matches if its extra leading characters are blanks: " AB" is found at the end of "AB".
        char rc = i < r.size() ? caps(r[r.size() - 1 - i]) : ' ';
        if (rc != caps(c[c.size() - 1 - i])) return false;
    }
    return true;
}

// Is the clipped criterion anywhere in the record (in capitals)?
bool contains_caps(std::string_view record, std::string_view criterion) {
    std::string_view c = clipped(criterion);
    // An empty or blank criterion is contained in every record, so "contains" then passes all
    // records and "lacks" passes none.
    if (c.empty()) return true;
    if (c.size() > record.size()) return false;
    for (std::size_t start = 0; start + c.size() <= record.size(); ++start) {
        std::size_t i = 0;
        while (i < c.size() && caps(record[start + i]) == caps(c[i])) ++i;
        if (i == c.size()) return true;
    }
    return false;
}

bool in_range(int lower_cmp, int upper_cmp) { return lower_cmp >= 0 && upper_cmp <= 0; }

std::string whole_text(double v) {
    char b[32];
    // Truncated before formatting because %.0f rounds: 99.7 must give "99", not "100".
    std::snprintf(b, sizeof b, "%.0f", std::trunc(v));
    return b;
}

}  // namespace

// The spans refer to constant arrays that live as long as the program, so callers may keep them.
std::span<const SHORT> menu_types(Kind k) {
    switch (k) {
        case Kind::text: return TEXT_MENU;
        case Kind::number: return NUMBER_MENU;
        case Kind::number_begins: return BEGINS_MENU;
        case Kind::date: return DATE_MENU;
        case Kind::choice: return CHOICE_MENU;
        case Kind::memo: return MEMO_MENU;
    }
    return {};
}

int menu_width(Kind k) {
    switch (k) {
        case Kind::choice: return 29;
        case Kind::memo: return 31;
        default: return 43;
    }
}

std::string_view match_key(SHORT t) {
    // The menu's -1 maps to entry 0, whereas type 0 itself (no type chosen) gets an empty text.
    if (t == ignore) return TYPES[0].key;
    return t >= 1 && t <= LAST ? TYPES[static_cast<std::size_t>(t)].key : std::string_view{};
}

std::string_view match_text(SHORT t) {
    if (t == ignore) return TYPES[0].text;
    return t >= 1 && t <= LAST ? TYPES[static_cast<std::size_t>(t)].text : std::string_view{};
}

// The markers start at type 1, hence t - 1, unlike TYPES, which is indexed by t itself. Types 0
// and -1 show a blank.
char marker(SHORT t) { return t >= 1 && t <= LAST ? MARKERS[static_cast<std::size_t>(t - 1)] : ' '; }

char hint(SHORT t) {
    if (t == outside) return '\x04';
    return marker(t);
}

int compare_caps(std::string_view a, std::string_view b) {
    // Using the longer length makes trailing blanks irrelevant: "ab" equals "AB  ".
    return compare_prefix(a, b, std::max(a.size(), b.size()));
}

bool text_passes(SHORT t, std::string_view record, std::string_view criterion, std::string_view upper) {
    switch (t) {
        case equals: return compare_caps(record, criterion) == 0;
        case differs: return compare_caps(record, criterion) != 0;
        // Only the clipped length is compared, so a blank criterion compares nothing and passes
        // every record, whereas "equals" with a blank criterion passes only blank records.
        case begins: return compare_prefix(record, criterion, clipped(criterion).size()) == 0;
        case ends: return ends_with(record, criterion);
        case less: return compare_caps(record, criterion) < 0;
        case more: return compare_caps(record, criterion) > 0;
        case at_most: return compare_caps(record, criterion) <= 0;
        case at_least: return compare_caps(record, criterion) >= 0;
        case inside:
        case outside: {
            // Each limit is compared over its own clipped length, so the upper limit takes in
            // everything that begins with it: for B to C, "CZ" compares as "C" and is inside,
            // while "D" is outside. A blank limit compares as equal and leaves that end open.
            bool inside_range = in_range(compare_prefix(record, criterion, clipped(criterion).size()),
                                         compare_prefix(record, upper, clipped(upper).size()));
            return t == inside ? inside_range : !inside_range;
        }
        case contains: return contains_caps(record, criterion);
        case lacks: return !contains_caps(record, criterion);
        default: return true;
    }
}

bool choice_passes(SHORT t, std::string_view record, std::string_view criterion) {
    switch (t) {
        case equals: return compare_caps(record, criterion) == 0;
        case differs: return compare_caps(record, criterion) != 0;
        default: return true;
    }
}

bool number_passes(SHORT t, double record, double criterion, double upper, bool begins_ends) {
    switch (t) {
        case equals: return record == criterion;
        case differs: return record != criterion;
        case begins:
            if (!begins_ends) return true;
            // The default argument is 0, so this avoids dividing by zero and compares whole parts
            // instead.
            if (upper == 0) upper = 1;
            // With criterion 1200 and divisor 100, a record of 1250 gives 12.5, cut to 12, and
            // passes; 1300 gives 13 and fails.
            return std::trunc(record / upper) == std::trunc(criterion / upper);
        case ends: {
            if (!begins_ends) return true;
            std::string r = whole_text(record), c = whole_text(criterion);
            // Fractions are already cut off, so a record of 1234.7 ends with 34. The size test
            // comes first to keep the subtraction from wrapping when the record has fewer digits.
            return r.size() >= c.size() && r.compare(r.size() - c.size(), c.size(), c) == 0;
        }
        case less: return record < criterion;
        case more: return record > criterion;
        case at_most: return record <= criterion;
        case at_least: return record >= criterion;
        case inside: return record >= criterion && record <= upper;
        case outside: return record < criterion || record > upper;
        default: return true;
    }
}

bool date_passes(SHORT t, LONG record, LONG criterion, LONG upper) {
    // Types outside the calendar group compare plain day numbers. As begins_ends stays false,
    // "begins with" and "ends with" pass every date.
    if (t < month || t > year_month) return number_passes(t, record, criterion, upper);
    const Ymd r = ymd_from_date(record), c = ymd_from_date(criterion);
    // Without this test, two values that have no date could agree on their empty parts and count
    // as a match.
    if (r.year == 0 || c.year == 0) return false;
    switch (t) {
        case month: return r.month == c.month;
        case day: return r.day == c.day;
        case year: return r.year == c.year;
        case month_day: return r.month == c.month && r.day == c.day;
        // The range test above leaves only year_month for this branch.
        default: return r.year == c.year && r.month == c.month;
    }
}

bool memo_passes(SHORT t, std::string_view record, std::string_view criterion) {
    switch (t) {
        case equals: return compare_caps(record, criterion) == 0;
        case differs: return compare_caps(record, criterion) != 0;
        case begins: return compare_prefix(record, criterion, clipped(criterion).size()) == 0;
        case contains:
        case lacks: {
            // INSTRING_ compares exactly: both sides go in capitals first.
            std::string r(record), c(clipped(criterion));
            for (char& ch : r) ch = caps(ch);
            for (char& ch : c) ch = caps(ch);
            bool found = INSTRING_(c, r, 1, 1) != 0;
            return t == contains ? found : !found;
        }
        default: return true;
    }
}

double begins_divisor(double criterion) {
    double v = std::trunc(criterion);
    // Zero must leave here: every power of ten divides it, and the loop below would never end.
    if (v == 0 || v != criterion) return 1;
    double d = 1;
    while (std::fmod(v, d * 10) == 0) d *= 10;
    // For 1200, 10 and 100 divide evenly but 1000 leaves 200, so d stops at 100.
    return d;
}

}  // namespace kova::qbe
