// The filter that every modem text passes on its way to the console, under both console code
// pages the program meets.
#include "console/console_output.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/code_page.h"
#include "platform/posix/locale_code_page.h"

namespace {

class MakePrintableTest : public ::testing::Test {
  protected:
    void SetUp() override { m_saved = platform::ConsoleCodePageName(); }
    void TearDown() override { platform::SetConsoleCodePageName(m_saved); }

  private:
    std::string m_saved;
};

TEST_F(MakePrintableTest, ControlCharactersBecomeQuestionMarksInEitherCodePage) {
    struct Case {
        const char* name;
        std::string text;
        std::string multiLine;
        std::string oneLine;
    };
    const Case cases[] = {
        {"escape sequence", "a\x1b[2Jb", "a?[2Jb", "a?[2Jb"},
        {"CR, BEL, backspace, NUL",
         std::string("1\r2\a3\b4\0"
                     "5",
                     9),
         "1?2?3?4?5", "1?2?3?4?5"},
        {"DEL", "x\x7Fy", "x?y", "x?y"},
        {"LF and tab: kept only in a multi-line text", "a\nb\tc", "a\nb\tc", "a?b?c"},
        {"plain text", "+CMS ERROR: 500", "+CMS ERROR: 500", "+CMS ERROR: 500"},
        {"empty", "", "", ""},
    };
    for (const char* codePage : {"UTF-8", "CP936"}) {
        ASSERT_TRUE(platform::SetConsoleCodePageName(codePage));
        for (const Case& c : cases) {
            EXPECT_EQ(MakePrintable(c.text, TEXT_MULTI_LINE), c.multiLine) << codePage << c.name;
            EXPECT_EQ(MakePrintable(c.text, TEXT_ONE_LINE), c.oneLine) << codePage << c.name;
        }
    }
}

// C1 control characters exist as such only in UTF-8 (U+009B is a CSI to some terminals). In
// GBK the same bytes are a Chinese character, and every character's bytes pass untouched.
TEST_F(MakePrintableTest, C1ControlsGoOnlyOnAUtf8Console) {
    const std::string utf8Chinese = "\xE4\xB8\xAD\xE6\x96\x87";  // "中文"
    const std::string gbkChinese = "\xD6\xD0\xCE\xC4\xC2\x9B";   // "中文" and a GBK character
    ASSERT_TRUE(platform::SetConsoleCodePageName("UTF-8"));
    EXPECT_EQ(MakePrintable("a\xC2\x9B"
                            "31mb\xC2\x85"
                            "c\xC2\xA0"
                            "d",
                            TEXT_ONE_LINE),
              "a?31mb?c\xC2\xA0"
              "d");
    EXPECT_EQ(MakePrintable(utf8Chinese + "\xC2", TEXT_MULTI_LINE), utf8Chinese + "\xC2");
    ASSERT_TRUE(platform::SetConsoleCodePageName("CP936"));
    EXPECT_EQ(MakePrintable(gbkChinese, TEXT_ONE_LINE), gbkChinese);
}

}  // namespace
