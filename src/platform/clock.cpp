/*
 * Reads the wall clock as local time, or returns a pinned time while one is set, and separately
 * counts monotonic milliseconds.
 */
#include "platform/clock.h"

#include <ctime>
#include <sys/time.h>

namespace kova::platform {

namespace {
std::optional<LocalTime> g_fixed;
}

LocalTime now() {
    if (g_fixed) return *g_fixed;
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    time_t t = tv.tv_sec;
    localtime_r(&t, &tm);
    // tm counts years from 1900 and months from 0; 456789 microseconds become hundredth 45.
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                     tm.tm_sec, static_cast<int>(tv.tv_usec / 10000), tm.tm_wday};
}

void set_clock(std::optional<LocalTime> fixed) { g_fixed = fixed; }

int64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace kova::platform
