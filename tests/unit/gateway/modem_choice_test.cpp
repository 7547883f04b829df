// The chooser: the card's daily limit first, then the fewest sent today, the lowest port number
// (as a number: COM2 before COM10), the lowest id.
#include "gateway/modem_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds one record for the table. A negative cardSentToday, the default, copies sentToday, so the
// card count differs from the modem count only where a case passes one. For example, Modem(1,
// "COM3", 0, 5) has a modem that sent 0 and a card that sent 5.
ModemRecord Modem(int64_t id, const std::string& port, int64_t sentToday,
                  int64_t cardSentToday = -1) {
    ModemRecord modem;
    modem.id = id;
    modem.port = port;
    modem.sentToday = sentToday;
    modem.cardSentToday = cardSentToday < 0 ? sentToday : cardSentToday;
    return modem;
}

// Each case holds the able modems, the daily limit and the index into able that ChooseModem must
// return, or -1 when none may send. A limit of 0 means no limit. A card whose count reaches the
// limit (5 of 5) is skipped, while 4 of 5 still passes. With equal counts, ports 10, 9 and 2
// compare as numbers, so index 2 wins.
TEST(ModemChoice, ChooseModemTable) {
    struct Case {
        const char* name;
        std::vector<ModemRecord> able;
        int32_t dailyLimit;
        int expected;
    };
    const Case cases[] = {
        {"one modem", {Modem(1, "COM3", 9)}, 0, 0},
        {"fewest sent today",
         {Modem(1, "COM3", 4), Modem(2, "COM4", 2), Modem(3, "COM5", 3)},
         0,
         1},
        {"equal counts: the lowest port number, not the first name",
         {Modem(1, "COM10", 1), Modem(2, "COM9", 1), Modem(3, "COM2", 1)},
         0,
         2},
        {"same port number: the lowest id", {Modem(7, "COM3", 0), Modem(5, "COM3", 0)}, 0, 1},
        {"a card at its limit is passed over although it sent the fewest",
         {Modem(1, "COM3", 0, 5), Modem(2, "COM4", 3)},
         5,
         1},
        {"under the limit by one", {Modem(1, "COM3", 4)}, 5, 0},
        {"every card at its limit", {Modem(1, "COM3", 5), Modem(2, "COM4", 7)}, 5, -1},
        {"no limit", {Modem(1, "COM3", 100000)}, 0, 0},
        {"nothing to choose from", {}, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChooseModem(c.able, c.dailyLimit), c.expected);
    }
}

TEST(ModemChoice, TheNextUtc8DayStartsAtMidnightInChina) {
    // 2024-05-31 23:59:50 at UTC+8 is 15:59:50 UTC; the next day starts at 16:00:00 UTC.
    EXPECT_EQ(NextUtc8DayStartMs(1717171190000), 1717171200000);
    // An input exactly on the boundary yields the following boundary, 86400000 ms (24 h) later,
    // not itself.
    EXPECT_EQ(NextUtc8DayStartMs(1717171200000), 1717171200000 + 86400000);
}

}  // namespace
