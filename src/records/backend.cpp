#include "records/backend.h"

#include <algorithm>
#include <random>

#include "platform/dos.h"
#include "platform/filelock.h"

namespace kova::backend {

int map_error(std::span<const ErrorMap> table, long code, int fallback) {
    for (const ErrorMap& m : table)
        if ((code & m.mask) == m.from) return m.to;
    return fallback;
}

namespace {
// Random numbers for back-off jitter; reseeded in a forked child, so that
// stations started by one parent do not move in step.
std::mt19937& rng() {
    static std::mt19937 r(std::random_device{}());
    static unsigned generation = platform::fork_generation();
    if (generation != platform::fork_generation()) {
        generation = platform::fork_generation();
        r.seed(std::random_device{}());
    }
    return r;
}
}  // namespace

void backoff(int attempt) {
    int cap = std::min(20, 1 + attempt);
    std::uniform_int_distribution<int> d(1, cap);
    platform::sleep_ms(d(rng()));
}

}  // namespace kova::backend
