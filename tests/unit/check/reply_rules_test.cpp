// The text rules the device check applies to modem replies, without a port.
#include <gtest/gtest.h>

#include <string>

#include "check/device_info_queries.h"
#include "check/probe_exchange.h"
#include "support/judged_reply.h"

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
        {"\r+COPS: 0,0,\"CT\"\r\rOK\r", "+COPS", "0,0,\"CT\""},
        // A code the reader does not know, in front: the value is still that of its own line.
        {"\r\n^HCSQ: \"LTE\",33,40,135,11\r\n\r\n+COPS: 1\r\n\r\nOK\r\n", "+COPS", "1"},
        // Only a line that starts with the prefix carries its value.
        {"\r\n+COPS\r\nX: 7\r\n", "+COPS", ""},
        {"\r\nX+COPS: 3\r\n", "+COPS", ""},
        {"\r\n^MODECONFIG 22\r\n\r\nOK\r\n", "^MODECONFIG", ""},  // no colon
        {"\r\n^MODECONFIG: 22", "^MODECONFIG", ""},               // the line has not ended
        {"\r\nOK\r\n", "+COPS", ""},                              // no prefix
        {"", "+COPS", ""},
        {"+COPS: 1\r", "", ""},
        {"\r\n+COPS:   \r\n", "+COPS", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractReplyValue(c.reply, c.prefix), c.expected) << c.reply;
    }
}

TEST(ValueAfterColon, KeepsBlanksAndQuotes) {
    const TextCase cases[] = {
        {"+CSQ: 23,99", " 23,99"},
        {"^ICCID: 89860012345678901234", " 89860012345678901234"},
        {"+CCID: \"89860012345678901234\"", " \"89860012345678901234\""},
        {"+CSQ:", ":"},  // colon at the end
        {"+CSQ: 5", " 5"},
        {"no colon", ""},
    };
    for (const TextCase& c : cases) EXPECT_EQ(ValueAfterColon(c.input), c.expected) << c.input;
}

TEST(SerialRules, FromCgsnReply) {
    const std::string digits = "861234567890123";
    const struct {
        std::string reply;
        std::string serial;
    } cases[] = {
        {"\r\n" + digits + "\r\n\r\nOK\r\n", digits},
        {"AT+CGSN\r\r\n" + digits + "\r\n\r\nOK\r\n", digits},
        {"\r" + digits + "\r\rOK\r", digits},
        {"\r\n 0x80A1B2C3 \r\n\r\nOK\r\n", "0x80A1B2C3"},
        // Codes the reader does not know, and a PDU line left behind, are no serial number.
        {"\r\n^HCSQ: \"LTE\",33,40,135,11\r\n\r\n^NDISSTAT: 0,,,\"IPV4\"\r\n\r\n" + digits +
             "\r\n\r\nOK\r\n",
         digits},
        {"\r\nIMEI: 1\r\n" + digits + "\r\n\r\nOK\r\n", digits},
        // The first line of the shape counts.
        {"\r\n123\r\n456\r\nOK\r\n", "123"},
        // Without OK nothing counts, not even a full number.
        {"\r\n" + digits + "\r\n", ""},
        {"\r\nERROR\r\n", ""},
        {"OK", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SerialFromCgsnReply(ReplyTo("AT+CGSN\r", c.reply)), c.serial) << c.reply;
    }
}

TEST(SerialRules, FromWmsnReply) {
    const auto serial = [](const std::string& text) {
        return SerialFromWmsnReply(ReplyTo("AT+WMSN\r", text));
    };
    EXPECT_EQ(serial("\r\nSerial Number 356789012345678\r\n\r\nOK\r\n"), "356789012345678");
    EXPECT_EQ(serial("\r\n+WIND: 4\r\nSerial Number 356789012345678\r\rOK\r"), "356789012345678");
    EXPECT_EQ(serial("\r\nSerial Number 356789012345678"), "");  // the line has not ended
    EXPECT_EQ(serial("Serial Number\r\n"), "");
    EXPECT_EQ(serial("\r\nERROR\r\n"), "");
}

TEST(PhoneBook, EntryNameAndSerial) {
    const std::string entry = "\r\n^CPBR: 1,\"123456789012345\",129,\"WMSN\"\r\n\r\nOK\r\n";
    const auto read = [](const std::string& text, int32_t replies = 1) {
        return JudgedReply(text, ExpectReplyTo("AT^CPBR=1\r", AWAIT_FINAL_RESULT, replies));
    };
    EXPECT_EQ(PhoneBookEntryName(read(entry)), "WMSN");
    std::string number;
    ASSERT_TRUE(PhoneBookSerial(read(entry), number));
    EXPECT_EQ(number, "123456789012345");
    // The answer of the phone-book selection arrives in front of the entry.
    ASSERT_TRUE(PhoneBookSerial(read("\r\nOK\r\n" + entry, 2), number));
    EXPECT_EQ(number, "123456789012345");
    // A code the reader does not know, with quotes of its own, after the entry.
    ASSERT_TRUE(PhoneBookSerial(read(entry + "\r\n^XEVT: \"A\",\"B\"\r\n"), number));
    EXPECT_EQ(number, "123456789012345");

    EXPECT_EQ(PhoneBookEntryName(read("\r\n^CPBR: 1,\"5\",129,\"Home\"\r\nOK\r\n")), "Home");
    EXPECT_EQ(PhoneBookEntryName(read("\r\nOK\r\n")), "");
    EXPECT_EQ(PhoneBookEntryName(read("\r\n^CPBR: \"only one\r\n")), "");
    EXPECT_FALSE(PhoneBookSerial(read("\r\n^CPBR: 1,\"5\",129,\"Home\"\r\nOK\r\n"), number));
    EXPECT_FALSE(PhoneBookSerial(read("\r\n+CME ERROR: 22\r\n"), number));
    EXPECT_FALSE(PhoneBookSerial(read(" \r\n "), number));
    // A WMSN entry without the commas around its number yields an empty number, not a crash.
    ASSERT_TRUE(PhoneBookSerial(read("\r\n^CPBR: \"WMSN\"\r\n\r\nOK\r\n"), number));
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
