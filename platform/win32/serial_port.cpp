// Serial ports on Windows: the communications functions on a synchronous file handle. The
// system keeps the thread's last error itself; a call that succeeds sets it to 0, so the code
// read afterwards always belongs to the latest call.
#include "platform/serial_port.h"

#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/port_open_once.h"
#include "platform/port_trace.h"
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

// Share mode 0 asks the system for an exclusive open, but not every serial driver enforces it:
// Wine's lets a second open through, and so do some virtual COM port drivers. So each open
// port also holds a named mutex, "Local\VLCheck.SerialPort.COM5", for as long as its handle
// is open; an open that finds the name taken fails with ERROR_ACCESS_DENIED, the code the
// system's own check gives. This covers every thread of this program and every other copy of
// it in the session; other programs are kept out by the driver, where it does so.
//
// The mutex is also how one VLCheck tells another from the rest: a name taken by another
// process is another VLCheck, worth waiting for; a name this process holds (gLockNames) is
// busy at once; a refused CreateFileA is another program, busy at once.
std::mutex gPortLocksMutex;
std::map<PortHandle, HANDLE> gPortLocks;
std::map<PortHandle, std::string> gLockNameOf;
std::set<std::string> gLockNames;

std::string PortLockName(const std::string& devicePath) {
    std::string port = devicePath;
    if (port.rfind("\\\\.\\", 0) == 0 || port.rfind("\\\\?\\", 0) == 0) port.erase(0, 4);
    std::string name = "Local\\VLCheck.SerialPort.";
    for (char c : port) {
        // Object names take no backslash past the namespace; a port name is case-blind.
        name += c == '\\' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

// MAXDWORD / MAXDWORD / constant: a read returns as soon as any byte has arrived.
bool ReturnsAtFirstData(const COMMTIMEOUTS& timeouts) {
    return timeouts.ReadIntervalTimeout == MAXDWORD &&
           timeouts.ReadTotalTimeoutMultiplier == MAXDWORD &&
           timeouts.ReadTotalTimeoutConstant != 0 && timeouts.ReadTotalTimeoutConstant != MAXDWORD;
}

// A read under MAXDWORD / MAXDWORD / constant. Windows' own serial drivers return it with the
// first bytes that arrive; Wine's takes it for a total time-out and waits the constant out. So
// it is made of two reads that every driver keeps alike: one byte under the total time-out
// alone (it ends when that byte comes), then whatever else has arrived under MAXDWORD / 0 / 0
// (at once). The port's time-outs are as asked again afterwards.
BOOL ReadAtFirstData(HANDLE handle, COMMTIMEOUTS asked, void* buffer, DWORD size, DWORD& got) {
    got = 0;
    COMMTIMEOUTS step = asked;
    step.ReadIntervalTimeout = 0;
    step.ReadTotalTimeoutMultiplier = 0;
    BOOL ok = SetCommTimeouts(handle, &step) && ReadFile(handle, buffer, 1, &got, nullptr);
    if (ok && got == 1) {
        step.ReadIntervalTimeout = MAXDWORD;
        step.ReadTotalTimeoutConstant = 0;
        DWORD rest = 0;
        ok = SetCommTimeouts(handle, &step) &&
             ReadFile(handle, static_cast<char*>(buffer) + 1, size - 1, &rest, nullptr);
        got += ok ? rest : 0;
        ok = TRUE;  // the byte that came is delivered; a failure shows on the next read
    }
    const DWORD error = GetLastError();
    SetCommTimeouts(handle, &asked);
    SetLastError(error);
    return ok;
}

}  // namespace

PortHandle OpenPortOnce(const std::string& devicePath, bool& heldByVlcheck) {
    heldByVlcheck = false;
    const std::string lockName = PortLockName(devicePath);
    {
        std::lock_guard<std::mutex> guard(gPortLocksMutex);
        if (gLockNames.count(lockName) != 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_PORT_HANDLE;
        }
    }
    HANDLE lock = CreateMutexA(nullptr, FALSE, lockName.c_str());
    if (lock == nullptr) {
        // A name that exists with rights we lack belongs to another VLCheck as well.
        heldByVlcheck = GetLastError() == ERROR_ACCESS_DENIED;
        return INVALID_PORT_HANDLE;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(lock);
        heldByVlcheck = true;
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_PORT_HANDLE;
    }
    // Share mode 0: exclusive. Flags 0: synchronous reads and writes.
    HANDLE handle = CreateFileA(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        CloseHandle(lock);
        SetLastError(error);
        return INVALID_PORT_HANDLE;
    }
    const PortHandle port = reinterpret_cast<PortHandle>(handle);
    {
        std::lock_guard<std::mutex> guard(gPortLocksMutex);
        gPortLocks[port] = lock;
        gLockNameOf[port] = lockName;
        gLockNames.insert(lockName);
    }
    TracePortOpened(port, devicePath);
    SetLastError(0);
    return port;
}

bool IsPortBusyError(int32_t code) {
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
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
    COMMTIMEOUTS asked;
    const bool firstData =
        size > 1 && GetCommTimeouts(ToHandle(handle), &asked) && ReturnsAtFirstData(asked);
    const BOOL ok = firstData ? ReadAtFirstData(ToHandle(handle), asked, buffer, size, got)
                              : ReadFile(ToHandle(handle), buffer, size, &got, nullptr);
    bytesRead = ok ? got : 0;
    TracePortBytes(handle, TRACE_READ, buffer, bytesRead);
    return Finish(ok);
}

// WriteFile that the write time-out ends early still succeeds, with fewer bytes written than
// asked; that is a failed write here, with ERROR_TIMEOUT as its code.
bool WritePort(PortHandle handle, const void* data, uint32_t size, uint32_t& bytesWritten) {
    DWORD put = 0;
    const BOOL ok = WriteFile(ToHandle(handle), data, size, &put, nullptr);
    const DWORD error = GetLastError();
    bytesWritten = put;
    TracePortBytes(handle, TRACE_WRITE, data, bytesWritten);
    if (ok && put < size) {
        SetLastError(ERROR_TIMEOUT);
        return Finish(FALSE);
    }
    SetLastError(error);
    return Finish(ok);
}

bool ClosePort(PortHandle handle) {
    HANDLE lock = nullptr;
    {
        std::lock_guard<std::mutex> guard(gPortLocksMutex);
        const auto found = gPortLocks.find(handle);
        if (found != gPortLocks.end()) {
            lock = found->second;
            gPortLocks.erase(found);
        }
        const auto name = gLockNameOf.find(handle);
        if (name != gLockNameOf.end()) {
            gLockNames.erase(name->second);
            gLockNameOf.erase(name);
        }
    }
    TracePortClosed(handle);
    const BOOL closed = CloseHandle(ToHandle(handle));
    const DWORD error = GetLastError();
    if (lock != nullptr) CloseHandle(lock);
    SetLastError(error);
    return Finish(closed);
}

int32_t LastErrorCode() {
    return static_cast<int32_t>(GetLastError());
}

void SetLastErrorCode(int32_t code) {
    SetLastError(static_cast<DWORD>(code));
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
