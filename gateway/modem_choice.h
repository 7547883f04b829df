// Which modem takes a message, and when a modem's SIM card has sent its share of the day.
#pragma once

#include <cstdint>
#include <vector>

#include "store/store_types.h"

// Whether the modem's SIM card has sent `dailyLimit` messages on the current UTC+8 day
// (ModemRecord::cardSentToday); never with a limit of 0 (no limit).
bool AtDailyLimit(const ModemRecord& modem, int32_t dailyLimit);

// The modem a message goes to, among those that may take it: of the modems whose card is
// under the daily limit, the one that has sent the fewest messages today, then the one on the
// lowest port number (COM2 before COM10), then the lowest id. -1 when every one is at its
// limit. Fits the store's ModemChooser.
int ChooseModem(const std::vector<ModemRecord>& able, int32_t dailyLimit);

// The first millisecond (UTC epoch) of the UTC+8 day after the one `nowMs` falls on.
int64_t NextUtc8DayStartMs(int64_t nowMs);
