// Serial ports on POSIX: termios for the line, flock and TIOCEXCL for exclusive use, the
// VLCheck mark and the UUCP lock file for the other programs (port_claim.h), and the
// COMMTIMEOUTS read and write time-outs rebuilt on poll() over a non-blocking descriptor.
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/port_open_once.h"
#include "platform/port_trace.h"
#include "platform/posix/port_claim.h"
#include "platform/posix/serial_map.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

thread_local int32_t gLastErrorCode = 0;

// The time-outs of every open port, by descriptor. termios has no room for them, and the
// probe threads set and use them on their own ports at the same time.
std::mutex gTimeoutsMutex;
std::unordered_map<int, PortTimeouts> gPortTimeouts;

// The claim (mark and lock file) of every open port, by descriptor, let go after its close.
std::mutex gClaimsMutex;
std::unordered_map<int, std::unique_ptr<posix::CPortClaim>> gPortClaims;

bool Fail(int code) {
    gLastErrorCode = code;
    return false;
}

PortHandle FailOpen(int code) {
    gLastErrorCode = code;
    return INVALID_PORT_HANDLE;
}

bool Succeed() {
    gLastErrorCode = 0;
    return true;
}

bool DescriptorOf(PortHandle handle, int& fd) {
    if (handle < 0 || handle > INT_MAX) return false;
    fd = static_cast<int>(handle);
    return true;
}

PortTimeouts TimeoutsOf(int fd) {
    std::lock_guard<std::mutex> lock(gTimeoutsMutex);
    const auto found = gPortTimeouts.find(fd);
    // A port whose time-outs were never set waits without limit, as all-zero COMMTIMEOUTS do.
    return found != gPortTimeouts.end() ? found->second : PortTimeouts{};
}

Clock::time_point AfterMs(Clock::time_point start, uint64_t milliseconds) {
    return start + std::chrono::milliseconds(milliseconds);
}

// Milliseconds from now until `deadline`, rounded up so that poll() never wakes before it;
// 0 once it has passed.
int MsUntil(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX));
}

bool SpeedConstant(uint32_t baudRate, speed_t& speed) {
    static const struct {
        uint32_t rate;
        speed_t constant;
    } SPEEDS[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},
#ifdef B460800
        {460800, B460800},   {500000, B500000},   {576000, B576000},   {921600, B921600},
        {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
#endif
    };
    for (const auto& entry : SPEEDS) {
        if (entry.rate == baudRate) {
            speed = entry.constant;
            return true;
        }
    }
    return false;
}

}  // namespace

PortHandle OpenPortOnce(const std::string& devicePath, bool& heldByVlcheck) {
    heldByVlcheck = false;
    std::string openPath;
    if (!posix::ResolveDevicePath(devicePath, openPath)) return FailOpen(errno);

    // The claim comes before the device is touched: a port that another program has locked
    // is never opened, so it never sees a byte or a speed change from us.
    auto claim = std::make_unique<posix::CPortClaim>();
    switch (claim->Take(openPath)) {
        case posix::CLAIM_HELD_BY_VLCHECK:
            heldByVlcheck = true;
            return FailOpen(EBUSY);
        case posix::CLAIM_HELD_ELSEWHERE:
            return FailOpen(EBUSY);
        case posix::CLAIM_FAILED:
            return FailOpen(errno);
        case posix::CLAIM_TAKEN:
        case posix::CLAIM_NOT_NEEDED:
            break;
    }

    // O_NONBLOCK: the open does not wait for carrier, and reads and writes wait only in poll(),
    // where the time-outs are kept. O_NOCTTY: a modem must never become our controlling tty.
    const int fd = open(openPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return FailOpen(errno);

    // Exclusive use takes two locks, because each one alone leaves a gap:
    // - flock() binds every program that takes it, root included, and a second open within
    //   this process too (it belongs to the open file, not to the process); but it is advisory,
    //   and programs that never ask for it are not kept out.
    // - TIOCEXCL makes the tty refuse every further open() with EBUSY, whatever the program;
    //   but root passes through it.
    // The lock is taken first, so that a port held by someone else is left untouched: its
    // TIOCEXCL belongs to the holder.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // A lock held elsewhere reads EWOULDBLOCK, "Resource temporarily unavailable"; what
        // the user must be told is that the port is busy, as TIOCEXCL would have said.
        const int error = (errno == EWOULDBLOCK) ? EBUSY : errno;
        close(fd);
        return FailOpen(error);
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        const int error = errno;  // ENOTTY: the path is no terminal line
        close(fd);
        return FailOpen(error);
    }
    // A port opened on Windows starts with empty queues. A terminal line keeps what arrived
    // while nobody read it (the answer to a command its last user wrote and never read), and
    // that must not pass for the answer to our first command.
    tcflush(fd, TCIFLUSH);
    {
        std::lock_guard<std::mutex> lock(gTimeoutsMutex);
        gPortTimeouts.erase(fd);
    }
    {
        std::lock_guard<std::mutex> lock(gClaimsMutex);
        gPortClaims[fd] = std::move(claim);
    }
    TracePortOpened(fd, devicePath);
    Succeed();
    return fd;
}

