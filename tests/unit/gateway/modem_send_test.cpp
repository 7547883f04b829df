// What the gateway makes of each way a send through a modem can end: the send sequence's
// outcome as the worker's result, and that result as the queue's outcome.
#include "gateway/modem_send.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds a three-part outcome. result is how the whole sequence ended, and cause is what stopped
// it. The two differ only for PARTLY_SENT, where cause is REFUSED or LINE_FAILED. In the table,
// portFailed is expected true exactly where portError is nonzero.
SendOutcome Outcome(SEND_OUTCOME_t result, SEND_OUTCOME_t cause, int32_t partsAccepted = 0,
                    int32_t portError = 0, const std::string& errorText = "") {
    SendOutcome outcome;
    outcome.result = result;
    outcome.cause = cause;
    // A fixed count of 3 makes the partly-sent texts read "1 of 3" or "2 of 3".
    outcome.partCount = 3;
    outcome.partsAccepted = partsAccepted;
    outcome.portError = portError;
    outcome.errorText = errorText;
    return outcome;
}

TEST(ModemSend, SendOutcomeTable) {
    constexpr int32_t EIO_CODE = 5;
    struct Case {
        const char* name;
        SendOutcome outcome;
        MODEM_SEND_END_t end;
        bool portFailed;
        const char* errorStart;
        // Expected queue outcome when another modem may still try the message.
        MESSAGE_OUTCOME_t elsewhere;  // when another modem may try it
        MESSAGE_OUTCOME_t last;       // when none may
    };
    // The split is whether a payload may have gone out. Before any payload, the end is NOT_SENT:
    // the queue retries it elsewhere, or fails it when no modem is left. Once a payload went out
    // without a clear answer, the end is MAYBE_SENT and the outcome is UNKNOWN both ways, so the
    // queue never retries it.
    const Case cases[] = {
        {"sent", Outcome(SEND_OUTCOME_SENT, SEND_OUTCOME_SENT, 3), MODEM_SEND_SENT, false, "",
         OUTCOME_SENT, OUTCOME_SENT},
        {"refused before a payload, or in answer to the first",
         Outcome(SEND_OUTCOME_REFUSED, SEND_OUTCOME_REFUSED, 0, 0, "+CMS ERROR: 304"),
         MODEM_SEND_NOT_SENT, false, "+CMS ERROR: 304", OUTCOME_RETRY, OUTCOME_FAILED},
        {"silent before the first payload",
         Outcome(SEND_OUTCOME_MODEM_SILENT, SEND_OUTCOME_MODEM_SILENT), MODEM_SEND_NOT_SENT, false,
         "the modem did not answer", OUTCOME_RETRY, OUTCOME_FAILED},
        {"the line failed before a payload went out",
         Outcome(SEND_OUTCOME_LINE_FAILED, SEND_OUTCOME_LINE_FAILED, 0, EIO_CODE),
         MODEM_SEND_NOT_SENT, true, "the port failed: ", OUTCOME_RETRY, OUTCOME_FAILED},
        {"no answer after a payload", Outcome(SEND_OUTCOME_NO_ANSWER, SEND_OUTCOME_NO_ANSWER),
         MODEM_SEND_MAYBE_SENT, false, "no answer after the message went out", OUTCOME_UNKNOWN,
         OUTCOME_UNKNOWN},
        {"the line failed while a payload's answer was awaited",
         Outcome(SEND_OUTCOME_NO_ANSWER, SEND_OUTCOME_NO_ANSWER, 0, EIO_CODE),
         MODEM_SEND_MAYBE_SENT, true, "the port failed while", OUTCOME_UNKNOWN, OUTCOME_UNKNOWN},
        {"a later part refused",
         Outcome(SEND_OUTCOME_PARTLY_SENT, SEND_OUTCOME_REFUSED, 1, 0, "+CMS ERROR: 500"),
         MODEM_SEND_MAYBE_SENT, false, "1 of 3 parts sent, then: +CMS ERROR: 500", OUTCOME_UNKNOWN,
         OUTCOME_UNKNOWN},
        {"the line failed before a later part",
         Outcome(SEND_OUTCOME_PARTLY_SENT, SEND_OUTCOME_LINE_FAILED, 2, EIO_CODE),
         MODEM_SEND_MAYBE_SENT, true, "2 of 3 parts sent, then: the port failed: ", OUTCOME_UNKNOWN,
         OUTCOME_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ModemSendResult result = ModemSendResultOf(c.outcome);
        EXPECT_EQ(result.end, c.end);
        EXPECT_EQ(result.portFailed, c.portFailed);
        // rfind(prefix, 0) == 0 means the error starts with errorStart. The sent case's empty
        // prefix matches any text.
        EXPECT_EQ(result.error.rfind(c.errorStart, 0), 0u) << result.error;
        // Every MAYBE_SENT error, and only those, must carry the phrase "it may have been sent".
        EXPECT_EQ(result.end == MODEM_SEND_MAYBE_SENT,
                  result.error.find("it may have been sent") != std::string::npos);
        EXPECT_EQ(result.partsAccepted, c.outcome.partsAccepted);

        // The error text reaches the queue unchanged.
        const MessageOutcome elsewhere = MessageOutcomeOf(result, true);
        EXPECT_EQ(elsewhere.outcome, c.elsewhere);
        EXPECT_EQ(elsewhere.error, result.error);
        EXPECT_EQ(MessageOutcomeOf(result, false).outcome, c.last);
    }
}

}  // namespace
