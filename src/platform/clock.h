// The wall clock, overridable for tests. Everything that asks for "today" or
// "now" goes through here.
#pragma once
#include <cstdint>
#include <optional>

namespace kova::platform {

struct LocalTime {
    int year, month, day;            // calendar date
    int hour, minute, second, hundredth;
    int weekday;                     // 0 = Sunday
};

// Local time now, or the fixed time a test set.
LocalTime now();

// Fix the clock (tests); std::nullopt returns to the real clock.
void set_clock(std::optional<LocalTime> fixed);

// Monotonic milliseconds, for timeouts and waits (not affected by set_clock).
int64_t monotonic_ms();

}  // namespace kova::platform
