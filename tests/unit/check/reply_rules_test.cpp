// The text rules the device check applies to modem replies, without a port.
#include <gtest/gtest.h>

#include <string>

#include "check/device_info_queries.h"
#include "check/probe_exchange.h"

namespace {

struct TextCase {
    const char* input;
    const char* expected;
};

TEST(ExtractReplyValue, ValueOfThePrefixedLine) {
    struct Case {
        const char* reply;
        const char* prefix;
        const char* expected;
    };
    const Case cases[] = {
        {"\r\n^MODECONFIG: 22\r\n\r\nOK\r\n", "^MODECONFIG", "22"},
        {"\r\n+COPS: 0,0,\"CHINA MOBILE\"\r\n\r\nOK\r\n", "+COPS", "0,0,\"CHINA MOBILE\""},
        {"\r\n+COPS:\t 0 \n\r\nOK", "+COPS", "0"},
        // The colon is searched from one past the prefix's start: it may be a later line's.
        {"\r\n+COPS\r\nX: 7\r\n", "+COPS", "7"},
        {"\r\n^MODECONFIG 22\r\n\r\nOK\r\n", "^MODECONFIG", ""},  // no colon
        {"\r\n^MODECONFIG: 22", "^MODECONFIG", ""},               // no CR after the colon
        {"\r\nOK\r\n", "+COPS", ""},                              // no prefix
        {"", "+COPS", ""},
        {"+COPS: 1\r", "", ""},
        {"+COPS", "+COPS", ""},  // prefix not shorter than the reply
        {"\r\n+COPS:   \r\n", "+COPS", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractReplyValue(c.reply, c.prefix), c.expected) << c.reply;
    }
}

TEST(ValueAfterColon, KeepsBlanksAndQuotes) {
    const TextCase cases[] = {
        {"\r\n+CSQ: 23,99\r\n\r\nOK\r\n", " 23,99"},
        {"\r\n^ICCID: 89860012345678901234\r\n\r\nOK\r\n", " 89860012345678901234"},
        {"\r\n+CCID: \"89860012345678901234\"\r\n", " \"89860012345678901234\""},
        {"+CSQ:\r\n", ":"},  // colon directly followed by CR
        {"+CSQ:", ":"},      // colon at the end
        {"+CSQ: 5", " 5"},   // no CR: to the end
        {"no colon\r\n", ""},
    };
    for (const TextCase& c : cases) EXPECT_EQ(ValueAfterColon(c.input), c.expected) << c.input;
}

TEST(SerialRules, FromCgsnReply) {
    const std::string digits = "861234567890123";
    const std::string plain = "\r\n" + digits + "\r\n\r\nOK\r\n";
    EXPECT_EQ(SerialFromSecondLine(plain), digits);
    EXPECT_EQ(SerialAfterFirstLine(plain), digits);
    // The second line alone, or everything after the first line up to the "OK".
    const std::string twoLines = "\r\n123\r\n456\r\nOK\r\n";
    EXPECT_EQ(SerialFromSecondLine(twoLines), "123");
    EXPECT_EQ(SerialAfterFirstLine(twoLines), "123\r\n456");
    // An echoed command loses its seven letters first.
    EXPECT_EQ(SerialAfterFirstLine("AT+CGSN\r\r\n" + digits + "\r\nOK\r\n"), digits);
    // Without "OK" nothing counts, not even a full number.
    EXPECT_EQ(SerialAfterFirstLine("\r\n" + digits + "\r\n"), "");
    EXPECT_EQ(SerialFromSecondLine("\r\nERROR\r\n"), "");
    EXPECT_EQ(SerialFromSecondLine("OK"), "");
}

TEST(SerialRules, FromWmsnReplyAndBeforeOk) {
    EXPECT_EQ(SerialFromWmsnReply("\r\nSerial Number 356789012345678\r\n\r\nOK\r\n"),
              "356789012345678");
    EXPECT_EQ(SerialFromWmsnReply("\r\nSerial Number 356789012345678"), "");  // no CR
    EXPECT_EQ(SerialFromWmsnReply("Serial Number"), "");
    EXPECT_EQ(SerialFromWmsnReply("\r\nERROR\r\n"), "");
    EXPECT_EQ(SerialBeforeOk("\r\n 0x80A1B2C3 \r\n\r\nOK\r\n"), "0x80A1B2C3");
    EXPECT_EQ(SerialBeforeOk("\r\nERROR\r\n"), "");
}

TEST(PhoneBook, EntryNameAndSerial) {
    const std::string entry = "\r\n^CPBR: 1,\"123456789012345\",129,\"WMSN\"\r\n\r\nOK\r\n";
    EXPECT_EQ(PhoneBookEntryName(entry), "WMSN");
    std::string number;
    ASSERT_TRUE(PhoneBookSerial(entry, number));
    EXPECT_EQ(number, "123456789012345");
    // The answer of the phone-book selection arrives in front of the entry.
    ASSERT_TRUE(PhoneBookSerial("\r\nOK\r\n" + entry, number));
    EXPECT_EQ(number, "123456789012345");

    EXPECT_EQ(PhoneBookEntryName("\r\n^CPBR: 1,\"5\",129,\"Home\"\r\nOK"), "Home");
    EXPECT_EQ(PhoneBookEntryName("\r\nOK\r\n"), "");
    EXPECT_EQ(PhoneBookEntryName("\"only one"), "");
    EXPECT_FALSE(PhoneBookSerial("\r\n^CPBR: 1,\"5\",129,\"Home\"\r\nOK", number));
    EXPECT_FALSE(PhoneBookSerial("\r\n+CME ERROR: 22\r\n \"WMSN\"", number));
    EXPECT_FALSE(PhoneBookSerial(" \r\n ", number));
    // A WMSN entry without the commas around its number yields an empty number, not a crash.
    ASSERT_TRUE(PhoneBookSerial("\"WMSN\"", number));
    EXPECT_EQ(number, "");
    EXPECT_EQ(PhoneBookWriteCommand("123"), "AT^CPBW=1,\"123\",129,\"WMSN\"\r");
}

TEST(ParseSignalNumbers, ReadsTwoNumbersLikeScanf) {
    const struct {
        const char* text;
        int32_t rssi;
        int32_t ber;
    } cases[] = {
        {" 23,99", 23, 99}, {" 99,99", 99, 99}, {"7", 7, -1}, {"7 ,5", 7, -1},
        {"7, 5", 7, 5},     {":", -1, -1},      {"", -1, -1}, {"x,5", -1, -1},
    };
    for (const auto& c : cases) {
        int32_t rssi = -1;
        int32_t ber = -1;
        ParseSignalNumbers(c.text, rssi, ber);
        EXPECT_EQ(rssi, c.rssi) << c.text;
        EXPECT_EQ(ber, c.ber) << c.text;
    }
}

TEST(MakeSerialStamp, FifteenDecimalDigits) {
    for (int i = 0; i < 20; ++i) {
        const std::string stamp = MakeSerialStamp();
        ASSERT_EQ(stamp.size(), 15u);
        EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << stamp;
    }
}

}  // namespace
