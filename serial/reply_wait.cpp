/*
 * Appends what arrives on a port until the rule judges the text complete, or a limit ends the
 * wait. Each pass checks completion, the byte limit, the quiet period, the deadline and the byte
 * gap in that order. It then sets the port's time-outs so that one read returns at the first byte
 * or when the shortest remaining wait runs out. The new bytes are judged again, and every exit
 * restores the port's own time-outs.
 */
#include "serial/reply_wait.h"

#include <algorithm>

#include "platform/clock.h"

namespace {

constexpr uint32_t READ_CHUNK_BYTES = 512;

}  // namespace

ReplyWaitResult WaitForReply(platform::PortHandle handle, std::string& text,
                             const ReplyStateRule& state, const ReplyWaitLimits& limits) {
    ReplyWaitResult result;
    // The text is judged before any read, so one the rule already calls complete returns without
    // reading.
    REPLY_STATE_t current = state(text);
    uint64_t lastByte = platform::MonotonicMs();
    bool heardByte = false;
    while (true) {
        if (current == REPLY_COMPLETE) {
            result.end = WAIT_COMPLETE;
            break;
        }
        if (text.size() >= limits.maxBytes) {
            result.end = current == REPLY_COMPLETE_WHEN_QUIET ? WAIT_COMPLETE : WAIT_FULL;
            break;
        }
        const uint64_t now = platform::MonotonicMs();
        const uint64_t quiet = now - lastByte;
        // A text complete once the line is quiet needs no more than that quiet, whatever
        // else would still allow.
        if (current == REPLY_COMPLETE_WHEN_QUIET && quiet >= REPLY_QUIET_MS) {
            result.end = WAIT_COMPLETE;
            break;
        }
        if (now >= limits.deadlineMs ||
            (heardByte && limits.byteGapMs != 0 && quiet >= limits.byteGapMs)) {
            result.end = current == REPLY_COMPLETE_WHEN_QUIET ? WAIT_COMPLETE : WAIT_TIMED_OUT;
            break;
        }
        // Example: deadline 1000, now 900, byteGapMs 300, quiet 250 gives min(100, 50) = 50 ms.
        // The subtractions cannot underflow because the checks above end the wait first.
        uint64_t wait = limits.deadlineMs - now;
        if (heardByte && limits.byteGapMs != 0)
            wait = std::min<uint64_t>(wait, limits.byteGapMs - quiet);
        if (current == REPLY_COMPLETE_WHEN_QUIET)
            wait = std::min<uint64_t>(wait, REPLY_QUIET_MS - quiet);
        platform::SetPortTimeouts(
            handle, platform::FirstDataTimeouts(
                        static_cast<uint32_t>(std::min<uint64_t>(wait, UINT32_MAX - 1)),
                        limits.portTimeouts));
        char buffer[READ_CHUNK_BYTES];
        const uint32_t room = static_cast<uint32_t>(
            std::min<size_t>(READ_CHUNK_BYTES, limits.maxBytes - text.size()));
        uint32_t got = 0;
        const bool read = platform::ReadPort(handle, buffer, room, got);
        const int32_t error = platform::LastErrorCode();
        // Bytes from a read that then failed are still appended and judged before WAIT_FAILED ends
        // the wait.
        if (got > 0) {
            text.append(buffer, got);
            lastByte = platform::MonotonicMs();
            heardByte = true;
            current = state(text);
        }
        if (!read) {
            result.end = WAIT_FAILED;
            result.errorCode = error;
            break;
        }
    }
    platform::SetPortTimeouts(handle, limits.portTimeouts);
    return result;
}

ReplyStateRule StateRuleFor(const ReplyExpectation& expectation) {
    return
        [expectation](const std::string& text) { return StateOf(JudgeReply(text, expectation)); };
}
