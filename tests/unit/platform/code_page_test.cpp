// The console code page from the locale variables, and the conversions' replacement rules.
#include "platform/code_page.h"

#include <gtest/gtest.h>

#include "platform/posix/locale_code_page.h"

namespace {

// Each case gives LC_ALL, LC_CTYPE and LANG in that order, with nullptr for an unset variable. The
// rows with "" show that an empty value is passed over like an unset one. "C" in LC_ALL still wins
// over a GBK LANG and gives UTF-8. GBK in any case, and GB2312, become CP936, and an @modifier is
// dropped. No charset, C, POSIX or an unknown charset give UTF-8.
TEST(CodePageFromLocale, FollowsTheFirstVariableThatIsSet) {
    struct Case {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "UTF-8"},
        {nullptr, nullptr, "zh_CN.GBK", "CP936"},
        {nullptr, nullptr, "zh_CN.gbk", "CP936"},
        {nullptr, nullptr, "zh_CN.GB2312", "CP936"},
        {nullptr, nullptr, "zh_CN.GB18030", "GB18030"},
        {nullptr, nullptr, "en_US.UTF-8", "UTF-8"},
        {nullptr, nullptr, "C.utf8", "UTF-8"},
        {nullptr, nullptr, "C", "UTF-8"},
        {nullptr, nullptr, "POSIX", "UTF-8"},
        {nullptr, nullptr, "zh_CN", "UTF-8"},
        {nullptr, nullptr, "de_DE.ISO-8859-1@euro", "ISO-8859-1"},
        {nullptr, nullptr, "xx_XX.NO-SUCH-CHARSET", "UTF-8"},
        {"zh_CN.GBK", "en_US.UTF-8", "en_US.UTF-8", "CP936"},
        {"", "zh_CN.GBK", "en_US.UTF-8", "CP936"},
        {"", "", "zh_CN.GBK", "CP936"},
        {"C", nullptr, "zh_CN.GBK", "UTF-8"},
    };
    for (const Case& c : cases) {
        // Unset variables print as "-", so a failing row can be told apart from one that passed an
        // empty string.
        EXPECT_EQ(platform::CodePageFromLocale(c.lcAll, c.lcCtype, c.lang), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

// The code page name is saved before each test and set back after it, so a page chosen by one test
// does not carry into the next.
class Conversions : public ::testing::Test {
  protected:
    void SetUp() override { m_saved = platform::ConsoleCodePageName(); }
    void TearDown() override { platform::SetConsoleCodePageName(m_saved); }

  private:
    std::string m_saved;
};

TEST_F(Conversions, Cp936MatchesWindowsWhereGbkTablesDiffer) {
    // ASSERT rather than EXPECT, so the conversions below are never checked under whatever page
    // was set before.
    ASSERT_TRUE(platform::SetConsoleCodePageName("CP936"));
    EXPECT_FALSE(platform::ConsoleIsUtf8());
    // 0x80 is the euro sign in Windows' code page 936.
    EXPECT_EQ(platform::AnsiToUtf16("\x80", 1), std::u16string(u"\u20AC"));
    const std::u16string euro = u"\u20AC";
    // The reverse direction must give the single byte back, so the euro sign round-trips.
    EXPECT_EQ(platform::Utf16ToAnsi(euro.data(), euro.size()), "\x80");
}

TEST_F(Conversions, InvalidInputIsReplacedNotDropped) {
    ASSERT_TRUE(platform::SetConsoleCodePageName("UTF-8"));
    // The literals are split after \x80 and after the replacement bytes so that the following b is
    // not read as one more hex digit of the escape. The five bytes are a, 0x80, b, then 0xE4 0xB8,
    // a three-byte sequence missing its last byte. Each bad part becomes one U+FFFD.
    EXPECT_TRUE(platform::ConsoleIsUtf8());
    // A stray continuation byte and a sequence cut off at the end.
    EXPECT_EQ(platform::Utf8ToUtf16("a\x80"
                                    "b\xE4\xB8",
                                    5),
              std::u16string(u"a\uFFFDb\uFFFD"));
    // 0xD800 is a high surrogate with no low surrogate after it. In UTF-8 it becomes EF BF BD, the
    // encoding of U+FFFD.
    const char16_t lone[] = {u'a', 0xD800, u'b'};
    EXPECT_EQ(platform::Utf16ToUtf8(lone, 3),
              "a\xEF\xBF\xBD"
              "b");
    // The console side writes the default character, as Windows does.
    EXPECT_EQ(platform::Utf16ToAnsi(lone, 3), "a?b");
    // The same lone surrogate gives '?' under CP936 as well, not only under UTF-8.
    ASSERT_TRUE(platform::SetConsoleCodePageName("CP936"));
    EXPECT_EQ(platform::Utf16ToAnsi(lone, 3), "a?b");
}

TEST_F(Conversions, UnknownCodePageIsRefused) {
    // The current name is read first instead of assuming a default, since any earlier test may
    // have left its own.
    const std::string before = platform::ConsoleCodePageName();
    EXPECT_FALSE(platform::SetConsoleCodePageName("NO-SUCH-CHARSET"));
    EXPECT_EQ(platform::ConsoleCodePageName(), before);
}

}  // namespace