bool IsPortBusyError(int32_t code) {
    return code == EBUSY;
}

bool SetLineFormat(PortHandle handle, uint32_t baudRate, uint8_t dataBits, PARITY_t parity,
                   STOP_BITS_t stopBits) {
    int fd = -1;
    if (!DescriptorOf(handle, fd)) return Fail(EBADF);
    speed_t speed = B0;
    if (!SpeedConstant(baudRate, speed) || dataBits < 5 || dataBits > 8 ||
        stopBits == STOP_BITS_ONE_HALF) {
        return Fail(EINVAL);
    }
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return Fail(errno);

    // Raw mode: the line discipline passes every byte through untouched (no echo, no line
    // editing, no signals, no CR/LF mapping, no XON/XOFF taken out of the data). Flow control
    // by RTS/CTS, the modem lines and the special characters stay as the port had them.
    settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    settings.c_oflag &= ~OPOST;
    settings.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;

    static const tcflag_t SIZES[] = {CS5, CS6, CS7, CS8};
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    settings.c_cflag |= CREAD | SIZES[dataBits - 5];
    if (parity != PARITY_NONE) settings.c_cflag |= PARENB;
    if (parity == PARITY_ODD) settings.c_cflag |= PARODD;
    if (stopBits == STOP_BITS_TWO) settings.c_cflag |= CSTOPB;
    if (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0) {
        return Fail(errno);
    }
    if (tcsetattr(fd, TCSANOW, &settings) != 0) return Fail(errno);

    // tcsetattr() succeeds when any of the changes took; a driver that refused the speed or
    // the character size shows it only on reading the settings back.
    termios applied{};
    if (tcgetattr(fd, &applied) != 0) return Fail(errno);
    if (cfgetospeed(&applied) != speed || (applied.c_cflag & CSIZE) != SIZES[dataBits - 5] ||
        (applied.c_cflag & (PARENB | PARODD | CSTOPB)) !=
            (settings.c_cflag & (PARENB | PARODD | CSTOPB))) {
        return Fail(EINVAL);
    }
    return Succeed();
}

bool SetQueueSizes(PortHandle handle, uint32_t /*inputBytes*/, uint32_t /*outputBytes*/) {
    // The tty layer keeps buffers of its own size; there is nothing to set.
    int fd = -1;
    if (!DescriptorOf(handle, fd) || fcntl(fd, F_GETFD) < 0) return Fail(EBADF);
    return Succeed();
}

