// Waiting for a modem's reply on an open port, for the drivers' port and the device check's
// probe line alike: every wait blocks in the platform's read until bytes arrive (poll() on
// POSIX, the read time-outs that return at the first byte on Windows), and the text is judged
// again whenever bytes have arrived, so the wait ends as soon as the reply is complete and
// nothing spins while the line is quiet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "at/at_reply.h"
#include "platform/serial_port.h"

// Tells how far the whole text read so far holds the reply that is waited for.
using ReplyStateRule = std::function<REPLY_STATE_t(const std::string&)>;

// What ends one wait.
struct ReplyWaitLimits {
    uint64_t deadlineMs = 0;     // on the monotonic clock: the wait gives up then
    size_t maxBytes = SIZE_MAX;  // the text never grows beyond this many bytes
    uint32_t byteGapMs = 0;      // 0: none; otherwise this long without a byte after one ends it
    // The port's own time-outs: their write members hold during the wait, and all of them
    // are the port's again when it ends.
    platform::PortTimeouts portTimeouts{};
};

enum WAIT_END_t {
    WAIT_COMPLETE = 0,   // the rule called the text complete (or complete when quiet, and the
                         // line then stayed quiet for REPLY_QUIET_MS)
    WAIT_TIMED_OUT = 1,  // the deadline or the byte gap passed first
    WAIT_FULL = 2,       // the text reached maxBytes
    WAIT_FAILED = 3,     // a read failed (the line was dropped, the device is gone)
};

struct ReplyWaitResult {
    WAIT_END_t end = WAIT_TIMED_OUT;
    // The system's error code of the read that failed; 0 for every other end.
    int32_t errorCode = 0;
};

// Appends to `text` what arrives on the port until one of the limits or the rule ends the
// wait. A text that the rule already calls complete is not waited for.
ReplyWaitResult WaitForReply(platform::PortHandle handle, std::string& text,
                             const ReplyStateRule& state, const ReplyWaitLimits& limits);

// The rule for one exchange's expectation, judged by the reply reader.
ReplyStateRule StateRuleFor(const ReplyExpectation& expectation);
