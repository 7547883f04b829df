// Serial ports: exclusive open, line format, queues, COMMTIMEOUTS-style time-outs, synchronous
// read and write, and the calling thread's last error with its system text.
//
// Every call records the calling thread's last error: 0 when it succeeded, the system's code
// when it failed (errno on POSIX, GetLastError on Windows). LastErrorCode() returns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// An open port. On Windows the HANDLE value, on POSIX the file descriptor.
using PortHandle = std::intptr_t;
constexpr PortHandle INVALID_PORT_HANDLE = -1;

// A device path names a port of the port list as this prefix and the port name: "\\.\COM3".
constexpr char DEVICE_PATH_PREFIX[] = "\\\\.\\";
constexpr std::size_t DEVICE_PATH_PREFIX_LENGTH = sizeof(DEVICE_PATH_PREFIX) - 1;

// The port name of a device path, what follows its prefix: "COM3" for "\\.\COM3". Empty for
// a path no longer than the prefix.
inline std::string PortNameOf(const std::string& devicePath) {
    return devicePath.size() > DEVICE_PATH_PREFIX_LENGTH
               ? devicePath.substr(DEVICE_PATH_PREFIX_LENGTH)
               : std::string();
}

enum PARITY_t { PARITY_NONE = 0, PARITY_ODD = 1, PARITY_EVEN = 2 };
enum STOP_BITS_t { STOP_BITS_ONE = 0, STOP_BITS_ONE_HALF = 1, STOP_BITS_TWO = 2 };

// The members of COMMTIMEOUTS, in milliseconds. A read of n bytes ends when n bytes have
// arrived, when more than readIntervalMs pass between two bytes (the interval timer starts
// with the first byte; 0 means no interval limit), or when
// readTotalConstantMs + n * readTotalMultiplierMs have passed since the read began.
struct PortTimeouts {
    uint32_t readIntervalMs;
    uint32_t readTotalMultiplierMs;
    uint32_t readTotalConstantMs;
    uint32_t writeTotalMultiplierMs;
    uint32_t writeTotalConstantMs;
};

// The COMMTIMEOUTS value MAXDWORD, which gives some members a meaning of their own.
constexpr uint32_t TIMEOUT_MAXDWORD = 0xFFFFFFFFu;

// Read time-outs under which a read returns as soon as any byte has arrived, with every byte
// that is there, or after `waitMs` without one (COMMTIMEOUTS MAXDWORD, MAXDWORD, waitMs; a
// wait of 0 counts as 1 ms). The write time-outs are those of `writes`.
inline PortTimeouts FirstDataTimeouts(uint32_t waitMs, const PortTimeouts& writes) {
    const uint32_t wait = waitMs == 0 ? 1 : (waitMs == TIMEOUT_MAXDWORD ? waitMs - 1 : waitMs);
    return PortTimeouts{TIMEOUT_MAXDWORD, TIMEOUT_MAXDWORD, wait, writes.writeTotalMultiplierMs,
                        writes.writeTotalConstantMs};
}

// Opens a device path for synchronous reading and writing, exclusively: a second open of the
// same port, by this process or another, fails while this one holds it. A path of the form
// \\.\NAME names the port NAME of the port list. Returns INVALID_PORT_HANDLE on failure.
//
// A port that another VLCheck holds (another process: a second run, a gateway) is waited for,
// up to `waitForVlcheckMs` or until an interrupt (stop_signal.h), and opened as soon as it is
// let go; a port that another program holds, or this process, is busy at once. A port that
// stays held fails with a code for which IsPortBusyError is true. Each platform's layer says
// how it tells the holders apart.
PortHandle OpenPortExclusive(const std::string& devicePath, uint32_t waitForVlcheckMs = 0);

// True for the codes of an open refused because someone holds the port.
bool IsPortBusyError(int32_t code);

// How long the program waits for a port that another VLCheck holds: the environment variable
// VLCHECK_PORT_WAIT in whole seconds (0: not at all), 30 s without it; a value that is not a
// whole number from 0 to 3600 counts as unset.
uint32_t ConfiguredPortWaitMs();

// Sets speed, data bits, parity and stop bits; every other setting of the line stays as the
// port reported it (on POSIX the line is also put in raw mode).
bool SetLineFormat(PortHandle handle, uint32_t baudRate, uint8_t dataBits, PARITY_t parity,
                   STOP_BITS_t stopBits);

// Driver queue sizes; a no-op that succeeds where the platform has none.
bool SetQueueSizes(PortHandle handle, uint32_t inputBytes, uint32_t outputBytes);

bool SetPortTimeouts(PortHandle handle, const PortTimeouts& timeouts);

// One synchronous read of up to `size` bytes under the port's time-outs. A time-out is not a
// failure: the call succeeds with what arrived (possibly 0 bytes).
bool ReadPort(PortHandle handle, void* buffer, uint32_t size, uint32_t& bytesRead);

// One synchronous write of the whole buffer under the port's write time-outs. bytesWritten
// says how many bytes went out. True only when all of them did: a write that the time-out
// ends part-way fails with the platform's time-out code (ETIMEDOUT, ERROR_TIMEOUT), so that a
// half-written command never passes for a written one.
bool WritePort(PortHandle handle, const void* data, uint32_t size, uint32_t& bytesWritten);

bool ClosePort(PortHandle handle);

// The calling thread's last error code recorded by a platform call (0: none).
int32_t LastErrorCode();

// Sets the calling thread's last error code, as the system's own calls do (SetLastError).
void SetLastErrorCode(int32_t code);

// The system's message for an error code, as the system gives it. False when the system has
// no message for the code.
bool SystemErrorText(int32_t code, std::string& text);

// The names of the machine's serial ports ("COM3", ...), in the order the system lists them:
// the registry's serial device map on Windows, the serial map on POSIX. No ports: empty.
std::vector<std::string> ListSerialPortNames();

}  // namespace platform
