// CComPortBase on COM ports that Wine maps to pseudo-terminals: the port the drivers use, with
// the system's own error codes and texts. The far end of the peer port is pty_peer.py.
#include "serial/com_port_base.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/serial_port.h"
#include "platform/win32/windows_api.h"
#include "wine_ports.h"

namespace {

std::string Pattern(std::size_t size) {
    std::string data;
    for (std::size_t i = 0; i < size; ++i) data += static_cast<char>(i % 256);
    return data;
}

TEST(WinComPortBase, PathWithoutPortLeavesItClosedWithTheSystemText) {
    CComPortBase port("\\\\.\\COM87", 9600);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(port.HasError());
    EXPECT_EQ(port.GetErrorCode(), ERROR_FILE_NOT_FOUND);

    std::string data = "kept";
    EXPECT_TRUE(port.Read(data));
    EXPECT_EQ(data, "kept");
    EXPECT_EQ(port.GetErrorCode(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(port.Write(""));
    EXPECT_FALSE(port.Write("AT\r"));
    EXPECT_FALSE(port.Open());
    EXPECT_TRUE(port.HasError());
}

class PeerComPort : public ::testing::Test {
  protected:
    void SetUp() override {
        m_path = PeerPortPath();
        if (m_path.empty()) GTEST_SKIP() << "no peer port (run through run_wine_tests.py)";
    }
    std::string m_path;
};

TEST_F(PeerComPort, SecondObjectIsRefusedUntilTheFirstIsGone) {
    auto first = std::make_unique<CComPortBase>(m_path, 115200);
    ASSERT_TRUE(first->IsOpen()) << first->GetErrorCode();
    EXPECT_FALSE(first->HasError());

    CComPortBase second(m_path, 115200);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_TRUE(second.HasError());
    EXPECT_EQ(second.GetErrorCode(), ERROR_ACCESS_DENIED);

    first.reset();
    EXPECT_TRUE(second.Open());
    EXPECT_FALSE(second.HasError());
    EXPECT_TRUE(second.Open());
}

TEST_F(PeerComPort, OpensAtItsSpeedEightNoneOne) {
    for (uint32_t speed : {9600u, 115200u}) {
        CComPortBase port(m_path, speed);
        ASSERT_TRUE(port.IsOpen()) << port.GetErrorCode();
        ASSERT_TRUE(port.Write("LINE?\r"));
        std::string reply;
        EXPECT_TRUE(port.Read(reply));
        EXPECT_EQ(reply, "SPEED " + std::to_string(speed) + " FORMAT 8N1\r\n");
        EXPECT_FALSE(port.HasError());
    }
}

TEST_F(PeerComPort, ReadAppendsEverythingPendingNulBytesIncluded) {
    CComPortBase port(m_path, 115200);
    ASSERT_TRUE(port.IsOpen()) << port.GetErrorCode();
    ASSERT_TRUE(port.Write("SEND 1300\r"));
    std::string data = "front";
    EXPECT_TRUE(port.Read(data));
    EXPECT_EQ(data, "front" + Pattern(1300));

    ASSERT_TRUE(port.Write("SEND 5\r"));
    EXPECT_TRUE(port.Read(data));
    EXPECT_EQ(data, "front" + Pattern(1300) + Pattern(5));
}

// ReadReply wakes on each arrival and ends once the rule has its reply: "ABC", a pause, "DEF".
TEST_F(PeerComPort, ReadReplyEndsWithTheReplyAcrossAPause) {
    CComPortBase port(m_path, 115200);
    ASSERT_TRUE(port.IsOpen()) << port.GetErrorCode();
    ASSERT_TRUE(port.Write("SPLIT 300\r"));
    const ReplyStateRule whole = [](const std::string& text) {
        return text == "ABCDEF" ? REPLY_COMPLETE : REPLY_INCOMPLETE;
    };
    std::string reply;
    const uint64_t start = NowMs();
    EXPECT_EQ(port.ReadReply(reply, whole, start + 10000), WAIT_COMPLETE);
    EXPECT_EQ(reply, "ABCDEF");
    EXPECT_LT(ElapsedMs(start), 10000u);
    EXPECT_FALSE(port.HasError());
}

TEST(WinComPortBase, SilentLineReturnsAfterOneEmptyRead) {
    const std::string path = SilentPortPath();
    if (path.empty()) GTEST_SKIP() << "no silent port (run through run_wine_tests.py)";
    CComPortBase port(path, 9600);
    ASSERT_TRUE(port.IsOpen()) << port.GetErrorCode();
    std::string data = "kept";
    const uint64_t start = NowMs();
    EXPECT_TRUE(port.Read(data));
    const uint64_t waited = ElapsedMs(start);
    EXPECT_EQ(data, "kept");
    EXPECT_FALSE(port.HasError());
    EXPECT_GE(waited + 50, 562u);
    EXPECT_LT(waited, 562u + 3000);
}

}  // namespace
