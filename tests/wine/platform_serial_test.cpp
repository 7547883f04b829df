// The Win32 serial layer on COM ports that Wine maps to pseudo-terminals: exclusive open,
// line settings that reach the line, COMMTIMEOUTS time-outs, error codes and texts, and the
// registry's serial device map. The far end of the peer port is pty_peer.py.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/serial_port.h"
#include "platform/win32/windows_api.h"
#include "wine_ports.h"

namespace {

using platform::INVALID_PORT_HANDLE;
using platform::PortHandle;
using platform::PortTimeouts;

// The probe's time-outs: a read of 255 bytes ends 100 ms after the last byte or 755 ms after
// it began.
constexpr PortTimeouts PROBE_TIMEOUTS = {100, 1, 500, 1, 100};
// The drivers' time-outs: a read of 512 bytes ends 10 ms after the last byte or after 562 ms.
constexpr PortTimeouts DRIVER_TIMEOUTS = {10, 1, 50, 1, 50};

class PeerPort : public ::testing::Test {
  protected:
    void SetUp() override {
        m_path = PeerPortPath();
        if (m_path.empty()) GTEST_SKIP() << "no peer port (run through run_wine_tests.py)";
        m_handle = platform::OpenPortExclusive(m_path);
        ASSERT_NE(m_handle, INVALID_PORT_HANDLE) << "error " << platform::LastErrorCode();
        ASSERT_TRUE(platform::SetLineFormat(m_handle, 115200, 8, platform::PARITY_NONE,
                                            platform::STOP_BITS_ONE));
        ASSERT_TRUE(platform::SetPortTimeouts(m_handle, PROBE_TIMEOUTS));
    }
    void TearDown() override {
        if (m_handle != INVALID_PORT_HANDLE) platform::ClosePort(m_handle);
    }

    void Send(const std::string& command) {
        uint32_t written = 0;
        ASSERT_TRUE(platform::WritePort(m_handle, command.data(),
                                        static_cast<uint32_t>(command.size()), written));
        ASSERT_EQ(written, command.size());
    }

    // One read of up to `size` bytes.
    std::string ReadOnce(uint32_t size) {
        std::string buffer(size, '\0');
        uint32_t got = 0;
        EXPECT_TRUE(platform::ReadPort(m_handle, &buffer[0], size, got));
        buffer.resize(got);
        return buffer;
    }

    // Reads until one read comes back empty.
    std::string ReadUntilQuiet(uint32_t chunk) {
        std::string all;
        for (;;) {
            const std::string part = ReadOnce(chunk);
            if (part.empty()) return all;
            all += part;
        }
    }

    std::string Exchange(const std::string& command) {
        Send(command);
        return ReadUntilQuiet(255);
    }

