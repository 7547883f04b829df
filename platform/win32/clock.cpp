// Time on Windows: the system's calendar time (UTC and local), its tick count and Sleep.
#include "platform/clock.h"

#include "platform/win32/windows_api.h"

namespace platform {
namespace {

CivilTime ToCivil(const SYSTEMTIME& fields) {
    return CivilTime{fields.wYear,   fields.wMonth,  fields.wDay,         fields.wHour,
                     fields.wMinute, fields.wSecond, fields.wMilliseconds};
}

// FILETIME counts 100 ns intervals from 1601-01-01; this many seconds lie before 1970.
constexpr int64_t FILETIME_TICKS_PER_SECOND = 10000000;
constexpr int64_t SECONDS_1601_TO_1970 = 11644473600LL;

// FILETIME ticks since 1601-01-01.
int64_t FileTimeTicksNow() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks;
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    return static_cast<int64_t>(ticks.QuadPart);
}

}  // namespace

int64_t UtcEpochSeconds() {
    return FileTimeTicksNow() / FILETIME_TICKS_PER_SECOND - SECONDS_1601_TO_1970;
}

int64_t UtcEpochMilliseconds() {
    return FileTimeTicksNow() / (FILETIME_TICKS_PER_SECOND / 1000) - SECONDS_1601_TO_1970 * 1000;
}

CivilTime LocalTimeNow() {
    SYSTEMTIME fields;
    GetLocalTime(&fields);
    return ToCivil(fields);
}

CivilTime UtcTimeNow() {
    SYSTEMTIME fields;
    GetSystemTime(&fields);
    return ToCivil(fields);
}

uint64_t MonotonicMs() {
    return GetTickCount64();
}

void SleepMs(uint32_t milliseconds) {
    Sleep(milliseconds);
}

}  // namespace platform
