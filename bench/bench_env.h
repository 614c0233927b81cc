// What the benchmarks read from their environment.
#pragma once
#include <chrono>
#include <cstdlib>

namespace kova::bench {

// A positive whole number from the environment variable, or the fallback
// when it is unset, empty or no such number.
inline long env_long(const char* name, long fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    return (end && *end == 0 && n > 0) ? n : fallback;
}

// Seconds from t0 until now.
inline double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace kova::bench
