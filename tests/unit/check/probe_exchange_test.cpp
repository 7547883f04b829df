// The probe exchange on a real line (a pseudo-terminal playing the modem): one read of at most
// 255 bytes, ended by a pause of more than 100 ms, and the line settings of the probe.
#include "check/probe_exchange.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/pty_pair.h"

namespace {

class ProbeLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_pty.IsValid());
        m_record.portHandle = platform::OpenPortExclusive(m_pty.SlavePath());
        ASSERT_NE(m_record.portHandle, platform::INVALID_PORT_HANDLE);
        ASSERT_TRUE(ConfigureProbeLine(m_record, 9600));
    }
    void TearDown() override {
        if (m_record.portHandle != platform::INVALID_PORT_HANDLE) {
            platform::ClosePort(m_record.portHandle);
        }
    }
    CPtyPair m_pty;
    DeviceCheckRecord m_record;
};

TEST_F(ProbeLineTest, LineSettingsFollowTheSpeed) {
    for (const auto& speed : {std::make_pair(9600u, B9600), std::make_pair(115200u, B115200)}) {
        ASSERT_TRUE(ConfigureProbeLine(m_record, speed.first));
        termios settings{};
        ASSERT_EQ(tcgetattr(m_pty.Slave(), &settings), 0);
        EXPECT_EQ(cfgetospeed(&settings), speed.second);
        EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB), 0u);
    }
}

TEST_F(ProbeLineTest, LongReplyIsCutAt255AndTheRestComesNext) {
    std::string reply;
    for (int i = 0; i < 300; ++i) reply.push_back(static_cast<char>('A' + i % 26));
    ASSERT_TRUE(m_pty.Send(reply));
    EXPECT_EQ(ProbeExchange(m_record, "AT\r").text, reply.substr(0, 255));
    EXPECT_EQ(m_pty.Receive(3, 1000), "AT\r");
    EXPECT_EQ(ProbeExchange(m_record, "ATI\r").text, reply.substr(255));
    EXPECT_EQ(m_pty.Receive(4, 1000), "ATI\r");
}

TEST_F(ProbeLineTest, PauseEndsTheReplyAndNulEndsTheText) {
    std::thread modem([this] {
        m_pty.Send("\r\nOK");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        m_pty.Send(std::string("\r\n+CSQ: 1,2\0tail", 16));
    });
    EXPECT_EQ(ProbeExchange(m_record, "AT\r").text, "\r\nOK");
    modem.join();
    EXPECT_EQ(ProbeExchange(m_record, "AT+CSQ\r").text, "\r\n+CSQ: 1,2");
}

TEST_F(ProbeLineTest, ReplyEndsAtItsFinalResultCodeCountingWrittenCommands) {
    CHandleProbeLine line(m_record.portHandle);
    std::thread modem([this] {
        // The reply of a command written without a read, then the awaited one 50 ms later
        // (within the 100 ms allowed between bytes), then more 50 ms after that.
        m_pty.Send("\r\nOK\r\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_pty.Send("\r\n+CSQ: 1,2\r\n\r\nOK\r\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_pty.Send("\r\nLATE\r\n");
    });
    line.Write("ATE0\r");
    EXPECT_EQ(line.Exchange("AT+CSQ\r").text, "\r\nOK\r\n\r\n+CSQ: 1,2\r\n\r\nOK\r\n");
    modem.join();
    EXPECT_EQ(line.Exchange("AT\r").text, "\r\nLATE\r\n");
}

// A modem that ends its lines with a lone CR: its OK ends the reply, and what it sends later
// belongs to the next reply.
TEST_F(ProbeLineTest, LoneCrEndsTheReplyOnceTheLineIsQuiet) {
    CHandleProbeLine line(m_record.portHandle);
    std::thread modem([this] {
        m_pty.Send("\r+CSQ: 1,2\r\rOK\r");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        m_pty.Send("\rLATE\r");
    });
    const AtReply reply = line.Exchange("AT+CSQ\r");
    EXPECT_EQ(reply.text, "\r+CSQ: 1,2\r\rOK\r");
    EXPECT_EQ(reply.verdict.end, REPLY_END_OK);
    modem.join();
    EXPECT_EQ(line.Exchange("AT\r").text, "\rLATE\r");
}

TEST_F(ProbeLineTest, UnsolicitedLinesAreLeftOutOfTheReply) {
    CHandleProbeLine line(m_record.portHandle);
    ASSERT_TRUE(
        m_pty.Send("\r\n+CMTI: \"SM\",9\r\n\r\n^ICCID: 89860012345678901234\r\n\r\nOK\r\n"
                   "\r\n^MODE:5,4\r\n"));
    EXPECT_EQ(line.Exchange("AT^ICCID?\r").text, "\r\n^ICCID: 89860012345678901234\r\n\r\nOK\r\n");
}

TEST_F(ProbeLineTest, SilentLineCostsOneReadWindow) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ProbeExchange(m_record, "AT\r").text, "");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    EXPECT_GE(ms, 500);  // about 755 ms; bounded loosely
    EXPECT_LT(ms, 5000);
}

}  // namespace
