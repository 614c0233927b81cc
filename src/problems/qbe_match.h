// Query by example, the rules without a screen: the kinds of criteria
// fields, the match types with their menu keys, texts, markers and hints,
// and whether a record's value passes a criterion (one function per kind).
//
// A match type is a number: 0 the field takes no part, 1 to 17 the types
// below; a menu answers -1 for "ignore this field". Every comparison is
// pure: it sees the record's value, the criterion (what the form's field
// showed) and, for a range, the upper limit, and nothing else. A type that
// has no rule for the kind passes, so it never hides a record.
#pragma once
#include <span>
#include <string_view>

#include "records/fields.h"

namespace kova::qbe {

// The kinds of criteria fields; each has its menu and its rules.
enum class Kind : int { text = 1, number = 2, number_begins = 3, date = 4, choice = 5, memo = 6 };

namespace type {
constexpr SHORT ignore = -1;   // the menu's "ignore this field"
constexpr SHORT none = 0;
constexpr SHORT equals = 1, differs = 2, begins = 3, ends = 4, less = 5, more = 6, at_most = 7,
                at_least = 8, inside = 9, outside = 10, contains = 11, lacks = 12, month = 13, day = 14,
                year = 15, month_day = 16, year_month = 17;
constexpr SHORT LAST = 17;
}  // namespace type

// The menu of a kind: its match types in menu order (type::ignore first).
std::span<const SHORT> menu_types(Kind k);
// Window width of the kind's menu (43, 29 for the choice menu, 31 for the memo menu).
int menu_width(Kind k);
// The key of a menu item ("I", "=", "<>", "MD" ...) and its text.
std::string_view match_key(SHORT t);
std::string_view match_text(SHORT t);
// What the form shows left of a field with the type, and the menu's hint
// character for it (both code page 437).
char marker(SHORT t);
char hint(SHORT t);

// ---- The comparisons ------------------------------------------------------------------
// Texts and choices are compared in capitals (a-z), both sides, as if padded
// with blanks to equal length. For a range (inside, outside) upper is the
// upper limit; it is ignored otherwise.
bool text_passes(SHORT t, std::string_view record, std::string_view criterion, std::string_view upper = {});
bool choice_passes(SHORT t, std::string_view record, std::string_view criterion);
// Numbers; with begins_ends (kind 3) "begins with" compares both values
// divided by `upper` (the divisor of begins_divisor) and "ends with" the
// texts of the whole numbers.
bool number_passes(SHORT t, double record, double criterion, double upper = 0, bool begins_ends = false);
// Day numbers: the number rules and the calendar ones (a record without a
// date lies in no month, day or year).
bool date_passes(SHORT t, LONG record, LONG criterion, LONG upper = 0);
// The memo: equal, different, begins with, contains, lacks.
bool memo_passes(SHORT t, std::string_view record, std::string_view criterion);

// "begins with" on a number with begins and ends: the largest power of ten
// that divides the criterion (1200 gives 100, so 1200 finds 1200 to 1299);
// 1 for a criterion of 0 or one with a fraction.
double begins_divisor(double criterion);

// Order of two texts in capitals, as if blank-padded to equal length: <0, 0, >0.
int compare_caps(std::string_view a, std::string_view b);

}  // namespace kova::qbe
