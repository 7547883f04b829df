// The POSIX serial port: exclusive open, line settings, COMMTIMEOUTS read and write
// time-outs, last error; each against a pseudo-terminal that plays the modem.
#include "platform/serial_port.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "support/pty_pair.h"

namespace {

using platform::INVALID_PORT_HANDLE;
using platform::PortHandle;
using platform::PortTimeouts;
using Clock = std::chrono::steady_clock;

constexpr uint32_t MAXDWORD = 0xFFFFFFFFu;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// An open port on the slave of a fresh pseudo-terminal, 9600 8N1.
class SerialPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_pty.IsValid());
        m_port = platform::OpenPortExclusive(m_pty.SlavePath());
        ASSERT_NE(m_port, INVALID_PORT_HANDLE) << platform::LastErrorCode();
        ASSERT_TRUE(platform::SetLineFormat(m_port, 9600, 8, platform::PARITY_NONE,
                                            platform::STOP_BITS_ONE));
    }
    void TearDown() override {
        if (m_port != INVALID_PORT_HANDLE) platform::ClosePort(m_port);
    }

    CPtyPair m_pty;
    PortHandle m_port = INVALID_PORT_HANDLE;
};

TEST_F(SerialPortTest, SecondOpenFailsInThisAndAnotherProcessUntilClosed) {
    EXPECT_EQ(platform::OpenPortExclusive(m_pty.SlavePath()), INVALID_PORT_HANDLE);
    EXPECT_EQ(platform::LastErrorCode(), EBUSY);

    // Another process; the tests run as root here, which TIOCEXCL alone would let through.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool opened = platform::OpenPortExclusive(m_pty.SlavePath()) != INVALID_PORT_HANDLE;
        _exit(opened ? 1 : platform::LastErrorCode() == EBUSY ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the other process opened the port";

    ASSERT_TRUE(platform::ClosePort(m_port));
    m_port = platform::OpenPortExclusive(m_pty.SlavePath());
    EXPECT_NE(m_port, INVALID_PORT_HANDLE);
    EXPECT_EQ(platform::LastErrorCode(), 0);
}

TEST_F(SerialPortTest, CloseClearsTheTtyExclusiveFlag) {
    // The flag belongs to the line, which the master keeps alive after our close.
    int exclusive = 0;
    ASSERT_EQ(ioctl(m_pty.Slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    ASSERT_TRUE(platform::ClosePort(m_port));
    m_port = INVALID_PORT_HANDLE;
    ASSERT_EQ(ioctl(m_pty.Slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
}

TEST(SerialPortOpen, FailuresLeaveTheSystemCode) {
    char fileTemplate[] = "/tmp/vlcheck-not-a-tty-XXXXXX";
    const int fileFd = mkstemp(fileTemplate);
    ASSERT_GE(fileFd, 0);
    close(fileFd);
    const struct {
        std::string path;
        int code;
    } cases[] = {
        {"/nonexistent/ttyUSB0", ENOENT},
        {fileTemplate, ENOTTY},
        {"/tmp", EISDIR},
    };
    for (const auto& c : cases) {
        platform::SetLastErrorCode(0);
        EXPECT_EQ(platform::OpenPortExclusive(c.path), INVALID_PORT_HANDLE) << c.path;
        EXPECT_EQ(platform::LastErrorCode(), c.code) << c.path;
    }
    unlink(fileTemplate);
    EXPECT_FALSE(platform::ClosePort(INVALID_PORT_HANDLE));
    EXPECT_EQ(platform::LastErrorCode(), EBADF);
}

TEST(SerialPortLine, FormatIsAppliedAndOtherSettingsKept) {
    const struct {
        uint32_t baud;
        uint8_t dataBits;
        platform::PARITY_t parity;
        platform::STOP_BITS_t stopBits;
        speed_t speed;
        tcflag_t cflags;
    } cases[] = {
        {9600, 8, platform::PARITY_NONE, platform::STOP_BITS_ONE, B9600, CS8},
        {115200, 8, platform::PARITY_NONE, platform::STOP_BITS_ONE, B115200, CS8},
        {19200, 8, platform::PARITY_NONE, platform::STOP_BITS_TWO, B19200, CS8 | CSTOPB},
    };
    for (const auto& c : cases) {
        CPtyPair pty;
        ASSERT_TRUE(pty.IsValid());
        // A line as another program left it: cooked, two stop bits, RTS/CTS, XOFF sending on.
        termios before{};
        ASSERT_EQ(tcgetattr(pty.Slave(), &before), 0);
        before.c_cflag |= CRTSCTS | PARENB | PARODD | CSTOPB;
        before.c_iflag |= IXOFF | IXON | ICRNL;
        before.c_cc[VINTR] = 0x05;
        ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &before), 0);

        const PortHandle port = platform::OpenPortExclusive(pty.SlavePath());
        ASSERT_NE(port, INVALID_PORT_HANDLE);
        ASSERT_TRUE(platform::SetLineFormat(port, c.baud, c.dataBits, c.parity, c.stopBits))
            << platform::LastErrorCode();
        EXPECT_EQ(platform::LastErrorCode(), 0);
        ASSERT_TRUE(platform::ClosePort(port));

        // The master sees the slave's settings, as the modem simulator does.
        termios after{};
        ASSERT_EQ(tcgetattr(pty.Master(), &after), 0);
        EXPECT_EQ(cfgetospeed(&after), c.speed) << c.baud;
        EXPECT_EQ(cfgetispeed(&after), c.speed) << c.baud;
        EXPECT_EQ(after.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), c.cflags) << c.baud;
        EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(after.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
        EXPECT_EQ(after.c_oflag & OPOST, 0u);
        EXPECT_TRUE(after.c_cflag & CREAD);
        EXPECT_TRUE(after.c_cflag & CRTSCTS);
        EXPECT_TRUE(after.c_iflag & IXOFF);
        EXPECT_EQ(after.c_cc[VINTR], 0x05);
    }
}

TEST_F(SerialPortTest, RefusedFormatsAreErrors) {
    EXPECT_FALSE(
        platform::SetLineFormat(m_port, 12345, 8, platform::PARITY_NONE, platform::STOP_BITS_ONE));
    EXPECT_EQ(platform::LastErrorCode(), EINVAL);
    EXPECT_FALSE(
        platform::SetLineFormat(m_port, 9600, 9, platform::PARITY_NONE, platform::STOP_BITS_ONE));
    EXPECT_FALSE(platform::SetLineFormat(m_port, 9600, 8, platform::PARITY_NONE,
                                         platform::STOP_BITS_ONE_HALF));
    EXPECT_TRUE(platform::SetQueueSizes(m_port, 4096, 1024));
    EXPECT_FALSE(platform::SetQueueSizes(INVALID_PORT_HANDLE, 4096, 1024));
}

// One read under given time-outs while the "modem" sends on a schedule.
struct ReadCase {
    const char* name;
    PortTimeouts timeouts;
    uint32_t size;
    std::vector<std::pair<int, std::string>> schedule;  // (pause before, bytes) in order
    uint32_t expectedMin;
    uint32_t expectedMax;
    long long minMs;
    long long maxMs;
};

TEST_F(SerialPortTest, ReadEndsByCountIntervalOrTotalTimeout) {
    std::vector<std::pair<int, std::string>> trickle(100, {40, "x"});  // 4 s of one byte / 40 ms
    const ReadCase cases[] = {
        // Silence costs the whole total time-out: constant + size * multiplier.
        {"silent", {0, 1, 50, 0, 0}, 100, {}, 0, 0, 150, 2000},
        // The interval timer starts with the first byte, not with the read.
        {"silent-interval", {30, 0, 300, 0, 0}, 100, {}, 0, 0, 300, 2000},
        // A pause longer than the interval ends the read long before the total.
        {"interval", {50, 0, 5000, 0, 0}, 100, {{0, "ab"}}, 2, 2, 50, 2500},
        // Pauses shorter than the interval keep the read going.
        {"gaps",
         {400, 0, 10000, 0, 0},
         100,
         {{0, "a"}, {10, "b"}, {10, "c"}, {10, "d"}},
         4,
         4,
         400,
         5000},
        // The total time-out ends a read while bytes keep coming.
        {"total", {500, 0, 300, 0, 0}, 1000, trickle, 1, 99, 300, 2500},
        // Enough bytes end it at once, whatever the time-outs.
        {"count", {0, 0, 0, 0, 0}, 4, {{0, "0123456789"}}, 4, 4, 0, 2000},
        // MAXDWORD / 0 / 0: what has arrived, at once.
        {"immediate", {MAXDWORD, 0, 0, 0, 0}, 100, {}, 0, 0, 0, 1000},
        // MAXDWORD / MAXDWORD / constant: waits up to constant for the first bytes only.
        {"first-data-silent", {MAXDWORD, MAXDWORD, 200, 0, 0}, 100, {}, 0, 0, 200, 2000},
        {"first-data",
         {MAXDWORD, MAXDWORD, 5000, 0, 0},
         100,
         {{50, "ok"}, {1500, "late"}},
         2,
         2,
         0,
         1000},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        tcflush(m_pty.Slave(), TCIFLUSH);
        ASSERT_TRUE(platform::SetPortTimeouts(m_port, c.timeouts));
        std::atomic<bool> stop{false};
        std::thread modem([&] {
            for (const auto& step : c.schedule) {
                const auto due = Clock::now() + std::chrono::milliseconds(step.first);
                while (!stop && Clock::now() < due) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                if (stop) return;
                m_pty.Send(step.second);
            }
        });
        std::vector<char> buffer(c.size);
        uint32_t received = 12345;
        const auto start = Clock::now();
        const bool ok = platform::ReadPort(m_port, buffer.data(), c.size, received);
        const long long elapsed = MsSince(start);
        stop = true;
        modem.join();
        EXPECT_TRUE(ok);
        EXPECT_EQ(platform::LastErrorCode(), 0);
        EXPECT_GE(received, c.expectedMin);
        EXPECT_LE(received, c.expectedMax);
        EXPECT_GE(elapsed, c.minMs);
        EXPECT_LT(elapsed, c.maxMs);
    }
}

TEST_F(SerialPortTest, ReadLeavesTheRestForTheNextRead) {
    ASSERT_TRUE(platform::SetPortTimeouts(m_port, {10, 1, 50, 1, 50}));
    const std::string sent("AT\0\r\nOK\r\n", 9);
    ASSERT_TRUE(m_pty.Send(sent));
    char buffer[16] = {};
    uint32_t first = 0;
    uint32_t second = 0;
    ASSERT_TRUE(platform::ReadPort(m_port, buffer, 4, first));
    ASSERT_TRUE(platform::ReadPort(m_port, buffer + first, 12, second));
    EXPECT_EQ(first, 4u);
    EXPECT_EQ(std::string(buffer, first + second), sent);
}

TEST_F(SerialPortTest, WriteSendsTheWholeBuffer) {
    ASSERT_TRUE(platform::SetPortTimeouts(m_port, {10, 1, 50, 1, 50}));
    std::string payload("AT+CMGS=23\r", 11);
    for (int i = 0; i < 3000; ++i) payload.push_back(static_cast<char>(i % 256));  // NULs too
    uint32_t written = 0;
    ASSERT_TRUE(platform::WritePort(m_port, payload.data(), payload.size(), written));
    EXPECT_EQ(written, payload.size());
    EXPECT_EQ(m_pty.Receive(payload.size(), 5000), payload);
}

TEST_F(SerialPortTest, WriteToAStalledLineEndsAtTheWriteTimeout) {
    // The modem never reads: the driver's buffer fills and the rest would wait for ever.
    ASSERT_TRUE(platform::SetPortTimeouts(m_port, {10, 1, 50, 0, 200}));
    const std::string payload(1 << 20, 'A');
    uint32_t written = 0;
    const auto start = Clock::now();
    // Part of it went out; that is no written command.
    EXPECT_FALSE(platform::WritePort(m_port, payload.data(), payload.size(), written));
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, payload.size());
    EXPECT_EQ(platform::LastErrorCode(), ETIMEDOUT);
    EXPECT_GE(MsSince(start), 200);
    EXPECT_LT(MsSince(start), 3000);
}

TEST_F(SerialPortTest, HungUpLineFailsPromptly) {
    ASSERT_TRUE(platform::SetPortTimeouts(m_port, {10, 1, 50, 1, 50}));
    m_pty.CloseMaster();
    char buffer[512];
    uint32_t received = 99;
    const auto start = Clock::now();
    EXPECT_FALSE(platform::ReadPort(m_port, buffer, sizeof(buffer), received));
    EXPECT_EQ(received, 0u);
    EXPECT_NE(platform::LastErrorCode(), 0);
    uint32_t written = 99;
    EXPECT_FALSE(platform::WritePort(m_port, "AT\r", 3, written));
    EXPECT_NE(platform::LastErrorCode(), 0);
    EXPECT_LT(MsSince(start), 2000);
}

TEST(SerialPortErrors, SystemTextAndThreadLastError) {
    std::string text;
    EXPECT_TRUE(platform::SystemErrorText(ENOENT, text));
    EXPECT_FALSE(text.empty());
    for (const int unknown : {123456, -1, 4000}) {
        std::string none = "unchanged";
        EXPECT_FALSE(platform::SystemErrorText(unknown, none)) << unknown;
        EXPECT_EQ(none, "unchanged");
    }

    // Each thread has its own last error.
    platform::SetLastErrorCode(EBUSY);
    int32_t seenByOther = -1;
    std::thread other([&] {
        seenByOther = platform::LastErrorCode();
        platform::SetLastErrorCode(ENOENT);
    });
    other.join();
    EXPECT_EQ(seenByOther, 0);
    EXPECT_EQ(platform::LastErrorCode(), EBUSY);
}

}  // namespace
