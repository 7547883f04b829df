// The device check talks to each modem on the raw port handle that its probe thread opened:
// every command is one write and one read of at most 255 bytes. What ended a reply is the
// reply reader's verdict (at/at_reply.h); values are taken from their own lines
// (at/reply_values.h), and the words that name a module or a maker are plain, case-sensitive
// substring searches. This file holds that exchange, the line settings and time-outs the probe
// applies, and the small text helpers the probe steps share.
#pragma once

#include <cstdint>
#include <string>

#include "at/at_reply.h"
#include "records/check_record.h"

// One read takes at most this many reply bytes; the buffer holds one more for the NUL.
constexpr uint32_t PROBE_REPLY_CAPACITY = 255;

// The probe time-outs (COMMTIMEOUTS meaning): a read of 255 bytes ends after 100 ms of
// silence between two bytes, or 500 + 255 ms after it began.
constexpr uint32_t PROBE_READ_INTERVAL_MS = 100;
constexpr uint32_t PROBE_READ_MULTIPLIER_MS = 1;
constexpr uint32_t PROBE_READ_CONSTANT_MS = 500;
constexpr uint32_t PROBE_WRITE_MULTIPLIER_MS = 1;
constexpr uint32_t PROBE_WRITE_CONSTANT_MS = 100;
constexpr uint32_t PROBE_INPUT_QUEUE_BYTES = 4096;
constexpr uint32_t PROBE_OUTPUT_QUEUE_BYTES = 1024;

// The line a probe step talks on. The probe uses the port handle of its record; the unit
// tests replay scripted modem replies through the same interface.
class CProbeLine {
  public:
    virtual ~CProbeLine() = default;
    // Writes the command and returns the reply of one read (up to its first NUL), without the
    // unsolicited codes the modem sent on its own, with the verdict on it: the verdict is
    // that of this command's reply, after the replies still to come in front of it. A command
    // that did not go out whole gets an empty reply at once.
    AtReply Exchange(const std::string& command);
    // Writes the command and reads nothing; its reply arrives in front of the next one.
    virtual void Write(const std::string& command) = 0;

  protected:
    // Writes the command and returns what one read took, as it came, waiting for the reply
    // that the expectation describes.
    virtual std::string Transact(const std::string& command,
                                 const ReplyExpectation& expectation) = 0;

    // Replies still to come in front of the next one: those of commands written without a
    // read, and the rest of a reply cut at the buffer's end.
    int32_t m_unreadReplies = 0;
};

// The probe line on a record's open port handle. One read waits for the reply's bytes as
// they arrive and ends at the reply's final result code (after those of commands written
// before without a read), and otherwise as the probe time-outs end it: 255 bytes, more than
// 100 ms between two bytes, or 755 ms in all.
class CHandleProbeLine : public CProbeLine {
  public:
    explicit CHandleProbeLine(platform::PortHandle handle) : m_handle(handle) {}
    void Write(const std::string& command) override;

  protected:
    std::string Transact(const std::string& command, const ReplyExpectation& expectation) override;

  private:
    platform::PortHandle m_handle;
};

// One write of the command and one read of at most 255 bytes on the record's handle.
AtReply ProbeExchange(const DeviceCheckRecord& record, const std::string& command);

// Speed, 8 data bits, no parity, one stop bit (other settings kept), queues and the probe
// time-outs on the record's handle. False when the line settings could not be read or applied.
bool ConfigureProbeLine(const DeviceCheckRecord& record, uint32_t baudRate);

// The value on the whole line that starts with `prefix`: the text behind the line's first ":"
// after the prefix, stripped of blanks and tabs at both ends. Empty when no whole line starts
// with the prefix, the prefix is empty, or that line has no colon behind it.
std::string ExtractReplyValue(const std::string& reply, const std::string& prefix);