bool SetPortTimeouts(PortHandle handle, const PortTimeouts& timeouts) {
    int fd = -1;
    if (!DescriptorOf(handle, fd) || fcntl(fd, F_GETFD) < 0) return Fail(EBADF);
    std::lock_guard<std::mutex> lock(gTimeoutsMutex);
    gPortTimeouts[fd] = timeouts;
    return Succeed();
}

// ReadFile under COMMTIMEOUTS. termios' VTIME counts in tenths of a second from the last
// byte only, so the read waits in poll() for the nearer of two deadlines: the total one
// (constant + size * multiplier after the start) and, once a byte has come, the interval one
// (interval after the latest byte).
bool ReadPort(PortHandle handle, void* buffer, uint32_t size, uint32_t& bytesRead) {
    bytesRead = 0;
    int fd = -1;
    if (!DescriptorOf(handle, fd)) return Fail(EBADF);
    if (buffer == nullptr && size != 0) return Fail(EINVAL);
    const PortTimeouts timeouts = TimeoutsOf(fd);
    const auto start = Clock::now();
    unsigned char* out = static_cast<unsigned char*>(buffer);

    // The two special settings of COMMTIMEOUTS: MAXDWORD / 0 / 0 returns at once with what has
    // arrived; MAXDWORD / MAXDWORD / constant waits up to constant for the first byte and
    // returns with whatever is there as soon as something is.
    const bool intervalMax = timeouts.readIntervalMs == TIMEOUT_MAXDWORD;
    const bool returnAtOnce =
        intervalMax && timeouts.readTotalMultiplierMs == 0 && timeouts.readTotalConstantMs == 0;
    const bool returnAtFirstData =
        intervalMax && timeouts.readTotalMultiplierMs == TIMEOUT_MAXDWORD &&
        timeouts.readTotalConstantMs != 0 && timeouts.readTotalConstantMs != TIMEOUT_MAXDWORD;
    const bool hasInterval = timeouts.readIntervalMs != 0 && !intervalMax;
    bool hasTotal = true;
    Clock::time_point totalDeadline = start;
    if (returnAtFirstData) {
        totalDeadline = AfterMs(start, timeouts.readTotalConstantMs);
    } else if (!returnAtOnce) {
        hasTotal = timeouts.readTotalConstantMs != 0 || timeouts.readTotalMultiplierMs != 0;
        totalDeadline = AfterMs(
            start, timeouts.readTotalConstantMs + uint64_t{size} * timeouts.readTotalMultiplierMs);
    }

    uint32_t received = 0;
    Clock::time_point lastByte = start;
    int failure = 0;
    while (received < size) {
        const ssize_t count = read(fd, out + received, size - received);
        if (count > 0) {
            received += static_cast<uint32_t>(count);
            lastByte = Clock::now();
            if (returnAtFirstData) break;
            continue;
        }
        if (count == 0) {
            failure = EIO;  // end of file: the line was hung up
            break;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            failure = errno;
            break;
        }
        // Nothing waiting: sleep in poll() until a byte comes or the nearer deadline passes.
        int waitMs = -1;
        if (hasTotal) waitMs = MsUntil(totalDeadline);
        if (hasInterval && received > 0) {
            const int intervalMs = MsUntil(AfterMs(lastByte, timeouts.readIntervalMs));
            waitMs = (waitMs < 0) ? intervalMs : std::min(waitMs, intervalMs);
        }
        if (waitMs == 0) break;
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, waitMs) < 0 && errno != EINTR) {
            failure = errno;
            break;
        }
    }
    bytesRead = received;
    TracePortBytes(handle, TRACE_READ, buffer, received);
    // Bytes that came before a failure are delivered; the failure shows on the next read.
    if (failure != 0 && received == 0) return Fail(failure);
    return Succeed();
}

