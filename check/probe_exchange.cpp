#include "check/probe_exchange.h"

#include <algorithm>

#include "at/at_reply.h"
#include "platform/clock.h"

namespace {

// One step of a probe read ends this long after its last byte.
constexpr uint32_t PROBE_STEP_INTERVAL_MS = 10;

// True when the command went out whole; an empty command has nothing to write.
bool WriteCommand(platform::PortHandle handle, const std::string& command) {
    if (command.empty()) return true;
    uint32_t written = 0;
    return platform::WritePort(handle, command.data(), static_cast<uint32_t>(command.size()),
                               written);
}

}  // namespace

std::string CProbeLine::Exchange(const std::string& command) {
    return WithoutUnsolicited(Transact(command), ExpectReplyTo(command));
}

std::string CHandleProbeLine::Transact(const std::string& command) {
    // A command that did not go out whole gets no reply worth waiting for: the exchange ends
    // at once with none, and the replies of earlier writes are still to come.
    if (!WriteCommand(m_handle, command)) return std::string();
    const ReplyExpectation expectation =
        ExpectReplyTo(command, AWAIT_FINAL_RESULT, 1 + m_unreadReplies);
    m_unreadReplies = 0;

    // The read window of the probe time-outs, taken in short steps so that a reply is over as
    // soon as its final result code has come: each step ends 10 ms after its last byte, or when
    // the window or the 100 ms allowed between two bytes runs out.
    const uint64_t window =
        PROBE_READ_CONSTANT_MS + uint64_t{PROBE_REPLY_CAPACITY} * PROBE_READ_MULTIPLIER_MS;
    const uint64_t start = platform::MonotonicMs();
    uint64_t lastByte = 0;
    bool complete = false;
    std::string reply;
    while (!complete && reply.size() < PROBE_REPLY_CAPACITY) {
        const uint64_t now = platform::MonotonicMs();
        if (now - start >= window) break;
        uint64_t wait = window - (now - start);
        if (!reply.empty()) {
            const uint64_t quiet = now - lastByte;
            if (quiet >= PROBE_READ_INTERVAL_MS) break;
            wait = std::min<uint64_t>(wait, PROBE_READ_INTERVAL_MS - quiet);
        }
        const platform::PortTimeouts step{PROBE_STEP_INTERVAL_MS, 0, static_cast<uint32_t>(wait),
                                          PROBE_WRITE_MULTIPLIER_MS, PROBE_WRITE_CONSTANT_MS};
        platform::SetPortTimeouts(m_handle, step);
        char buffer[PROBE_REPLY_CAPACITY];
        uint32_t got = 0;
        const bool read = platform::ReadPort(
            m_handle, buffer, PROBE_REPLY_CAPACITY - static_cast<uint32_t>(reply.size()), got);
        if (got > 0) {
            reply.append(buffer, got);
            lastByte = platform::MonotonicMs();
            complete = IsReplyComplete(reply, expectation);
        }
        // A failed read (the line hung up) still counts with whatever arrived before it.
        if (!read) break;
    }
    // A reply cut at the buffer's end brings its final result code in front of the next one.
    if (!complete && reply.size() >= PROBE_REPLY_CAPACITY) {
        ++m_unreadReplies;
    }
    // The reply is a text up to its first NUL.
    const size_t nul = reply.find('\0');
    if (nul != std::string::npos) reply.resize(nul);
    return reply;
}

void CHandleProbeLine::Write(const std::string& command) {
    // Only a command that went out whole has a reply to come.
    if (WriteCommand(m_handle, command)) ++m_unreadReplies;
}

std::string ProbeExchange(const DeviceCheckRecord& record, const std::string& command) {
    CHandleProbeLine line(record.portHandle);
    return line.Exchange(command);
}

bool ConfigureProbeLine(const DeviceCheckRecord& record, uint32_t baudRate) {
    if (!platform::SetLineFormat(record.portHandle, baudRate, 8, platform::PARITY_NONE,
                                 platform::STOP_BITS_ONE)) {
        return false;
    }
    platform::SetQueueSizes(record.portHandle, PROBE_INPUT_QUEUE_BYTES, PROBE_OUTPUT_QUEUE_BYTES);
    const platform::PortTimeouts timeouts{PROBE_READ_INTERVAL_MS, PROBE_READ_MULTIPLIER_MS,
                                          PROBE_READ_CONSTANT_MS, PROBE_WRITE_MULTIPLIER_MS,
                                          PROBE_WRITE_CONSTANT_MS};
    platform::SetPortTimeouts(record.portHandle, timeouts);
    return true;
}

std::string ExtractReplyValue(const std::string& reply, const std::string& prefix) {
    if (reply.empty() || prefix.empty() || prefix.size() >= reply.size()) return std::string();
    const std::size_t start = reply.find(prefix);
    if (start == std::string::npos) return std::string();
    const std::size_t colon = reply.find(':', start + 1);
    if (colon == std::string::npos) return std::string();
    const std::size_t end = reply.find('\r', colon);
    if (end == std::string::npos) return std::string();

    std::string value = reply.substr(colon + 1, end - colon - 1);
    const char* strip = " \n\r\t";
    const std::size_t first = value.find_first_not_of(strip);
    if (first == std::string::npos) return std::string();
    const std::size_t last = value.find_last_not_of(strip);
    return value.substr(first, last - first + 1);
}
