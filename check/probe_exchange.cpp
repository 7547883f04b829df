#include "check/probe_exchange.h"

#include "at/reply_values.h"
#include "platform/clock.h"
#include "serial/reply_wait.h"

namespace {

// True when the command went out whole; an empty command has nothing to write.
bool WriteCommand(platform::PortHandle handle, const std::string& command) {
    if (command.empty()) return true;
    uint32_t written = 0;
    return platform::WritePort(handle, command.data(), static_cast<uint32_t>(command.size()),
                               written);
}

// The probe's own time-outs, which the line has between its reads.
constexpr platform::PortTimeouts PROBE_TIMEOUTS{PROBE_READ_INTERVAL_MS, PROBE_READ_MULTIPLIER_MS,
                                                PROBE_READ_CONSTANT_MS, PROBE_WRITE_MULTIPLIER_MS,
                                                PROBE_WRITE_CONSTANT_MS};

}  // namespace

AtReply CProbeLine::Exchange(const std::string& command) {
    const ReplyExpectation expectation =
        ExpectReplyTo(command, AWAIT_FINAL_RESULT, 1 + m_unreadReplies);
    return JudgedReply(Transact(command, expectation), expectation);
}

std::string CHandleProbeLine::Transact(const std::string& command,
                                       const ReplyExpectation& expectation) {
    // A command that did not go out whole gets no reply worth waiting for: the exchange ends
    // at once with none, and the replies of earlier writes are still to come.
    if (!WriteCommand(m_handle, command)) return std::string();
    m_unreadReplies = 0;

    // The read window of the probe time-outs: the reply is over as soon as its final result
    // code has come, and otherwise when the window or the 100 ms allowed between two bytes
    // runs out, or 255 bytes have come.
    ReplyWaitLimits limits;
    limits.deadlineMs = platform::MonotonicMs() + PROBE_READ_CONSTANT_MS +
                        uint64_t{PROBE_REPLY_CAPACITY} * PROBE_READ_MULTIPLIER_MS;
    limits.maxBytes = PROBE_REPLY_CAPACITY;
    limits.byteGapMs = PROBE_READ_INTERVAL_MS;
    limits.portTimeouts = PROBE_TIMEOUTS;
    std::string reply;
    // A failed read (the line hung up) still counts with whatever arrived before it.
    const ReplyWaitResult waited = WaitForReply(m_handle, reply, StateRuleFor(expectation), limits);
    // A reply cut at the buffer's end brings its final result code in front of the next one.
    if (waited.end == WAIT_FULL) ++m_unreadReplies;
    // The reply is a text up to its first NUL.
    const size_t nul = reply.find('\0');
    if (nul != std::string::npos) reply.resize(nul);
    return reply;
}

void CHandleProbeLine::Write(const std::string& command) {
    // Only a command that went out whole has a reply to come.
    if (WriteCommand(m_handle, command)) ++m_unreadReplies;
}

AtReply ProbeExchange(const DeviceCheckRecord& record, const std::string& command) {
    CHandleProbeLine line(record.portHandle);
    return line.Exchange(command);
}

bool ConfigureProbeLine(const DeviceCheckRecord& record, uint32_t baudRate) {
    if (!platform::SetLineFormat(record.portHandle, baudRate, 8, platform::PARITY_NONE,
                                 platform::STOP_BITS_ONE)) {
        return false;
    }
    platform::SetQueueSizes(record.portHandle, PROBE_INPUT_QUEUE_BYTES, PROBE_OUTPUT_QUEUE_BYTES);
    platform::SetPortTimeouts(record.portHandle, PROBE_TIMEOUTS);
    return true;
}

std::string ExtractReplyValue(const std::string& reply, const std::string& prefix) {
    std::string line;
    if (!FindPrefixedLine(reply, prefix, line)) return std::string();
    const std::size_t colon = line.find(':', prefix.size() - 1);
    if (colon == std::string::npos) return std::string();
    const char* strip = " \t";
    const std::size_t first = line.find_first_not_of(strip, colon + 1);
    if (first == std::string::npos) return std::string();
    const std::size_t last = line.find_last_not_of(strip);
    return line.substr(first, last - first + 1);
}
