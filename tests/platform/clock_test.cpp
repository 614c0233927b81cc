/*
 * Checks that now() returns the time given to set_clock until std::nullopt clears it, and that
 * monotonic_ms does not fall.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"

using namespace kova::platform;

TEST(Clock, FixedTimeIsReturnedUntilCleared) {
    set_clock(LocalTime{2026, 12, 22, 9, 30, 0, 0, 2});
    EXPECT_EQ(now().year, 2026);
    EXPECT_EQ(now().minute, 30);
    set_clock(std::nullopt);
    EXPECT_GE(now().year, 2024);
}

TEST(Clock, MonotonicNeverGoesBack) {
    auto a = monotonic_ms();
    auto b = monotonic_ms();
    EXPECT_LE(a, b);
}
