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

// A cursor or function key is one key, whatever bytes its sequence holds (the "1" of Home's
// "ESC [ 1 ~" is no menu key); a byte after ESC that starts no sequence is a key of its own.
TEST_F(RedirectedInput, EscapeSequencesAreOneKey) {
    Feed("\x1b[A\x1b[1~\x1bOP\x1b[15;2~x\x1bq\x1b\x1b[B\x1b");
    EXPECT_EQ(platform::ReadConsoleKey(), platform::KEY_SEQUENCE);  // up
    EXPECT_EQ(platform::ReadConsoleKey(), platform::KEY_SEQUENCE);  // home
    EXPECT_EQ(platform::ReadConsoleKey(), platform::KEY_SEQUENCE);  // F1
    EXPECT_EQ(platform::ReadConsoleKey(), platform::KEY_SEQUENCE);  // shift F5
    EXPECT_EQ(platform::ReadConsoleKey(), 'x');
    EXPECT_EQ(platform::ReadConsoleKey(), 0x1b);
    EXPECT_EQ(platform::ReadConsoleKey(), 'q');
    EXPECT_EQ(platform::ReadConsoleKey(), 0x1b);
    EXPECT_EQ(platform::ReadConsoleKey(), platform::KEY_SEQUENCE);  // down
    EXPECT_EQ(platform::ReadConsoleKey(), 0x1b);                    // ESC at the end of input
    EXPECT_EQ(platform::ReadConsoleKey(), -1);
}

// A line read after a lone ESC gets the byte that the key read looked at.
TEST_F(RedirectedInput, ByteAfterALoneEscapeGoesToTheNextLine) {
    Feed(
        "\x1b"
        "13800138000\n");
    std::string line;
    EXPECT_EQ(platform::ReadConsoleKey(), 0x1b);
    EXPECT_TRUE(platform::ReadConsoleLine(line));
    EXPECT_EQ(line, "13800138000");
}

}  // namespace
