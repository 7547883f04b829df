// The Win32 clock: calendar time agrees with the epoch count, the tick count only grows.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/clock.h"

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromEpoch(int year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

int64_t EpochSecondsOf(const platform::CivilTime& t) {
    return DaysFromEpoch(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

TEST(WinClock, UtcCalendarTimeMatchesTheEpochCount) {
    const int64_t before = platform::UtcEpochSeconds();
    const platform::CivilTime utc = platform::UtcTimeNow();
    const int64_t after = platform::UtcEpochSeconds();
    EXPECT_GE(EpochSecondsOf(utc), before);
    EXPECT_LE(EpochSecondsOf(utc), after);
    EXPECT_GE(utc.millisecond, 0);
    EXPECT_LT(utc.millisecond, 1000);

    // Local time is UTC shifted by a zone offset: whole quarter hours, at most 14 hours.
    const platform::CivilTime local = platform::LocalTimeNow();
    const int64_t offset = EpochSecondsOf(local) - platform::UtcEpochSeconds();
    const int64_t quarters = (offset + (offset >= 0 ? 450 : -450)) / 900;
    EXPECT_LE(quarters < 0 ? -quarters : quarters, 14 * 4);
    EXPECT_LE(offset - quarters * 900, 5);
    EXPECT_GE(offset - quarters * 900, -5);
}

TEST(WinClock, MonotonicClockCountsTheSleep) {
    const uint64_t start = platform::MonotonicMs();
    platform::SleepMs(60);
    const uint64_t waited = platform::MonotonicMs() - start;
    EXPECT_GE(waited, 40u);
    EXPECT_LT(waited, 5000u);
}

}  // namespace
