// Display formats: how a field's variable is shown in its width and how an
// entered text goes back into the variable.
//   numeric n   digits right-aligned in n, leading zeros blank, at least the
//               last digit shown; blank-when-zero shows 0 as n blanks;
//               optional decimals. A value too wide for n shows n '#'.
//               Entered: digits, a '.' only with decimals, a leading '-'
//               only where the field may be negative.
//   date        mm/dd/yy (8), the month's leading zero a blank; day numbers
//   time        hh:mm (5); hundredths of a second since midnight plus 1
//   string n    the first n characters of the value
//   pattern     fixed characters (a column separator, the word HOT) shown as
//               they are; the variable is not shown
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "screen/var.h"

namespace kova::screen {

enum class FormatKind : uint8_t { none, numeric, date, time, string, pattern };

struct Format {
    FormatKind kind = FormatKind::none;
    int width = 0;
    bool blank_zero = false;        // numeric, date, time: 0 shows blanks
    int decimals = 0;               // numeric only
    std::string pattern{};          // pattern only
    bool negative = false;          // numeric: a value may be entered below zero

    constexpr bool none() const { return kind == FormatKind::none; }
    constexpr bool numeric() const { return kind == FormatKind::numeric; }
};

// Compact spellings used in screen definitions.
constexpr Format num(int width, bool blank_zero = false, int decimals = 0) {
    return {FormatKind::numeric, width, blank_zero, decimals, {}, false};
}
// A numeric format whose field may be entered below zero.
constexpr Format with_sign(Format f) {
    f.negative = true;
    return f;
}
constexpr Format num_bz(int width) { return num(width, true); }   // numeric, blank when zero
constexpr Format date_fmt(bool blank_zero = true) { return {FormatKind::date, 8, blank_zero, 0, {}, false}; }
constexpr Format time_fmt(bool blank_zero = true) { return {FormatKind::time, 5, blank_zero, 0, {}, false}; }
constexpr Format str(int width) { return {FormatKind::string, width, false, 0, {}, false}; }
inline Format pattern(std::string_view chars) {
    return {FormatKind::pattern, static_cast<int>(chars.size()), false, 0, std::string(chars), false};
}

// A number in a numeric format (exactly f.width characters).
std::string format_number(double v, const Format& f);
// The variable shown through the format: exactly f.width characters (a
// string format shows at most as many characters as the variable holds, the
// rest blank). Format none: the variable's text as it is.
std::string format_value(const Var& v, const Format& f);

// An entered text read through the format. numeric: a number ("" is 0),
// nullopt when the text is not digits as the format takes them (above) or
// its value does not show in the field's width and decimals;
// date: a day number, 0 for blank, nullopt when not a valid date; time:
// hundredths since midnight plus 1, 0 for blank, nullopt when not hh:mm
// within the day. Strings are not parsed (nullopt).
std::optional<double> parse_value(std::string_view text, const Format& f);

// Stores an entered text into the variable through the format. Returns false
// (and leaves the variable alone) when the text does not read as the
// format's kind (an invalid number, date or time) or its value is one the
// variable cannot hold.
bool store_text(const Var& v, const Format& f, std::string_view text);

}  // namespace kova::screen
