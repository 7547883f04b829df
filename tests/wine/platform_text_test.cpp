// The Win32 code page conversions and console input from a redirected standard input.
#include <gtest/gtest.h>

#include <string>

#include "platform/code_page.h"
#include "platform/console.h"
#include "platform/win32/windows_api.h"

namespace {

// Converts bytes in the ANSI code page to UTF-16, passing the length explicitly rather than
// relying on a terminator.
std::u16string Ansi(const std::string& bytes) {
    return platform::AnsiToUtf16(bytes.data(), bytes.size());
}

std::string ToAnsi(const std::u16string& text) {
    return platform::Utf16ToAnsi(text.data(), text.size());
}

TEST(WinCodePage, ConsoleCodePageIsTheAnsiCodePage) {
    const UINT acp = GetACP();
    // The console's naming follows GetACP: "UTF-8" when the ANSI code page is CP_UTF8, otherwise
    // "CP" and the number, so code page 936 gives "CP936".
    EXPECT_EQ(platform::ConsoleIsUtf8(), acp == CP_UTF8);
    EXPECT_EQ(platform::ConsoleCodePageName(),
              acp == CP_UTF8 ? std::string("UTF-8") : "CP" + std::to_string(acp));
}

TEST(WinCodePage, GbkRoundTripsAndReplacesWhatItCannotHold) {
    // These byte strings mean the expected text only under code page 936, so other systems skip
    // this test.
    if (GetACP() != 936) GTEST_SKIP() << "ANSI code page is " << GetACP() << ", not 936";
    EXPECT_EQ(Ansi("\xC4\xE3\xBA\xC3 OK"), u"\u4F60\u597D OK");
    EXPECT_EQ(ToAnsi(u"\u4F60\u597D OK"), "\xC4\xE3\xBA\xC3 OK");
    // A lead byte without a valid trail byte, and one cut off at the end.
    EXPECT_EQ(Ansi("A\xC4"
                   "\x20"
                   "B\xC4"),
              u"A\uFFFD B\uFFFD");
    // No best fit: characters outside the code page become '?', as does a lone surrogate.
    EXPECT_EQ(ToAnsi(u"\u0E01\u0100x"), "??x");
    // The lone high surrogate is appended as a char16_t because a u"" literal cannot contain an
    // unpaired surrogate.
    EXPECT_EQ(ToAnsi(std::u16string(u"a") + char16_t(0xD800) + u"b"), "a?b");
}

TEST(WinCodePage, Utf8ConversionsReplaceInvalidInput) {
    const std::string hello = "\xE4\xBD\xA0\xE5\xA5\xBD";
    EXPECT_EQ(platform::Utf8ToUtf16(hello.data(), hello.size()), u"\u4F60\u597D");
    const std::u16string back = u"\u4F60\u597D\U0001F600";
    EXPECT_EQ(platform::Utf16ToUtf8(back.data(), back.size()),
              "\xE4\xBD\xA0\xE5\xA5\xBD\xF0\x9F\x98\x80");

    // The literal is split so that a hex escape cannot swallow the next letter, since "\xFFb"
    // would be one escape; the input ends with a three-byte lead followed by only one continuation
    // byte.
    const std::string bad =
        "a\xFF"
        "b\xE4\xBD";
    // Each bad spot gives one U+FFFD: one for the stray 0xFF and one for the truncated sequence at
    // the end.
    EXPECT_EQ(platform::Utf8ToUtf16(bad.data(), bad.size()), u"a\uFFFDb\uFFFD");
    const std::u16string lone = std::u16string(u"x") + char16_t(0xDC00);
    EXPECT_EQ(platform::Utf16ToUtf8(lone.data(), lone.size()), "x\xEF\xBF\xBD");
}

// Puts a pipe holding `input` (then closed: end of input) in place of standard input.
class RedirectedInput : public ::testing::Test {
  protected:
    // All the input is written before any read, so it must fit the pipe's default buffer. Closing
    // the write end at once makes reads past the data see end of input.
    void Feed(const std::string& input) {
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
        DWORD written = 0;
        ASSERT_TRUE(
            WriteFile(writeEnd, input.data(), static_cast<DWORD>(input.size()), &written, nullptr));
        CloseHandle(writeEnd);
        m_saved = GetStdHandle(STD_INPUT_HANDLE);
        m_pipe = readEnd;
        SetStdHandle(STD_INPUT_HANDLE, readEnd);
    }
    void TearDown() override {
        // Standard input is restored only when Feed ran, which Feed marks by setting m_pipe.
        if (m_pipe != nullptr) {
            SetStdHandle(STD_INPUT_HANDLE, m_saved);
            CloseHandle(m_pipe);
        }
    }

  private:
    HANDLE m_saved = nullptr;
    HANDLE m_pipe = nullptr;
};

// A key read takes one byte, and the newline after '2' comes back as 13. Line reads then drop CRLF
// or LF. At end of input a key read gives -1 and a line read gives false.
TEST_F(RedirectedInput, KeysAndLinesShareTheStreamUntilItEnds) {
    Feed("2\n13800138000\r\nyes\nq");
    EXPECT_EQ(platform::ReadConsoleKey(), '2');
    EXPECT_EQ(platform::ReadConsoleKey(), 13);
    std::string line;
    ASSERT_TRUE(platform::ReadConsoleLine(line));
    EXPECT_EQ(line, "13800138000");
    ASSERT_TRUE(platform::ReadConsoleLine(line));
    EXPECT_EQ(line, "yes");
    EXPECT_EQ(platform::ReadConsoleKey(), 'q');
    EXPECT_EQ(platform::ReadConsoleKey(), -1);
    EXPECT_FALSE(platform::ReadConsoleLine(line));
}

TEST_F(RedirectedInput, LastLineWithoutLineEndStillCounts) {
    Feed("tail");
    std::string line;
    ASSERT_TRUE(platform::ReadConsoleLine(line));
    EXPECT_EQ(line, "tail");
    EXPECT_FALSE(platform::ReadConsoleLine(line));
}

}  // namespace