    std::string m_path;
    PortHandle m_handle = INVALID_PORT_HANDLE;
};

TEST(WinSerialOpen, PathWithoutPortFailsWithFileNotFoundAndItsText) {
    platform::SetLastErrorCode(0);
    EXPECT_EQ(platform::OpenPortExclusive("\\\\.\\COM87"), INVALID_PORT_HANDLE);
    EXPECT_EQ(platform::LastErrorCode(), ERROR_FILE_NOT_FOUND);

    std::string text;
    ASSERT_TRUE(platform::SystemErrorText(ERROR_FILE_NOT_FOUND, text));
    EXPECT_FALSE(text.empty());
    // Asking for a text leaves the thread's last error alone.
    EXPECT_EQ(platform::LastErrorCode(), ERROR_FILE_NOT_FOUND);
}

TEST(WinSerialErrors, CodeWithoutSystemTextHasNone) {
    std::string text = "unchanged";
    EXPECT_FALSE(platform::SystemErrorText(0x20001234, text));
    EXPECT_EQ(text, "unchanged");
}

TEST_F(PeerPort, OpenIsExclusiveUntilTheHolderCloses) {
    EXPECT_EQ(platform::LastErrorCode(), 0);
    EXPECT_EQ(platform::OpenPortExclusive(m_path), INVALID_PORT_HANDLE);
    EXPECT_EQ(platform::LastErrorCode(), ERROR_ACCESS_DENIED);
    // Port names are case-blind: the same port under another spelling is refused too.
    std::string lower = m_path;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(platform::OpenPortExclusive(lower), INVALID_PORT_HANDLE);
    EXPECT_EQ(platform::LastErrorCode(), ERROR_ACCESS_DENIED);

    ASSERT_TRUE(platform::ClosePort(m_handle));
    m_handle = platform::OpenPortExclusive(m_path);
    EXPECT_NE(m_handle, INVALID_PORT_HANDLE);
    EXPECT_EQ(platform::LastErrorCode(), 0);
}

TEST_F(PeerPort, LineSettingsReachTheLine) {
    struct Case {
        uint32_t speed;
        uint8_t dataBits;
        platform::PARITY_t parity;
        platform::STOP_BITS_t stopBits;
        const char* seen;
    };
    // A pseudo-terminal keeps 8 data bits and no parity whatever it is told (the kernel's pty
    // driver), so speeds and stop bits are what can be seen at its far end.
    const Case cases[] = {
        {9600, 8, platform::PARITY_NONE, platform::STOP_BITS_ONE, "SPEED 9600 FORMAT 8N1\r\n"},
        {19200, 8, platform::PARITY_NONE, platform::STOP_BITS_TWO, "SPEED 19200 FORMAT 8N2\r\n"},
        {57600, 8, platform::PARITY_NONE, platform::STOP_BITS_ONE, "SPEED 57600 FORMAT 8N1\r\n"},
        {115200, 8, platform::PARITY_NONE, platform::STOP_BITS_ONE, "SPEED 115200 FORMAT 8N1\r\n"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(platform::SetLineFormat(m_handle, c.speed, c.dataBits, c.parity, c.stopBits));
        EXPECT_EQ(platform::LastErrorCode(), 0);
        EXPECT_EQ(Exchange("LINE?\r"), c.seen);
    }
}

TEST_F(PeerPort, LineFormatKeepsTheOtherSettings) {
    HANDLE handle = reinterpret_cast<HANDLE>(m_handle);
    DCB dcb;
    ZeroMemory(&dcb, sizeof(dcb));
    dcb.DCBlength = sizeof(dcb);
    ASSERT_TRUE(GetCommState(handle, &dcb));
    dcb.fOutxCtsFlow = TRUE;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    ASSERT_TRUE(SetCommState(handle, &dcb));

    ASSERT_TRUE(
        platform::SetLineFormat(m_handle, 9600, 8, platform::PARITY_NONE, platform::STOP_BITS_ONE));
    DCB after;
    ZeroMemory(&after, sizeof(after));
    after.DCBlength = sizeof(after);
    ASSERT_TRUE(GetCommState(handle, &after));
    EXPECT_EQ(after.BaudRate, 9600u);
    EXPECT_TRUE(after.fOutxCtsFlow);

    dcb.fOutxCtsFlow = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    EXPECT_TRUE(SetCommState(handle, &dcb));
}

TEST_F(PeerPort, ReadEndsAtAPauseLongerThanTheIntervalTimeout) {
    Send("SPLIT 400\r");
    EXPECT_EQ(ReadOnce(255), "ABC");
    EXPECT_EQ(ReadOnce(255), "DEF");
}

// The read time-outs that wake on data (MAXDWORD, MAXDWORD, constant): a read returns with the
// first bytes that come, long before its constant; the rest comes with the next read.
TEST_F(PeerPort, FirstDataTimeoutsReturnWithTheFirstBytes) {
    ASSERT_TRUE(
        platform::SetPortTimeouts(m_handle, platform::FirstDataTimeouts(5000, DRIVER_TIMEOUTS)));
    Send("SPLIT 400\r");
    EXPECT_EQ(ReadOnce(255), "ABC");
    EXPECT_EQ(ReadOnce(255), "DEF");
}

TEST_F(PeerPort, PendingDataComesWholeAcrossReadsNulBytesIncluded) {
    ASSERT_TRUE(platform::SetPortTimeouts(m_handle, DRIVER_TIMEOUTS));
    Send("SEND 1300\r");
    const std::string data = ReadUntilQuiet(512);
    ASSERT_EQ(data.size(), 1300u);
    for (std::size_t i = 0; i < data.size(); ++i) {
        ASSERT_EQ(static_cast<unsigned char>(data[i]), i % 256) << "at " << i;
    }
}

TEST(WinSerialTimeouts, SilentLineEndsTheReadAtTheTotalTimeout) {
    const std::string path = SilentPortPath();
    if (path.empty()) GTEST_SKIP() << "no silent port (run through run_wine_tests.py)";
    struct Case {
        PortTimeouts timeouts;
        uint32_t size;
        uint64_t totalMs;
    };
    const Case cases[] = {{PROBE_TIMEOUTS, 255, 755},
                          {DRIVER_TIMEOUTS, 512, 562},
                          {platform::FirstDataTimeouts(300, DRIVER_TIMEOUTS), 512, 300}};
    const PortHandle handle = platform::OpenPortExclusive(path);
    ASSERT_NE(handle, INVALID_PORT_HANDLE);
    ASSERT_TRUE(
        platform::SetLineFormat(handle, 9600, 8, platform::PARITY_NONE, platform::STOP_BITS_ONE));
    for (const Case& c : cases) {
        ASSERT_TRUE(platform::SetPortTimeouts(handle, c.timeouts));
        std::vector<char> buffer(c.size);
        uint32_t got = 99;
        const uint64_t start = NowMs();
        EXPECT_TRUE(platform::ReadPort(handle, buffer.data(), c.size, got));
        const uint64_t waited = ElapsedMs(start);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(platform::LastErrorCode(), 0);
        EXPECT_GE(waited + 50, c.totalMs);
        EXPECT_LT(waited, c.totalMs + 3000);
    }
    EXPECT_TRUE(platform::ClosePort(handle));
}

TEST(WinSerialPortList, NamesComeFromTheSerialDeviceMapInRegistryOrder) {
    const std::vector<std::string> expected = ListedPortNames();
    if (expected.empty()) GTEST_SKIP() << "no ports listed (run through run_wine_tests.py)";
    EXPECT_EQ(platform::ListSerialPortNames(), expected);
}

}  // namespace