// WriteFile under COMMTIMEOUTS: the whole buffer goes to the driver unless the total write
// time-out (constant + size * multiplier) passes first. The count written so far is reported
// either way; a write the time-out ended part-way fails with ETIMEDOUT.
bool WritePort(PortHandle handle, const void* data, uint32_t size, uint32_t& bytesWritten) {
    bytesWritten = 0;
    int fd = -1;
    if (!DescriptorOf(handle, fd)) return Fail(EBADF);
    if (data == nullptr && size != 0) return Fail(EINVAL);
    const PortTimeouts timeouts = TimeoutsOf(fd);
    const bool hasTotal =
        timeouts.writeTotalConstantMs != 0 || timeouts.writeTotalMultiplierMs != 0;
    const auto deadline =
        AfterMs(Clock::now(),
                timeouts.writeTotalConstantMs + uint64_t{size} * timeouts.writeTotalMultiplierMs);
    const unsigned char* in = static_cast<const unsigned char*>(data);
    int failure = 0;
    while (bytesWritten < size) {
        const ssize_t count = write(fd, in + bytesWritten, size - bytesWritten);
        if (count > 0) {
            bytesWritten += static_cast<uint32_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            failure = errno;
            break;
        }
        // The driver's buffer is full: wait until it takes more or the time-out passes.
        const int waitMs = hasTotal ? MsUntil(deadline) : -1;
        if (waitMs == 0) {
            failure = ETIMEDOUT;
            break;
        }
        pollfd ready{fd, POLLOUT, 0};
        if (poll(&ready, 1, waitMs) < 0 && errno != EINTR) {
            failure = errno;
            break;
        }
    }
    TracePortBytes(handle, TRACE_WRITE, data, bytesWritten);
    if (failure != 0) return Fail(failure);
    return Succeed();
}

bool ClosePort(PortHandle handle) {
    int fd = -1;
    if (!DescriptorOf(handle, fd)) return Fail(EBADF);
    {
        std::lock_guard<std::mutex> lock(gTimeoutsMutex);
        gPortTimeouts.erase(fd);
    }
    // TIOCEXCL belongs to the tty, not to our descriptor: it outlives this close whenever
    // another descriptor keeps the line open (the master of a pseudo-terminal always does), and
    // would then refuse every later open by anyone but root. Clear it first. The flock goes
    // with the descriptor.
    ioctl(fd, TIOCNXCL);
    TracePortClosed(handle);
    const bool closed = close(fd) == 0 || errno == EINTR;
    const int error = errno;
    // The mark and the lock file go only after the close: a VLCheck that waits for them then
    // finds the device free.
    std::unique_ptr<posix::CPortClaim> claim;
    {
        std::lock_guard<std::mutex> lock(gClaimsMutex);
        const auto found = gPortClaims.find(fd);
        if (found != gPortClaims.end()) {
            claim = std::move(found->second);
            gPortClaims.erase(found);
        }
    }
    claim.reset();
    return closed ? Succeed() : Fail(error);
}

int32_t LastErrorCode() {
    return gLastErrorCode;
}

void SetLastErrorCode(int32_t code) {
    gLastErrorCode = code;
}

namespace {

// strerror_r comes in two flavours: GNU returns the text, XSI fills the buffer.
[[maybe_unused]] const char* ErrorTextOf(const char* result, const char* /*buffer*/) {
    return result;
}
[[maybe_unused]] const char* ErrorTextOf(int result, const char* buffer) {
    return result == 0 ? buffer : nullptr;
}

}  // namespace

bool SystemErrorText(int32_t code, std::string& text) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    // glibc names every code it knows; for the others strerror makes up "Unknown error N".
    if (code != 0 && strerrorname_np(code) == nullptr) return false;
#endif
    char buffer[256] = {};
    const char* message = ErrorTextOf(strerror_r(code, buffer, sizeof(buffer)), buffer);
    if (message == nullptr || message[0] == '\0' ||
        std::strncmp(message, "Unknown error", 13) == 0) {
        return false;
    }
    text = message;  // in the user's language once the program has set its locale
    return true;
}

}  // namespace platform
