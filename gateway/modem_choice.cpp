// The chooser: the modems share the messages evenly, a day at a time.
#include "gateway/modem_choice.h"

#include "check/device_check.h"
#include "codec/text_convert.h"

namespace {

// Milliseconds in one day.
constexpr int64_t DAY_MS = 86400000;
// The UTC+8 offset in milliseconds.
constexpr int64_t UTC8_OFFSET_MS = 8 * 3600000;

}  // namespace

bool AtDailyLimit(const ModemRecord& modem, int32_t dailyLimit) {
    return dailyLimit > 0 && modem.cardSentToday >= dailyLimit;
}

// A single pass keeps the best modem so far. Ties are broken by port number, not by port name, so
// with equal counts COM2 beats COM10 even though the string "COM10" sorts first.
int ChooseModem(const std::vector<ModemRecord>& able, int32_t dailyLimit) {
    int chosen = -1;
    for (std::size_t i = 0; i < able.size(); ++i) {
        const ModemRecord& modem = able[i];
        if (AtDailyLimit(modem, dailyLimit)) continue;
        if (chosen < 0) {
            chosen = static_cast<int>(i);
            continue;
        }
        const ModemRecord& best = able[static_cast<std::size_t>(chosen)];
        const int32_t port = PortNumber(modem.port);
        const int32_t bestPort = PortNumber(best.port);
        const bool better = modem.sentToday != best.sentToday ? modem.sentToday < best.sentToday
                            : port != bestPort                ? port < bestPort
                                                              : modem.id < best.id;
        if (better) chosen = static_cast<int>(i);
    }
    return chosen;
}

int64_t NextUtc8DayStartMs(int64_t nowMs) {
    // Day n+1 times DAY_MS is the next midnight on the UTC+8 clock, and subtracting the offset
    // moves it to the UTC epoch: (n+1)*86400000 - 28800000.
    return (Utc8DayNumber(nowMs / 1000) + 1) * DAY_MS - UTC8_OFFSET_MS;
}
