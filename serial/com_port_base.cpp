// CComPortBase: the drivers' serial port.
#include "serial/com_port_base.h"

#include "platform/clock.h"

namespace {

constexpr uint32_t READ_CHUNK_BYTES = 512;
constexpr uint32_t INPUT_QUEUE_BYTES = 4096;
constexpr uint32_t OUTPUT_QUEUE_BYTES = 1024;

// A line that never goes quiet (a port streaming bytes without end) would keep one Read
// appending for ever; one Read ends after this many bytes or this long, whichever comes first,
// and what is still on the line waits for the next Read.
constexpr size_t READ_LIMIT_BYTES = 8 * READ_CHUNK_BYTES;
constexpr uint64_t READ_LIMIT_MS = 1000;

// One read of 512 bytes ends after 512 bytes, after a pause of more than 10 ms between two
// bytes, or 50 + 512 * 1 = 562 ms after it began.
constexpr platform::PortTimeouts PORT_TIMEOUTS = {
    10,  // readIntervalMs
    1,   // readTotalMultiplierMs
    50,  // readTotalConstantMs
    1,   // writeTotalMultiplierMs
    50,  // writeTotalConstantMs
};

}  // namespace

CComPortBase::CComPortBase(const std::string& devicePath, uint32_t baudRate)
    : m_portName(devicePath), m_baudRate(baudRate) {
    OpenSequence();
}

CComPortBase::~CComPortBase() {
    if (IsOpen()) platform::ClosePort(m_handle);
}

bool CComPortBase::Open() {
    m_errorCode = 0;
    if (IsOpen()) return true;
    OpenSequence();
    return IsOpen();
}

void CComPortBase::OpenSequence() {
    // A port that another VLCheck holds (a second run, a gateway) is waited for, as the check
    // waits for it: between this run's check and its first exchange, the other run may hold it.
    m_handle = platform::OpenPortExclusive(m_portName, platform::ConfiguredPortWaitMs());
    if (m_handle == platform::INVALID_PORT_HANDLE) {
        RecordLastError();
        return;
    }
    // Only speed and format change; flow control and the rest stay as the port has them.
    if (!platform::SetLineFormat(m_handle, m_baudRate, 8, platform::PARITY_NONE,
                                 platform::STOP_BITS_ONE)) {
        RecordLastError();  // before closing, which sets the thread's error anew
        platform::ClosePort(m_handle);
        m_handle = platform::INVALID_PORT_HANDLE;
        return;
    }
    platform::SetQueueSizes(m_handle, INPUT_QUEUE_BYTES, OUTPUT_QUEUE_BYTES);
    platform::SetPortTimeouts(m_handle, PORT_TIMEOUTS);
}

bool CComPortBase::Read(std::string& data) {
    const uint64_t start = platform::MonotonicMs();
    size_t appended = 0;
    while (IsOpen() && appended < READ_LIMIT_BYTES &&
           platform::MonotonicMs() - start < READ_LIMIT_MS) {
        char buffer[READ_CHUNK_BYTES] = {};
        uint32_t received = 0;
        platform::ReadPort(m_handle, buffer, READ_CHUNK_BYTES, received);
        // Recorded after every read, so the error state is always that of the latest one.
        RecordLastError();
        if (received == 0) break;  // the line stayed quiet (or the read failed)
        data.append(buffer, received);
        appended += received;
    }
    return true;
}

WAIT_END_t CComPortBase::ReadReply(std::string& data, const ReplyStateRule& state,
                                   uint64_t deadlineMs) {
    if (!IsOpen()) return WAIT_FAILED;
    ReplyWaitLimits limits;
    limits.deadlineMs = deadlineMs;
    limits.maxBytes = MAX_REPLY_BYTES;
    limits.portTimeouts = PORT_TIMEOUTS;
    const ReplyWaitResult result = WaitForReply(m_handle, data, state, limits);
    m_errorCode = result.errorCode;
    return result.end;
}

bool CComPortBase::Write(const std::string& data) {
    if (data.empty()) return false;
    if (!IsOpen()) {
        RecordLastError();
        return false;
    }
    uint32_t written = 0;
    if (!platform::WritePort(m_handle, data.data(), static_cast<uint32_t>(data.size()), written)) {
        RecordLastError();
        return false;
    }
    return true;
}

bool CComPortBase::IsOpen() const {
    return m_handle != platform::INVALID_PORT_HANDLE;
}

bool CComPortBase::HasError() const {
    return m_errorCode != 0;
}

int32_t CComPortBase::GetErrorCode() const {
    return m_errorCode;
}

void CComPortBase::RecordLastError() {
    m_errorCode = platform::LastErrorCode();
}
