// Serial ports on Windows: the communications functions on a synchronous file handle. The
// system keeps the thread's last error itself; a call that succeeds sets it to 0, so the code
// read afterwards always belongs to the latest call.
#include "platform/serial_port.h"

#include <cstring>

#include "platform/win32/windows_api.h"

namespace platform {
namespace {

HANDLE ToHandle(PortHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// Ends a call: 0 as the last error when it succeeded, the system's code as it stands when not.
bool Finish(BOOL ok) {
    if (ok) SetLastError(0);
    return ok != FALSE;
}

BYTE ToDcbParity(PARITY_t parity) {
    switch (parity) {
        case PARITY_ODD:
            return ODDPARITY;
        case PARITY_EVEN:
            return EVENPARITY;
        case PARITY_NONE:
            break;
    }
    return NOPARITY;
}

BYTE ToDcbStopBits(STOP_BITS_t stopBits) {
    switch (stopBits) {
        case STOP_BITS_ONE_HALF:
            return ONE5STOPBITS;
        case STOP_BITS_TWO:
            return TWOSTOPBITS;
        case STOP_BITS_ONE:
            break;
    }
    return ONESTOPBIT;
}

}  // namespace

PortHandle OpenPortExclusive(const std::string& devicePath) {
    // Share mode 0: while this handle is open, every other open of the port fails with
    // ERROR_ACCESS_DENIED, in this process and in any other. Flags 0: synchronous I/O.
    HANDLE handle = CreateFileA(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return INVALID_PORT_HANDLE;
    SetLastError(0);
    return reinterpret_cast<PortHandle>(handle);
}

bool SetLineFormat(PortHandle handle, uint32_t baudRate, uint8_t dataBits, PARITY_t parity,
                   STOP_BITS_t stopBits) {
    // Start from what the port reports, so flow control, special characters and the
    // XON/XOFF limits stay as the driver has them.
    DCB dcb;
    std::memset(&dcb, 0, sizeof(dcb));
    dcb.DCBlength = sizeof(dcb);
    if (!GetCommState(ToHandle(handle), &dcb)) return false;
    dcb.BaudRate = baudRate;
    dcb.ByteSize = dataBits;
    dcb.Parity = ToDcbParity(parity);
    dcb.StopBits = ToDcbStopBits(stopBits);
    return Finish(SetCommState(ToHandle(handle), &dcb));
}

bool SetQueueSizes(PortHandle handle, uint32_t inputBytes, uint32_t outputBytes) {
    return Finish(SetupComm(ToHandle(handle), inputBytes, outputBytes));
}

bool SetPortTimeouts(PortHandle handle, const PortTimeouts& timeouts) {
    COMMTIMEOUTS system;
    system.ReadIntervalTimeout = timeouts.readIntervalMs;
    system.ReadTotalTimeoutMultiplier = timeouts.readTotalMultiplierMs;
    system.ReadTotalTimeoutConstant = timeouts.readTotalConstantMs;
    system.WriteTotalTimeoutMultiplier = timeouts.writeTotalMultiplierMs;
    system.WriteTotalTimeoutConstant = timeouts.writeTotalConstantMs;
    return Finish(SetCommTimeouts(ToHandle(handle), &system));
}

bool ReadPort(PortHandle handle, void* buffer, uint32_t size, uint32_t& bytesRead) {
    DWORD got = 0;
    const BOOL ok = ReadFile(ToHandle(handle), buffer, size, &got, nullptr);
    bytesRead = ok ? got : 0;
    return Finish(ok);
}

bool WritePort(PortHandle handle, const void* data, uint32_t size, uint32_t& bytesWritten) {
    DWORD put = 0;
    const BOOL ok = WriteFile(ToHandle(handle), data, size, &put, nullptr);
    bytesWritten = ok ? put : 0;
    return Finish(ok);
}

bool ClosePort(PortHandle handle) {
    return Finish(CloseHandle(ToHandle(handle)));
}

int32_t LastErrorCode() {
    return static_cast<int32_t>(GetLastError());
}

bool SystemErrorText(int32_t code, std::string& text) {
    // Asking for the text leaves the thread's last error as it was.
    const DWORD saved = GetLastError();
    char* message = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
        nullptr, static_cast<DWORD>(code), LANG_USER_DEFAULT, reinterpret_cast<LPSTR>(&message), 0,
        nullptr);
    const bool found = length != 0 && message != nullptr;
    if (found) text.assign(message, length);
    if (message != nullptr) LocalFree(message);
    SetLastError(saved);
    return found;
}

}  // namespace platform
