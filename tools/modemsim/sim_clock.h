// The simulator's clock: milliseconds of the monotonic clock, which every timed piece of work
// (replies, hang-ups, the message schedule, status reports) counts in.
#pragma once

#include <chrono>
#include <cstdint>

namespace modemsim {

inline int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace modemsim
