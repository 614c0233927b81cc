/*
 * Turns a variable's value into the text its field shows and reads typed text back. format_value()
 * picks the layout by the format's kind; parse_value() goes the other way for numbers, dates and
 * times, and calls format_number() to refuse a number the field could not show. For these kinds
 * store_text() writes the variable only after both the parse and holds() succeed. Zero stands for
 * a blank date or time in both directions.
 */
#include "screen/format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
#include "records/dates.h"

namespace kova::screen {

namespace {

std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return std::string(s.substr(b, e - b));
}

// A number too wide is not cut, since the digits left would read as another number: width 3 shows
// 1234 as ### and 42 with one blank before it.
std::string right_in(std::string s, int width) {
    if (width <= 0) return {};
    if (static_cast<int>(s.size()) > width) return std::string(static_cast<std::size_t>(width), '#');
    return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
}

std::string left_in(std::string_view s, int width) {
    std::string r(s.substr(0, static_cast<std::size_t>(std::max(width, 0))));
    r.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
    return r;
}

}  // namespace

std::string format_number(double v, const Format& f) {
    if (!std::isfinite(v)) v = 0;
    char buf[64];
    int d = std::clamp(f.decimals, 0, 15);
    std::snprintf(buf, sizeof buf, "%.*f", d, v);
    std::string s = buf;
    // Judged on the rounded text: -0.004 with two decimals prints as -0.00 and loses its sign.
    if (s == "-0" || (s.size() > 1 && s[0] == '-' && std::strtod(s.c_str(), nullptr) == 0))
        s.erase(0, 1);                               // no "-0"
    if (f.blank_zero && std::strtod(s.c_str(), nullptr) == 0)
        return std::string(static_cast<std::size_t>(std::max(f.width, 0)), ' ');
    return right_in(s, f.width);
}

std::string format_value(const Var& v, const Format& f) {
    switch (f.kind) {
        case FormatKind::none: return v.text();
        case FormatKind::numeric: return format_number(v.number(), f);
        case FormatKind::date: {
            auto d = clamp_to<LONG>(v.number());
            // 0 is no date; parse_value() reads blank text back as 0, so an empty field survives
            // the round trip.
            if (d == 0) return std::string(8, ' ');
            return date_text(d);
        }
        case FormatKind::time: {
            auto t = clamp_to<LONG>(v.number());
            if (t == 0) return std::string(5, ' ');
            return time_text(t);
        }
        case FormatKind::string: {
            std::string t = v.is_number() ? trim(v.text()) : v.text();
            // A text variable gives no more characters than its capacity, even in a wider field;
            // left_in() pads the rest with blanks.
            std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(f.width, 0)),
                                                  v.is_text() ? v.capacity() : t.size());
            return left_in(std::string_view(t).substr(0, std::min(n, t.size())), f.width);
        }
        case FormatKind::pattern: return left_in(f.pattern, f.width);
    }
    return {};
}

std::optional<double> parse_value(std::string_view text, const Format& f) {
    std::string t = trim(text);
    switch (f.kind) {
        case FormatKind::numeric: {
            if (t.empty()) return 0.0;
            // Digits, one '.' where the format has decimals (no more of them
            // than it shows), a leading '-' where the field may be negative:
            // nothing strtod would read besides ("1e9", "inf", "0x1F").
            std::size_t i = t[0] == '-' && f.negative ? 1 : 0;
            // after_point stays -1 until the point is met, then counts decimals. With two decimals
            // allowed, 12.5 ends with 3 digits, 1 of them after the point; 1.234 counts 3 and is
            // refused, as is a lone minus sign for having no digit.
            int digits = 0, after_point = -1;
            for (; i < t.size(); ++i) {
                const char c = t[i];
                if (c >= '0' && c <= '9') {
                    ++digits;
                    if (after_point >= 0) ++after_point;
                } else if (c == '.' && after_point < 0 && f.decimals > 0) {
                    after_point = 0;
                } else {
                    return std::nullopt;
                }
            }
            if (digits == 0 || after_point > f.decimals) return std::nullopt;
            // The value is formatted again below because typed text may fit where its full form
            // does not: 7 in a field of width 3 with two decimals becomes 7.00, four characters,
            // and is refused.
            const double v = std::strtod(t.c_str(), nullptr);
            // A value the field would show as '#' is not one it can take.
            if (format_number(v, f).find('#') != std::string::npos) return std::nullopt;
            return v;
        }
        case FormatKind::date: {
            if (t.empty()) return 0.0;
            bool digits = !t.empty();
            for (char c : t) digits = digits && std::isdigit(static_cast<unsigned char>(c));
            if (digits && (t.size() == 6 || t.size() == 8))   // mmddyy, mmddyyyy
                t = t.substr(0, 2) + "/" + t.substr(2, 2) + "/" + t.substr(4);
            LONG d = date_from_text(t, platform::now().year);
            if (d < 0) return std::nullopt;
            return static_cast<double>(d);
        }
        case FormatKind::time: {
            if (t.empty()) return 0.0;
            // Hours and minutes take up to two digits each and the separator may be left out, so
            // 0930 and 9:30 read alike and 9 means 9:00. But 930 gives hour 93 and is refused.
            int h = 0, m = 0, nh = 0, nm = 0;
            std::size_t i = 0;
            while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && nh < 2)
                h = h * 10 + (t[i++] - '0'), ++nh;
            if (i < t.size() && (t[i] == ':' || t[i] == '.')) ++i;
            while (i < t.size() && t[i] == ' ') ++i;
            while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && nm < 2)
                m = m * 10 + (t[i++] - '0'), ++nm;
            if (nh == 0 || i != t.size() || h > 23 || m > 59) return std::nullopt;
            // Hundredths of a second plus 1: 9:30 gives 34200 * 100 + 1 = 3420001. The 1 keeps
            // midnight apart from 0, the blank time.
            return static_cast<double>((h * 3600 + m * 60) * 100 + 1);
        }
        default: return std::nullopt;
    }
}

bool store_text(const Var& v, const Format& f, std::string_view text) {
    if (v.none()) return true;
    switch (f.kind) {
        case FormatKind::numeric:
        case FormatKind::date:
        case FormatKind::time: {
            auto n = parse_value(text, f);
            // Checked before writing, so a refusal leaves the variable as it was, which
            // store_field() relies on.
            if (!n || !v.holds(*n)) return false;
            v.set_number(*n);
            return true;
        }
        case FormatKind::pattern: return true;
        case FormatKind::string:
        case FormatKind::none:
            if (v.is_number()) {
                // strtod() takes the leading number and ignores what follows: 12abc stores 12, and
                // text that starts with no number stores 0.
                v.set_number(std::strtod(trim(text).c_str(), nullptr));
            } else if (v.kind() == Var::Kind::string) {
                // A std::string holds what was typed, without the field's padding.
                std::string s(text);
                while (!s.empty() && s.back() == ' ') s.pop_back();
                v.set_text(s);
            } else {
                v.set_text(text);
            }
            return true;
    }
    return true;
}

}  // namespace kova::screen
