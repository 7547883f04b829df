// CComPortBase against a pseudo-terminal that plays the modem.
#include "serial/com_port_base.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/serial_port.h"
#include "support/pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(ComPortBase, MissingPortLeavesTheObjectClosedWithTheSystemError) {
    char mapDir[] = "/tmp/vlcheck-empty-map-XXXXXX";
    ASSERT_NE(mkdtemp(mapDir), nullptr);
    setenv("VLCHECK_SERIAL_MAP", mapDir, 1);
    for (const char* path : {"\\\\.\\COM77", "/nonexistent/ttyUSB0"}) {
        CComPortBase port(path, 9600);
        EXPECT_FALSE(port.IsOpen()) << path;
        EXPECT_TRUE(port.HasError()) << path;
        EXPECT_EQ(port.GetErrorCode(), ENOENT) << path;

        // A read on a closed port returns at once and touches neither the data nor the error.
        std::string data("kept");
        const auto start = Clock::now();
        EXPECT_TRUE(port.Read(data));
        EXPECT_LT(MsSince(start), 100);
        EXPECT_EQ(data, "kept");
        EXPECT_TRUE(port.HasError());
        EXPECT_EQ(port.GetErrorCode(), ENOENT);

        // Open tries again and fails the same way.
        EXPECT_FALSE(port.Open());
        EXPECT_EQ(port.GetErrorCode(), ENOENT);
    }
    unsetenv("VLCHECK_SERIAL_MAP");
    rmdir(mapDir);
}

class ComPortBaseTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_pty.IsValid()); }
    CPtyPair m_pty;
};

TEST_F(ComPortBaseTest, OpensAtTheGivenSpeedAsEightNoneOne) {
    CComPortBase port(m_pty.SlavePath(), 115200);
    ASSERT_TRUE(port.IsOpen()) << port.GetErrorCode();
    EXPECT_FALSE(port.HasError());
    EXPECT_EQ(port.GetErrorCode(), 0);
    termios line{};
    ASSERT_EQ(tcgetattr(m_pty.Master(), &line), 0);
    EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B115200));
    EXPECT_EQ(line.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO), 0u);
}

TEST_F(ComPortBaseTest, RefusedLineSettingsCloseThePort) {
    // A speed the line does not have: the open succeeds, the settings do not.
    CComPortBase port(m_pty.SlavePath(), 12345);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.GetErrorCode(), EINVAL);
    // The port was closed again: someone else can have it.
    CComPortBase other(m_pty.SlavePath(), 9600);
    EXPECT_TRUE(other.IsOpen()) << other.GetErrorCode();
}

TEST_F(ComPortBaseTest, SilentLineReadReturnsAfterOneReadWindow) {
    CComPortBase port(m_pty.SlavePath(), 9600);
    ASSERT_TRUE(port.IsOpen());
    std::string data("before");
    const auto start = Clock::now();
    EXPECT_TRUE(port.Read(data));
    const long long elapsed = MsSince(start);
    EXPECT_EQ(data, "before");
    EXPECT_FALSE(port.HasError());
    EXPECT_EQ(port.GetErrorCode(), 0);  // recorded after every read
    // 50 + 512 * 1 ms; the upper bound only says it is one window, not several.
    EXPECT_GE(elapsed, 560);
    EXPECT_LT(elapsed, 3000);
}

TEST_F(ComPortBaseTest, PendingDataIsAppendedWholeAcrossReads) {
    CComPortBase port(m_pty.SlavePath(), 9600);
    ASSERT_TRUE(port.IsOpen());
    std::string first;
    for (int i = 0; i < 1500; ++i) first.push_back(static_cast<char>(i % 256));  // NULs too
    ASSERT_TRUE(m_pty.Send(first));
    std::string data("AT\r");
    EXPECT_TRUE(port.Read(data));
    EXPECT_EQ(data, "AT\r" + first);

    const std::string second("\r\nOK\r\n\0", 7);
    ASSERT_TRUE(m_pty.Send(second));
    EXPECT_TRUE(port.Read(data));
    EXPECT_EQ(data, "AT\r" + first + second);
}

// ReadReply wakes whenever bytes arrive and ends with the reply: what the modem sends a while
// after it is left for the next read.
TEST_F(ComPortBaseTest, ReadReplyEndsWithTheReplyAndLeavesTheRest) {
    CComPortBase port(m_pty.SlavePath(), 9600);
    ASSERT_TRUE(port.IsOpen());
    const ReplyStateRule rule = StateRuleFor(ExpectReplyTo("AT+CSQ\r"));
    struct Case {
        const char* name;
        std::string first;
        std::string second;
        std::string late;
    };
    const Case cases[] = {
        {"CR LF", "\r\n+CSQ: 23,99\r\n", "\r\nOK\r\n", "\r\nRING\r\n"},
        // A lone CR ends the OK; a CR that a LF may follow ends it once the line is quiet.
        {"lone CR", "\r+CSQ: 23,99\r", "\rOK\r", "\rRING\r"},
        {"LF to come", "\r\n+CSQ: 23,99\r\n", "\r\nOK\r", "\n\r\nRING\r\n"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(m_pty.Send(c.first));
        std::thread modem([this, &c] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            m_pty.Send(c.second);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            m_pty.Send(c.late);
        });
        std::string data;
        EXPECT_EQ(port.ReadReply(data, rule, platform::MonotonicMs() + 5000), WAIT_COMPLETE)
            << c.name;
        modem.join();
        EXPECT_EQ(data, c.first + c.second) << c.name;
        EXPECT_FALSE(port.HasError());
        std::string rest;
        port.ReadReply(rest, rule, platform::MonotonicMs() + 200);
        EXPECT_EQ(rest, c.late) << c.name;
    }
    // The port's own read time-outs hold again: an empty read still ends a Read.
    std::string data;
    const auto start = Clock::now();
    EXPECT_TRUE(port.Read(data));
    EXPECT_GE(MsSince(start), 500);
}

