/*
 * Reads and writes program variables of several types through one untyped pointer, with the kind
 * deciding how the bytes are treated. Text and numbers convert both ways: set_text on a number
 * goes through leading_number to set_number, and set_number on a text goes through number_text to
 * set_text, so each ends in a real store after one hop. A Var of kind none reads as empty or 0 and
 * ignores writes.
 */
#include "screen/var.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kova::screen {

namespace {

template <class T>
T load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
void store(void* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

template <class T>
bool in_range(double v) {
    // Infinities, NaN and fractions fail first, then the limits are compared as doubles: for a
    // BYTE 255 passes, while 256 and 2.5 do not.
    return std::isfinite(v) && v == std::trunc(v) && v >= static_cast<double>(std::numeric_limits<T>::min()) &&
           v <= static_cast<double>(std::numeric_limits<T>::max());
}

// The number a text begins with (after blanks); 0 when none.
double leading_number(std::string_view s) {
    // strtod needs a terminating zero, which a view into a fixed buffer does not have, so it works
    // on a copy.
    std::string t(s);
    const char* b = t.c_str();
    while (*b == ' ') ++b;
    char* end = nullptr;
    double v = std::strtod(b, &end);
    if (end == b || !std::isfinite(v)) return 0;
    return v;
}

std::string number_text(double v) {
    char buf[64];
    // Whole numbers below 1e15 print all their digits without an exponent; the rest get ten
    // significant digits, so 1234567.8912 becomes 1234567.891.
    if (v == std::trunc(v) && std::fabs(v) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else
        std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

}  // namespace

std::size_t Var::capacity() const {
    switch (kind_) {
        case Kind::fixed: return n_;
        case Kind::string: return std::string::npos;
        default: return 0;
    }
}

std::string Var::text() const {
    switch (kind_) {
        case Kind::none: return {};
        case Kind::fixed: return std::string(static_cast<const char*>(p_), n_);
        case Kind::string: return *static_cast<const std::string*>(p_);
        default: return number_text(number());
    }
}

double Var::number() const {
    switch (kind_) {
        case Kind::none: return 0;
        case Kind::fixed: return leading_number(std::string_view(static_cast<const char*>(p_), n_));
        case Kind::string: return leading_number(*static_cast<const std::string*>(p_));
        case Kind::i32: return load<int32_t>(p_);
        case Kind::i16: return load<int16_t>(p_);
        case Kind::u8: return load<uint8_t>(p_);
        case Kind::real: return load<double>(p_);
    }
    return 0;
}

void Var::set_text(std::string_view s) const {
    switch (kind_) {
        case Kind::none: return;
        case Kind::fixed: {
            char* b = static_cast<char*>(p_);
            std::size_t n = std::min(n_, s.size());
            // An empty view may carry a null pointer, which memcpy must not be given even for zero
            // bytes. The memset below then blanks the whole buffer, which is how clear() works.
            if (n) std::memcpy(b, s.data(), n);
            std::memset(b + n, ' ', n_ - n);
            return;
        }
        // The temporary string is built before the assignment, so the view may point into the very
        // string being set.
        case Kind::string: *static_cast<std::string*>(p_) = std::string(s); return;
        default: set_number(leading_number(s)); return;
    }
}

void Var::set_number(double v) const {
    switch (kind_) {
        case Kind::none: return;
        case Kind::fixed:
        case Kind::string: set_text(number_text(v)); return;
        case Kind::i32: store<int32_t>(p_, clamp_to<int32_t>(v)); return;
        case Kind::i16: store<int16_t>(p_, clamp_to<int16_t>(v)); return;
        case Kind::u8: store<uint8_t>(p_, clamp_to<uint8_t>(v)); return;
        // Infinity and NaN are stored as 0, so a double variable set here holds a finite value.
        case Kind::real: store<double>(p_, std::isfinite(v) ? v : 0.0); return;
    }
}

bool Var::holds(double v) const {
    switch (kind_) {
        case Kind::i32: return in_range<int32_t>(v);
        case Kind::i16: return in_range<int16_t>(v);
        case Kind::u8: return in_range<uint8_t>(v);
        case Kind::real: return std::isfinite(v);
        default: return true;
    }
}

void Var::clear() const {
    if (is_text()) set_text({});
    else set_number(0);
}

}  // namespace kova::screen
