// An open serial port for the drivers: opened exclusively at a given speed, 8N1, with short
// read time-outs; writes command strings, collects what the modem sends back, and keeps the
// last system error code of the port. The text shown for a code comes with the program's texts
// (PortErrorText in codec/program_texts.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/serial_port.h"
#include "serial/reply_wait.h"

// The most a reply read with ReadReply may hold: far more than a listing of a full storage;
// a line that streams without end fills it and the wait ends.
constexpr size_t MAX_REPLY_BYTES = 256 * 1024;

class CComPortBase {
  public:
    // Opens the port at once; a failure leaves the object closed with the error recorded.
    CComPortBase(const std::string& devicePath, uint32_t baudRate);
    virtual ~CComPortBase();
    CComPortBase(const CComPortBase&) = delete;
    CComPortBase& operator=(const CComPortBase&) = delete;

    // Clears the error code; opens the port only when it is closed. True when it is open.
    bool Open();

    // Appends every byte that arrives until one read comes back empty, or at most 4096 bytes
    // or one second on a line that never goes quiet (the rest stays for the next Read).
    // Always true.
    bool Read(std::string& data);
    // Waits for a reply (serial/reply_wait.h): appends what arrives until the rule calls
    // `data` complete, until `deadlineMs` on the monotonic clock, until `data` holds
    // MAX_REPLY_BYTES, or until a read fails (its error is recorded; otherwise the error is
    // cleared). Each wait wakes as soon as bytes arrive, so the reply is taken within a
    // millisecond of its last byte. A closed port returns WAIT_FAILED at once, untouched.
    WAIT_END_t ReadReply(std::string& data, const ReplyStateRule& state, uint64_t deadlineMs);
    // Writes the whole string in one write. True only when every byte went out; otherwise
    // false with the error recorded (a write the time-out ended part-way records the time-out
    // code). False for an empty string, with no error recorded.
    bool Write(const std::string& data);
    bool IsOpen() const;
    bool HasError() const;
    // The last recorded system error code; 0 when there is none.
    int32_t GetErrorCode() const;

  private:
    void OpenSequence();
    void RecordLastError();

    int32_t m_errorCode = 0;
    std::string m_portName;
    uint32_t m_baudRate = 0;
    platform::PortHandle m_handle = platform::INVALID_PORT_HANDLE;
};
