// An open serial port for the drivers: opened exclusively at a given speed, 8N1, with short
// read time-outs; writes command strings, collects what the modem sends back, and keeps the
// last system error code of the port. The text shown for a code comes with the program's texts
// (PortErrorText in codec/program_texts.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/serial_port.h"

class CComPortBase {
  public:
    // Opens the port at once; a failure leaves the object closed with the error recorded.
    CComPortBase(const std::string& devicePath, uint32_t baudRate);
    virtual ~CComPortBase();
    CComPortBase(const CComPortBase&) = delete;
    CComPortBase& operator=(const CComPortBase&) = delete;

    // Clears the error code; opens the port only when it is closed. True when it is open.
    bool Open();
    // Tells from the whole text read so far whether the reply it waits for is all there.
    using ReplyCompleteRule = std::function<bool(const std::string&)>;

    // Appends every byte that arrives until one read comes back empty, or at most 4096 bytes
    // or one second on a line that never goes quiet (the rest stays for the next Read).
    // With a rule, it also returns as soon as a read leaves `data` complete by that rule, so
    // an exchange ends about 10 ms (the pause that ends one read) after the modem's last byte.
    // Always true.
    bool Read(std::string& data, const ReplyCompleteRule& isComplete = nullptr);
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
