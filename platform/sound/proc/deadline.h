// The deadlines the hold checks keep: each is a moment on the steady clock, and what is left of
// it is given to a poll or a timer in whole milliseconds, never less than none.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

using Steady = std::chrono::steady_clock;

inline int MsUntil(Steady::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
    return int(std::max<std::int64_t>(left.count(), 0));
}
