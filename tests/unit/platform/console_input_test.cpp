// Keys and lines read from the same redirected standard input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/console.h"

namespace {

// Puts a pipe holding `input` (then closed: end of input) on file descriptor 0.
class RedirectedInput : public ::testing::Test {
  protected:
    void Feed(const std::string& input) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        close(fds[1]);
        m_saved = dup(STDIN_FILENO);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
    }
    void TearDown() override {
        if (m_saved >= 0) {
            dup2(m_saved, STDIN_FILENO);
            close(m_saved);
        }
    }

  private:
    int m_saved = -1;
};

TEST_F(RedirectedInput, KeysAndLinesShareOneStream) {
    Feed("1\n13800138000\r\n2\xD6\xD0\nq");
    std::string line;
    EXPECT_EQ(platform::ReadConsoleKey(), '1');
    EXPECT_EQ(platform::ReadConsoleKey(), 13);  // the line feed is Enter
    EXPECT_TRUE(platform::ReadConsoleLine(line));
    EXPECT_EQ(line, "13800138000");
    EXPECT_EQ(platform::ReadConsoleKey(), '2');
    EXPECT_EQ(platform::ReadConsoleKey(), 0xD6);  // bytes above 0x7F are not negative
    EXPECT_TRUE(platform::ReadConsoleLine(line));
    EXPECT_EQ(line, "\xD0");
    EXPECT_EQ(platform::ReadConsoleKey(), 'q');
    EXPECT_EQ(platform::ReadConsoleKey(), -1);
    EXPECT_FALSE(platform::ReadConsoleLine(line));
    EXPECT_EQ(line, "");
}

TEST_F(RedirectedInput, LastLineWithoutLineEndAndEmptyLines) {
    Feed("\n\nlast");
    std::string line = "stale";
    EXPECT_TRUE(platform::ReadConsoleLine(line));
    EXPECT_EQ(line, "");
    EXPECT_TRUE(platform::ReadConsoleLine(line));
    EXPECT_TRUE(platform::ReadConsoleLine(line));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(platform::ReadConsoleLine(line));
}

}  // namespace