TEST_F(ComPortBaseTest, ReadReplyGivesUpAtItsDeadlineOrAFailedRead) {
    CComPortBase port(m_pty.SlavePath(), 9600);
    ASSERT_TRUE(port.IsOpen());
    const ReplyStateRule rule = StateRuleFor(ExpectReplyTo("AT\r"));
    std::string data;
    const auto start = Clock::now();
    EXPECT_EQ(port.ReadReply(data, rule, platform::MonotonicMs() + 150), WAIT_TIMED_OUT);
    EXPECT_GE(MsSince(start), 150);
    EXPECT_LT(MsSince(start), 3000);
    EXPECT_FALSE(port.HasError());

    m_pty.CloseMaster();  // the line drops
    EXPECT_EQ(port.ReadReply(data, rule, platform::MonotonicMs() + 60000), WAIT_FAILED);
    EXPECT_LT(MsSince(start), 30000);  // at once, not at the deadline
    EXPECT_EQ(port.GetErrorCode(), EIO);
}

TEST_F(ComPortBaseTest, WriteSendsTheWholeStringAndRefusesAnEmptyOne) {
    CComPortBase port(m_pty.SlavePath(), 9600);
    ASSERT_TRUE(port.IsOpen());
    const std::string command("AT+CMGS=19\r\0\x1A", 13);
    EXPECT_TRUE(port.Write(command));
    EXPECT_EQ(m_pty.Receive(command.size(), 2000), command);

    platform::SetLastErrorCode(EIO);
    EXPECT_FALSE(port.Write(""));
    EXPECT_FALSE(port.HasError());
    EXPECT_EQ(port.GetErrorCode(), 0);
    EXPECT_EQ(m_pty.Receive(1, 50), "");
}

TEST_F(ComPortBaseTest, OpenOnAnOpenPortOnlyClearsTheCode) {
    CComPortBase port(m_pty.SlavePath(), 9600);
    ASSERT_TRUE(port.IsOpen());
    m_pty.CloseMaster();  // the line drops: the next read fails
    std::string data;
    EXPECT_TRUE(port.Read(data));
    EXPECT_EQ(data, "");
    ASSERT_TRUE(port.HasError());
    EXPECT_EQ(port.GetErrorCode(), EIO);

    EXPECT_TRUE(port.Open());
    EXPECT_TRUE(port.IsOpen());
    EXPECT_FALSE(port.HasError());
    EXPECT_EQ(port.GetErrorCode(), 0);
}

TEST_F(ComPortBaseTest, PortHeldElsewhereCannotBeOpened) {
    {
        CComPortBase holder(m_pty.SlavePath(), 9600);
        ASSERT_TRUE(holder.IsOpen());
        CComPortBase second(m_pty.SlavePath(), 9600);
        EXPECT_FALSE(second.IsOpen());
        EXPECT_TRUE(second.HasError());
        EXPECT_EQ(second.GetErrorCode(), EBUSY);
    }

    // Held by another process until the test lets it go.
    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(toChild[1]);
        CComPortBase holder(m_pty.SlavePath(), 9600);
        const char opened = holder.IsOpen() ? 'y' : 'n';
        char release = 0;
        if (write(fromChild[1], &opened, 1) == 1) (void)!read(toChild[0], &release, 1);
        _exit(0);
    }
    char opened = 0;
    ASSERT_EQ(read(fromChild[0], &opened, 1), 1);
    ASSERT_EQ(opened, 'y');
    // The other process is a VLCheck of sorts: with no wait allowed, the port is busy at once.
    setenv("VLCHECK_PORT_WAIT", "0", 1);
    CComPortBase port(m_pty.SlavePath(), 9600);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.GetErrorCode(), EBUSY);

    // With a wait, Open takes the port as soon as the other process lets it go.
    setenv("VLCHECK_PORT_WAIT", "20", 1);
    std::thread releaser([&toChild] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        close(toChild[1]);
    });
    EXPECT_TRUE(port.Open());
    EXPECT_FALSE(port.HasError());
    releaser.join();
    unsetenv("VLCHECK_PORT_WAIT");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(toChild[0]);
    close(fromChild[0]);
    close(fromChild[1]);
}

TEST(ComPortBaseErrors, WriteOnAClosedPortRecordsTheThreadsLastError) {
    CComPortBase port("/nonexistent/ttyS0", 9600);
    ASSERT_FALSE(port.IsOpen());
    // A write on a closed port records the thread's last error, whatever it is.
    platform::SetLastErrorCode(123456);
    EXPECT_FALSE(port.Write("AT\r"));
    EXPECT_TRUE(port.HasError());
    EXPECT_EQ(port.GetErrorCode(), 123456);
}

}  // namespace
