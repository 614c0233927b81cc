// Field types of the record images. A record buffer is a byte-exact image:
// the structs that use these types are packed, so every field sits at its
// declared offset and the whole struct is the record length.
//   LONG  32-bit signed, little-endian
//   SHORT 16-bit signed, little-endian
//   Str<N> fixed width, blank-padded on the right, never terminated
#pragma once
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

static_assert(std::endian::native == std::endian::little,
              "record images store LONG and SHORT little-endian; this build assumes a little-endian host");

namespace kova {

using LONG = int32_t;
using SHORT = int16_t;
using BYTE = uint8_t;

// A double as the integer type T: truncated toward zero, clamped to T's
// range, 0 for NaN. (A plain conversion of a value outside the range is
// undefined behaviour.)
template <class T>
T clamp_to(double v) {
    if (std::isnan(v)) return 0;
    v = std::trunc(v);
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
    if (v <= lo) return std::numeric_limits<T>::min();
    if (v >= hi) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// A fixed-width, blank-padded string: exactly N bytes, no terminator.
template <std::size_t N>
struct Str {
    char b[N];

    Str() { std::memset(b, ' ', N); }
    Str(std::string_view s) { assign(s); }  // NOLINT: implicit from text on purpose
    Str& operator=(std::string_view s) { assign(s); return *this; }

    void assign(std::string_view s) {
        std::size_t n = std::min(N, s.size());
        std::memcpy(b, s.data(), n);
        std::memset(b + n, ' ', N - n);
    }
    void clear() { std::memset(b, ' ', N); }

    static constexpr std::size_t size() { return N; }
    char* data() { return b; }
    const char* data() const { return b; }
    char& operator[](std::size_t i) { return b[i]; }
    const char& operator[](std::size_t i) const { return b[i]; }

    // The full width, blanks included.
    std::string_view view() const { return {b, N}; }
    // Without the trailing blanks.
    std::string_view trimmed() const {
        std::size_t n = N;
        while (n > 0 && b[n - 1] == ' ') --n;
        return {b, n};
    }
    std::string str() const { return std::string(trimmed()); }
    bool blank() const { return trimmed().empty(); }

    // Comparisons are on the full blank-padded width, as the system compares.
    bool operator==(const Str& o) const { return std::memcmp(b, o.b, N) == 0; }
    bool operator==(std::string_view s) const { return *this == Str(s); }
};

}  // namespace kova
