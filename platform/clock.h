// Time: calendar time (UTC and local), a monotonic millisecond clock, sleeping.
#pragma once

#include <cstdint>

namespace platform {

struct CivilTime {
    int year;
    int month;  // 1-12
    int day;    // 1-31
    int hour;
    int minute;
    int second;
    int millisecond;
};

// Seconds since 1970-01-01 00:00:00 UTC, from the system clock.
int64_t UtcEpochSeconds();

// The same instant in milliseconds.
int64_t UtcEpochMilliseconds();

CivilTime LocalTimeNow();
CivilTime UtcTimeNow();

// Milliseconds from an arbitrary start; never goes backwards.
uint64_t MonotonicMs();

void SleepMs(uint32_t milliseconds);

}  // namespace platform
