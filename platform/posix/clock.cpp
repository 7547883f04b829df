// Time on POSIX: the system clock for calendar time, the steady clock for intervals.
#include "platform/clock.h"

#include <time.h>

#include <chrono>
#include <thread>

namespace platform {
namespace {

// Shifts the struct tm fields, which count years from 1900 and months from 0, to the calendar year
// and a month in 1-12.
CivilTime ToCivil(const struct tm& fields, int millisecond) {
    return CivilTime{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
                     fields.tm_min,         fields.tm_sec,     millisecond};
}

// The current time split into whole seconds and the milliseconds past them.
void SystemNow(time_t& seconds, int& millisecond) {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count();
    // Integer division truncates toward zero, so an instant before 1970 such as -1500 ms gives -1
    // s and -500 ms; the step below turns that into -2 s and 500 ms, keeping the milliseconds in
    // 0-999.
    auto wholeSeconds = ms / 1000;
    auto rest = ms % 1000;
    if (rest < 0) {
        rest += 1000;
        wholeSeconds -= 1;
    }
    seconds = static_cast<time_t>(wholeSeconds);
    millisecond = static_cast<int>(rest);
}

}  // namespace

int64_t UtcEpochSeconds() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count();
}

int64_t UtcEpochMilliseconds() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count();
}

CivilTime LocalTimeNow() {
    time_t seconds = 0;
    int millisecond = 0;
    SystemNow(seconds, millisecond);
    // Zeroed first, so a failed conversion leaves defined fields rather than garbage.
    struct tm fields {};
    localtime_r(&seconds, &fields);
    return ToCivil(fields, millisecond);
}

CivilTime UtcTimeNow() {
    time_t seconds = 0;
    int millisecond = 0;
    SystemNow(seconds, millisecond);
    struct tm fields {};
    gmtime_r(&seconds, &fields);
    return ToCivil(fields, millisecond);
}

// The steady clock's epoch is unspecified, so only differences between readings mean anything; it
// never goes backwards, unlike the system clock.
uint64_t MonotonicMs() {
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
}

void SleepMs(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace platform
