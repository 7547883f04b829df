// Text, hex and time conversions, run under both console code pages the program meets.
#include "codec/text_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/posix/locale_code_page.h"

namespace {

// "中文短信" in GBK and in UTF-8, and its big-endian UTF-16.
const std::string GBK_TEXT = "\xD6\xD0\xCE\xC4\xB6\xCC\xD0\xC5";
const std::string UTF8_TEXT = "\xE4\xB8\xAD\xE6\x96\x87\xE7\x9F\xAD\xE4\xBF\xA1";
const std::vector<unsigned char> UCS2_TEXT = {0x4E, 0x2D, 0x65, 0x87, 0x77, 0xED, 0x4F, 0xE1};

// Runs a test under a chosen console code page and restores the process's own afterwards.
class CodePageTest : public ::testing::Test {
  protected:
    void SetUp() override { m_saved = platform::ConsoleCodePageName(); }
    void TearDown() override { platform::SetConsoleCodePageName(m_saved); }
    void Use(const char* name) { ASSERT_TRUE(platform::SetConsoleCodePageName(name)) << name; }

  private:
    std::string m_saved;
};

std::vector<unsigned char> ToUcs2(const std::string& text) {
    // Each input byte makes at most one two-byte unit, so 2n+2 bytes always fits. The 0xEE filler
    // stands out in a failure, and resize keeps only the count returned: "AB" uses a 6-byte buffer
    // and returns 4.
    std::vector<unsigned char> out(text.size() * 2 + 2, 0xEE);
    const int n = AnsiToUcs2Be(text.data(), static_cast<int>(text.size()), out.data(),
                               static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// Each case must be switched on before the calls it affects; TearDown puts the saved code page
// back even when Use fails partway.
TEST_F(CodePageTest, AnsiToUcs2BeWritesHighByteFirstInEitherCodePage) {
    Use("CP936");
    EXPECT_EQ(ToUcs2("AB"), (std::vector<unsigned char>{0x00, 0x41, 0x00, 0x42}));
    EXPECT_EQ(ToUcs2(GBK_TEXT), UCS2_TEXT);
    Use("UTF-8");
    EXPECT_EQ(ToUcs2(UTF8_TEXT), UCS2_TEXT);
}

TEST_F(CodePageTest, AnsiToUcs2BeWritesNothingForNothingAndStaysInsideTheBuffer) {
    Use("CP936");
    unsigned char out[6];
    std::memset(out, 0xEE, sizeof out);
    // A zero length, a negative length and a null input each return 0 without writing, which the
    // out[0] check below shows.
    EXPECT_EQ(AnsiToUcs2Be("AB", 0, out, sizeof out), 0);
    EXPECT_EQ(AnsiToUcs2Be("AB", -3, out, sizeof out), 0);
    EXPECT_EQ(AnsiToUcs2Be(nullptr, 2, out, sizeof out), 0);
    EXPECT_EQ(out[0], 0xEE);
    // Three characters, room for two: the third is left out.
    EXPECT_EQ(AnsiToUcs2Be("ABC", 3, out, 4), 4);
    EXPECT_EQ(out[4], 0xEE);
}

TEST_F(CodePageTest, Ucs2BeToAnsiConvertsWholeUnitsOnly) {
    Use("CP936");
    const unsigned char ab[] = {0x00, 0x41, 0x00, 0x42};
    // The extra byte holds the terminator after a result of up to UCS2_TO_ANSI_CAPACITY bytes.
    char out[UCS2_TO_ANSI_CAPACITY + 1];
    EXPECT_EQ(Ucs2BeToAnsi(ab, 4, out), 2);
    EXPECT_STREQ(out, "AB");
    // An odd byte count converts only the whole units: 3 bytes is one unit, and the stray byte is
    // dropped.
    EXPECT_EQ(Ucs2BeToAnsi(ab, 3, out), 1);
    EXPECT_STREQ(out, "A");
    // An empty input still writes the terminator, which the check for "" shows.
    EXPECT_EQ(Ucs2BeToAnsi(ab, 0, out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(Ucs2BeToAnsi(UCS2_TEXT.data(), static_cast<int>(UCS2_TEXT.size()), out), 8);
    EXPECT_EQ(std::string(out), GBK_TEXT);
}

// 300 Chinese characters: more units than are read, more bytes than fit. The result is cut
// between characters and never passes the 160 bytes and the terminator (the sanitizer build
// checks the exact-size buffer).
TEST_F(CodePageTest, Ucs2BeToAnsiKeepsItsBounds) {
    // The 0x4E 0x2D unit repeated here is the first unit of UCS2_TEXT, so 600 input bytes go in.
    std::vector<unsigned char> input;
    for (int i = 0; i < 300; ++i) input.insert(input.end(), {0x4E, 0x2D});
    struct Case {
        const char* codePage;
        int expectedBytes;  // whole characters that fit into 160 bytes
    };
    // CP936 uses two bytes per character, and 160 / 2 = 80 characters fit exactly. UTF-8 uses
    // three, so 53 characters give 159 bytes, because a 54th would need 162.
    for (const Case& c : {Case{"CP936", 160}, Case{"UTF-8", 159}}) {
        Use(c.codePage);
        // The 'x' filler shows that the terminator is written right after the last whole character
        // and nowhere else.
        std::vector<char> out(UCS2_TO_ANSI_CAPACITY + 1, 'x');
        EXPECT_EQ(Ucs2BeToAnsi(input.data(), static_cast<int>(input.size()), out.data()),
                  c.expectedBytes)
            << c.codePage;
        EXPECT_EQ(out[static_cast<size_t>(c.expectedBytes)], '\0');
        // Without the bound everything is converted.
        EXPECT_EQ(Ucs2BeToAnsiString(input.data(), static_cast<int>(input.size())).size(),
                  300u * (c.expectedBytes == 160 ? 2 : 3));
    }
}

TEST_F(CodePageTest, CharactersTheCodePageLacksBecomeQuestionMarks) {
    Use("CP936");
    // U+1F600 (a surrogate pair), then a lone high surrogate, then 'A'.
    const unsigned char input[] = {0xD8, 0x3D, 0xDE, 0x00, 0xD8, 0x00, 0x00, 0x41};
    // The surrogate pair becomes one '?', not two, and the lone high surrogate becomes another.
    EXPECT_EQ(Ucs2BeToAnsiString(input, sizeof input), "??A");
    char out[UCS2_TO_ANSI_CAPACITY + 1];
    EXPECT_EQ(Ucs2BeToAnsi(input, sizeof input, out), 3);
    EXPECT_STREQ(out, "??A");
}

TEST_F(CodePageTest, ChineseTextSurvivesTheRoundTripInEitherCodePage) {
    const std::string mixed_gbk = "Varnel\xB6\xCC\xD0\xC5 \xBB\xB6\xD3\xAD\xCA\xB9\xD3\xC3!";
    for (const std::string& text : {GBK_TEXT, mixed_gbk}) {
        Use("CP936");
        // Under CP936 the text goes to UCS-2 and back unchanged.
        const std::vector<unsigned char> ucs2 = ToUcs2(text);
        EXPECT_EQ(Ucs2BeToAnsiString(ucs2.data(), static_cast<int>(ucs2.size())), text);
        // AnsiToUtf8 reads its input in the active code page, so it must run before the switch to
        // UTF-8.
        const std::string utf8 = AnsiToUtf8(text);
        Use("UTF-8");
        // Under UTF-8, the UTF-8 form gives the same UCS-2 units as the GBK form gave under CP936.
        EXPECT_EQ(ToUcs2(utf8), ucs2);
        EXPECT_EQ(Ucs2BeToAnsiString(ucs2.data(), static_cast<int>(ucs2.size())), utf8);
    }
}

TEST_F(CodePageTest, Utf8ToAnsiCountsTheTerminator) {
    Use("CP936");
    std::string out = "old";
    // The count includes the terminator: 8 GBK bytes plus 1 gives 9. The earlier "old" content is
    // replaced, not appended to.
    EXPECT_EQ(Utf8ToAnsi(UTF8_TEXT.c_str(), out), 9);
    EXPECT_EQ(out, GBK_TEXT);
    // An empty input still counts its terminator, so 1 is returned and out is cleared.
    EXPECT_EQ(Utf8ToAnsi("", out), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(Utf8ToAnsi(nullptr, out), 0);
}

TEST_F(CodePageTest, AnsiToUtf8ReplacesBytesTheCodePageRejects) {
    Use("CP936");
    EXPECT_EQ(AnsiToUtf8(GBK_TEXT), UTF8_TEXT);
    // 0xFF is no GBK byte; a lead byte at the very end is cut short.
    EXPECT_EQ(AnsiToUtf8("a\xFF"
                         "b\xD6"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

TEST(HexText, BytesToHexAndBack) {
    struct Case {
        std::vector<unsigned char> bytes;
        const char* hex;
    };
    // The empty case checks that zero bytes still give a terminated "" and a count of 0. Output
    // digits are uppercase.
    const Case cases[] = {
        {{}, ""},
        {{0x00, 0xAB, 0x7F}, "00AB7F"},
        {{0xFF, 0x10, 0x09}, "FF1009"},
    };
    for (const Case& c : cases) {
        // Two characters per byte plus the terminator. The 'x' filler shows that the terminator is
        // really written.
        std::vector<char> text(c.bytes.size() * 2 + 1, 'x');
        EXPECT_EQ(BytesToHex(c.bytes.data(), static_cast<int>(c.bytes.size()), text.data()),
                  static_cast<int>(c.bytes.size() * 2));
        EXPECT_STREQ(text.data(), c.hex);
        std::vector<unsigned char> back(c.bytes.size());
        EXPECT_EQ(HexToBytes(c.hex, static_cast<int>(std::strlen(c.hex)), back.data()),
                  static_cast<int>(c.bytes.size()));
        EXPECT_EQ(back, c.bytes);
    }
}

TEST(HexText, HexToBytesReadsPairsOnlyAndForgivesBadDigits) {
    // Exact-size heap buffers: an odd length must neither read the unpaired character's
    // neighbour nor write a byte for it.
    const std::string odd = "ab7";
    // The vector has no NUL after '7', so reading past the unpaired character would go outside the
    // heap block.
    std::vector<char> input(odd.begin(), odd.end());
    std::vector<unsigned char> out(1);
    // Lowercase digits are read: "ab" gives 0xAB, and the lone '7' adds no byte, so out stays one
    // byte long.
    EXPECT_EQ(HexToBytes(input.data(), 3, out.data()), 1);
    EXPECT_EQ(out[0], 0xAB);

    const std::string bad = "G1zz";
    std::vector<unsigned char> out2(2);
    // An invalid digit counts as 0 and the pair still yields a byte: "G1" gives 0x01 and "zz"
    // gives 0x00.
    EXPECT_EQ(HexToBytes(bad.data(), 4, out2.data()), 2);
    EXPECT_EQ(out2, (std::vector<unsigned char>{0x01, 0x00}));

    unsigned char untouched = 0xEE;
    // Lengths of 0 and -1 return 0 and leave the target byte as it was.
    EXPECT_EQ(HexToBytes("00", 0, &untouched), 0);
    EXPECT_EQ(HexToBytes("00", -1, &untouched), 0);
    EXPECT_EQ(untouched, 0xEE);
}

TEST(SemiOctets, SwapAndUnswap) {
    struct Case {
        const char* digits;
        const char* swapped;
    };
    // Digits are swapped in pairs, and an odd count gets an 'F' before its last digit: "12345"
    // becomes "2143F5", six characters.
    const Case cases[] = {
        {"", ""},
        {"1", "F1"},
        {"123456", "214365"},
        {"12345", "2143F5"},
        {"1234567", "214365F7"},
        {"8613800138000", "683108108300F0"},
    };
    for (const Case& c : cases) {
        const int length = static_cast<int>(std::strlen(c.digits));
        // The size allows for the added 'F' on an odd count and for the terminator.
        std::vector<char> swapped(static_cast<size_t>(length) + 2, 'x');
        EXPECT_EQ(SwapSemiOctets(c.digits, length, swapped.data()),
                  static_cast<int>(std::strlen(c.swapped)));
        EXPECT_STREQ(swapped.data(), c.swapped);

        const int swappedLength = static_cast<int>(std::strlen(c.swapped));
        std::vector<char> back(static_cast<size_t>(swappedLength) + 1, 'x');
        // The 'F' padding is dropped on the way back, so the original digit count is returned.
        EXPECT_EQ(UnswapSemiOctets(c.swapped, swappedLength, back.data()), length);
        EXPECT_STREQ(back.data(), c.digits);
    }
    // An odd swapped length keeps its last character where it is.
    char out[4];
    EXPECT_EQ(UnswapSemiOctets("214", 3, out), 3);
    EXPECT_STREQ(out, "124");
}

TEST(Strings, SplitByChar) {
    using Pieces = std::vector<std::string>;
    // Empty pieces inside the text are kept and one trailing empty piece is dropped: "a,,b," gives
    // three pieces and "," gives one empty piece. An empty input gives no pieces.
    EXPECT_EQ(SplitByChar("a,b", ','), (Pieces{"a", "b"}));
    EXPECT_EQ(SplitByChar(",a", ','), (Pieces{"", "a"}));
    EXPECT_EQ(SplitByChar("a,,b,", ','), (Pieces{"a", "", "b"}));
    EXPECT_EQ(SplitByChar("abc", ','), (Pieces{"abc"}));
    EXPECT_EQ(SplitByChar("", ','), Pieces{});
    EXPECT_EQ(SplitByChar(",", ','), (Pieces{""}));
}

TEST(Strings, SplitLinesKeepsTerminatedNonEmptyLines) {
    using Lines = std::vector<std::string>;
    // Only "\r\n" ends a line, so a lone '\r' or '\n' stays inside a line. Empty lines are
    // dropped, and so is an unterminated tail such as the "x".
    EXPECT_EQ(SplitLines("\r\nOK\r\n"), (Lines{"OK"}));
    EXPECT_EQ(SplitLines("+CSQ: 20,99\r\n\r\nOK\r\nx"), (Lines{"+CSQ: 20,99", "OK"}));
    EXPECT_EQ(SplitLines("no line end"), Lines{});
    EXPECT_EQ(SplitLines("a\rb\nc\r\n"), (Lines{"a\rb\nc"}));
    EXPECT_EQ(SplitLines(""), Lines{});
}

TEST(Strings, TrimChar) {
    struct Case {
        const char* text;
        char c;
        const char* once;
        const char* repeated;
    };
    // A pair of quotes alone is left untouched, and "  a" loses just one leading space even when
    // trimming repeats.
    const Case cases[] = {
        {"\"abc\"", '"', "abc", "abc"}, {"\"\"", '"', "\"\"", "\"\""},
        {"  a", ' ', " a", " a"},       {"\"\"\"x\"\"\"", '"', "\"\"x\"\"", "x"},
        {"abc", '"', "abc", "abc"},     {"", ' ', "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrimCharOnce(c.text, c.c), c.once) << c.text;
        EXPECT_EQ(TrimChar(c.text, c.c), c.repeated) << c.text;
    }
    // 101 applications at most: 150 quotes on each side leave 49 on each side.
    const std::string many = std::string(150, '"') + "x" + std::string(150, '"');
    EXPECT_EQ(TrimChar(many, '"'), std::string(49, '"') + "x" + std::string(49, '"'));
}

TEST(Strings, LeadingNumberReadsLikeAtoi) {
    const struct {
        const char* text;
        int32_t expected;
    } cases[] = {{"22", 22},
                 {" \t-5x", -5},
                 {"+7,1", 7},
                 {"abc", 0},
                 {"", 0},
                 {"10\\x", 10},
                 {"99999999999", INT32_MAX},
                 {"-99999999999", INT32_MIN},
                 {"- 5", 0}};
    for (const auto& c : cases) EXPECT_EQ(LeadingNumber(c.text), c.expected) << c.text;
}

TEST(Strings, ParseDecimalTakesOnlyAWholeNumberOfBoundedDigits) {
    const struct {
        const char* text;
        std::size_t maxDigits;
        bool ok;
        int64_t value;
    } cases[] = {
        {"0", 3, true, 0},
        {"007", 3, true, 7},
        {"999", 3, true, 999},
        {"1000", 3, false, 0},
        {"999999999999999999", 18, true, 999999999999999999},
        {"9999999999999999999", 19, false, 0},  // never more than 18 digits
        {"", 3, false, 0},
        {"-1", 3, false, 0},
        {"+1", 3, false, 0},
        {" 1", 3, false, 0},
        {"1 ", 3, false, 0},
        {"1a", 3, false, 0},
        {"\xd9\xa1", 3, false, 0},  // ARABIC-INDIC DIGIT ONE
    };
    for (const auto& c : cases) {
        // The -1 preset is checked only on success, so the value left after a failure is not part
        // of the contract.
        int64_t value = -1;
        EXPECT_EQ(ParseDecimal(c.text, c.maxDigits, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(Strings, ReplaceChar) {
    EXPECT_EQ(ReplaceChar("1 2;3 ", ' ', ','), "1,2;3,");
    EXPECT_EQ(ReplaceChar("", ' ', ','), "");
}

TEST(Timestamp, TextIsTheTimeAtUtcPlus8) {
    struct Case {
        int64_t utc;
        const char* text;
    };
    // The text is the time at utc + 28800 seconds: 0 gives 08:00:00, and -28801 is the last second
    // of the previous UTC+8 day.
    const Case cases[] = {
        {1717176605, "2024-06-01 01:30:05"},  // 2024-05-31 17:30:05 UTC
        {1717171199, "2024-05-31 23:59:59"},  // one second before 16:00 UTC
        {1717171200, "2024-06-01 00:00:00"},  // the date moves on at 16:00 UTC
        {1709222400, "2024-03-01 00:00:00"},  // 2024-02-29 16:00 UTC, after the leap day
        {0, "1970-01-01 08:00:00"},          {-28801, "1969-12-31 23:59:59"},
    };
    for (const Case& c : cases) EXPECT_EQ(TimestampTextAt(c.utc), c.text) << c.utc;
}

TEST(Timestamp, DayNumberTurnsWithTheDateAtUtcPlus8) {
    // The last second of a UTC+8 day and the first of the next, around 16:00 UTC and around
    // the epoch.
    EXPECT_EQ(Utc8DayNumber(1717171200), Utc8DayNumber(1717171199) + 1);
    EXPECT_EQ(Utc8DayNumber(1717171200), Utc8DayNumber(1717171200 + 86399));
    // (1717171200 + 28800) / 86400 = 1717200000 / 86400 = 19875, an exact multiple, so this is the
    // first second of that day.
    EXPECT_EQ(Utc8DayNumber(1717171200), 19875);  // 2024-06-01 is day 19875 after 1970-01-01
    EXPECT_EQ(Utc8DayNumber(-28800), 0);
    // -28801 + 28800 = -1, and the expected -1 needs division rounded toward negative infinity;
    // C++ integer division would give 0.
    EXPECT_EQ(Utc8DayNumber(-28801), -1);
}

TEST(Timestamp, NowIgnoresTheMachinesZone) {
    // A zone with a different offset from UTC+8 shows whether the local zone leaks into the
    // result.
    setenv("TZ", "EST5EDT", 1);
    tzset();
    // The before and after readings bracket the call, because a second may tick between them. 19
    // characters is the "YYYY-MM-DD HH:MM:SS" form.
    const std::string before = TimestampTextAt(platform::UtcEpochSeconds());
    const std::string now = NowTimestampText();
    const std::string after = TimestampTextAt(platform::UtcEpochSeconds());
    unsetenv("TZ");
    tzset();
    EXPECT_TRUE(now == before || now == after) << now;
    EXPECT_EQ(now.size(), 19u);
}

}  // namespace
