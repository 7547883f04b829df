// What the queue records for each way a send through a modem can end.
#include "gateway/modem_send.h"

#include <gtest/gtest.h>

namespace {

TEST(ModemSend, MessageOutcomeTable) {
    struct Case {
        const char* name;
        MODEM_SEND_END_t end;
        bool anotherModemMayTry;
        MESSAGE_OUTCOME_t expected;
    };
    const Case cases[] = {
        {"sent", MODEM_SEND_SENT, true, OUTCOME_SENT},
        {"sent, no other modem", MODEM_SEND_SENT, false, OUTCOME_SENT},
        {"not sent, another modem may try", MODEM_SEND_NOT_SENT, true, OUTCOME_RETRY},
        {"not sent, no other modem", MODEM_SEND_NOT_SENT, false, OUTCOME_FAILED},
        {"maybe sent is never tried again", MODEM_SEND_MAYBE_SENT, true, OUTCOME_UNKNOWN},
        {"maybe sent, no other modem", MODEM_SEND_MAYBE_SENT, false, OUTCOME_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModemSendResult result;
        result.end = c.end;
        result.error = c.end == MODEM_SEND_SENT ? "" : "+CMS ERROR: 304";
        const MessageOutcome outcome = MessageOutcomeOf(result, c.anotherModemMayTry);
        EXPECT_EQ(outcome.outcome, c.expected);
        EXPECT_EQ(outcome.error, result.error);
    }
}

}  // namespace
