// The CDMA driver: raw UCS-2 send steps and their "(k/n)" part markers, the send reports, the
// "^HCMGL:" listing and the "^HCMGR:" reader.
#include "drivers/phone_qc61_up.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/text_convert.h"
#include "support/judged_reply.h"

namespace {

// Frames text as the reply to the listing command, judged as waiting for the end of a listing;
// Read below frames it as the reply to reading index 0.
AtReply Listing(const std::string& text) {
    return ReplyTo("AT^HCMGL=4\r\n", text, AWAIT_LISTING_END);
}
AtReply Read(const std::string& text) {
    return ReplyTo("AT^HCMGR=0\r\n", text);
}

// The closing unit 0x00 0x1A is built with an explicit length of 2, because a plain literal would
// end at its NUL.
const std::string PAYLOAD_END("\0\x1A", 2);
constexpr char NUMBER[] = "13812345678";
// The command each CDMA step carries: the number in quotes, followed by a CR.
constexpr char COMMAND[] = "AT^HCMGS=\"13812345678\"\r";

std::string Repeat(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

// Each input byte yields at most one two-byte unit, so twice the length plus two is enough room;
// the count returned is used as the byte length of the result.
std::string Ucs2(const std::string& text) {
    std::vector<unsigned char> units(text.size() * 2 + 2);
    const int count = AnsiToUcs2Be(text.data(), static_cast<int>(text.size()), units.data(),
                                   static_cast<int>(units.size()));
    return std::string(reinterpret_cast<const char*>(units.data()), static_cast<size_t>(count));
}

// Turns big-endian UCS-2 bytes back into text, so parts and markers can be compared as text.
std::string Ansi(const std::string& ucs2) {
    return Ucs2BeToAnsiString(reinterpret_cast<const unsigned char*>(ucs2.data()),
                              static_cast<int>(ucs2.size()));
}

// 40 characters are 80 bytes of UCS-2, plus the two closing bytes, for 82. A single part carries
// no marker, and the driver keeps the step in its two m_cdmaSend fields.
TEST(CdmaSendSteps, FortyChineseCharactersAreOneRawUcs2Step) {
    CPhone_QC61_UP driver;
    const std::string text = Repeat("中", 40);
    const std::vector<SendStep> steps = driver.BuildSendSteps(NUMBER, text);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].command, COMMAND);
    EXPECT_EQ(steps[0].payload, Ucs2(text) + PAYLOAD_END);
    EXPECT_EQ(steps[0].payload.size(), 82u);
    EXPECT_EQ(driver.m_cdmaSendCommand, COMMAND);
    EXPECT_EQ(driver.m_cdmaSendPayload, steps[0].payload);
}

// The marker counts against each part's room: 64 characters plus "(1/2)" are 69 units, or 138
// bytes, and the closing unit makes 140. The other 36 characters go into the second part.
TEST(CdmaSendSteps, HundredChineseCharactersAreTwoMarkedParts) {
    CPhone_QC61_UP driver;
    const std::string text = Repeat("中", 100);
    const std::vector<SendStep> steps = driver.BuildSendSteps(NUMBER, text);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].command, COMMAND);
    EXPECT_EQ(steps[1].command, COMMAND);
    EXPECT_EQ(steps[0].payload, Ucs2(Repeat("中", 64) + "(1/2)") + PAYLOAD_END);
    EXPECT_EQ(steps[1].payload, Ucs2(Repeat("中", 36) + "(2/2)") + PAYLOAD_END);
}

// Every part is at most 138 bytes of text and marker before its closing unit, its marker names its
// own place and the number of parts actually built, and the parts give back the whole text. Around
// ten and a hundred parts the markers grow by a digit.
TEST(CdmaSendSteps, MarkersAlwaysAgreeWithThePartsSent) {
    // With one-digit markers a full part holds 64 letters, so 128 fits in two parts and 129 needs
    // three. 576 fills nine parts exactly; 577 needs ten, whose markers "(1/10)" leave 63 letters
    // per part and "(10/10)" leaves 62.
    for (int characters : {71, 127, 128, 129, 576, 577, 600, 640, 641, 700, 6300, 6400, 6500}) {
        CPhone_QC61_UP driver;
        const std::string text = Repeat("a", characters);
        const std::vector<SendStep> steps = driver.BuildSendSteps(NUMBER, text);
        ASSERT_FALSE(steps.empty()) << characters;
        const std::string count = std::to_string(steps.size());
        std::string joined;
        for (size_t k = 0; k < steps.size(); ++k) {
            const std::string& payload = steps[k].payload;
            // 138 bytes of text and marker plus the two-byte closing unit.
            ASSERT_LE(payload.size(), 140u) << characters;
            ASSERT_EQ(payload.substr(payload.size() - 2), PAYLOAD_END);
            // Decoded back to text so the marker can be compared character by character.
            const std::string part = Ansi(payload.substr(0, payload.size() - 2));
            // Built from the part's own place and the total actually produced, so every part must
            // name the final count.
            const std::string marker = "(" + std::to_string(k + 1) + "/" + count + ")";
            ASSERT_GE(part.size(), marker.size());
            ASSERT_EQ(part.substr(part.size() - marker.size()), marker) << characters;
            joined += part.substr(0, part.size() - marker.size());
            // No part is shorter than needed: all but the last are full.
            if (k + 1 < steps.size()) {
                EXPECT_EQ(payload.size(), 140u) << characters;
            }
        }
        // Nothing may be lost, repeated or reordered between parts.
        EXPECT_EQ(joined, text) << characters;
    }
}

// 63 letters plus the first half of the pair would be 64 units, exactly what fits. The part stops
// at 63 instead, 136 bytes with its marker before the closing unit, and the whole pair moves into
// the second part.
TEST(CdmaSendSteps, APartNeverEndsInsideASurrogatePair) {
    CPhone_QC61_UP driver;
    // The 64th code unit, the last that fits beside "(1/2)", is the first half of a pair.
    const std::string text = Repeat("a", 63) + "\xF0\x9F\x98\x80" + Repeat("a", 20);
    const std::vector<SendStep> steps = driver.BuildSendSteps(NUMBER, text);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].payload, Ucs2(Repeat("a", 63) + "(1/2)") + PAYLOAD_END);
    EXPECT_EQ(steps[1].payload, Ucs2("\xF0\x9F\x98\x80" + Repeat("a", 20) + "(2/2)") + PAYLOAD_END);
}

// Unlike the GSM flow, an OK after "^HCMGS:" is not the end. Only the "^HCMGSS:" report gives
// success, and its number becomes the reference. "^HCMGSF:" fails with that line as the error
// text, and a report still missing its line end keeps waiting. The reference is checked in every
// row, so failures leave it at -1.
TEST(CdmaSendResult, SendReportsDecide) {
    struct Case {
        const char* text;
        COM_CMD_OPERATE_RESULT_t verdict;
        const char* lastError;
        int32_t reference;
    };
    const Case cases[] = {
        // The OK comes first; the report decides.
        {"\r\n^HCMGS:3\r\n\r\nOK\r\n", COM_CMD_OPERATE_CONTINUE, "", -1},
        {"\r\n^HCMGS:3\r\n\r\nOK\r\n\r\n^HCMGSS:3\r\n", COM_CMD_OPERATE_SUCCESS, "", 3},
        {"\r^HCMGS:4\r\rOK\r\r^HCMGSS:4\r", COM_CMD_OPERATE_SUCCESS, "", 4},
        {"\r\n^HCMGSF:3\r\n", COM_CMD_OPERATE_FAILED, "^HCMGSF:3", -1},
        {"\r\n+CMS ERROR: 500\r\n", COM_CMD_OPERATE_FAILED, "+CMS ERROR: 500", -1},
        {"\r\n^HCMGSS:3", COM_CMD_OPERATE_CONTINUE, "", -1},
    };
    for (const Case& c : cases) {
        CPhone_QC61_UP driver;
        driver.m_retryRequested = true;
        EXPECT_EQ(driver.OnSendResultResponse(
                      ReplyTo(std::string("\x4E\x2D\x00\x1A", 4), c.text, AWAIT_CDMA_SEND_REPORT)),
                  c.verdict)
            << c.text;
        EXPECT_EQ(driver.GetLastErrorText(), c.lastError) << c.text;
        EXPECT_EQ(driver.m_messageReference, c.reference) << c.text;
        // A CDMA send is never repeated by the flow; the flag is not this handler's.
        EXPECT_TRUE(driver.m_retryRequested);
    }
}

// Pops read commands until none are pending, keeping their order.
std::vector<std::string> DrainReadCommands(CPhone_QC61_UP& driver) {
    std::vector<std::string> commands;
    while (driver.HasPendingReads()) commands.push_back(driver.NextReadCommand());
    return commands;
}

// Indices are read in the order listed, -3 included as written, while the line with a single field
// yields no read. A successful listing empties m_messages and drops the pending read left from
// before.
TEST(CdmaListing, EachListedIndexIsReadInListOrder) {
    const std::string lines = "\r\n^HCMGL: 4,1\r\n^HCMGL: 0,0\r\n^HCMGL:-3,1\r\n^HCMGL: 9\r\n";
    CPhone_QC61_UP driver;
    driver.m_messages = {ReceivedSms{"1", "t", "old"}};
    driver.m_pendingReads = {{7, 1}};  // left over from another storage
    // The listing goes on until its OK, and is read from its lines then.
    EXPECT_EQ(driver.OnListMessagesResponse(Listing(lines)), COM_CMD_OPERATE_CONTINUE);
    EXPECT_EQ(driver.OnListMessagesResponse(Listing(lines + "\r\nOK\r\n")),
              COM_CMD_OPERATE_SUCCESS);
    EXPECT_TRUE(driver.m_messages.empty());
    EXPECT_EQ(DrainReadCommands(driver),
              (std::vector<std::string>{"AT^HCMGR=4\r\n", "AT^HCMGR=0\r\n", "AT^HCMGR=-3\r\n"}));
    // With nothing pending, NextReadCommand gives an empty string.
    EXPECT_EQ(driver.NextReadCommand(), "");

    // A listing that ends in an error fails and keeps the error line. It leaves nothing to read,
    // even though it listed index 1.
    EXPECT_EQ(driver.OnListMessagesResponse(Listing("\r\n^HCMGL: 1,1\r\n\r\n+CMS ERROR: 500\r\n")),
              COM_CMD_OPERATE_FAILED);
    EXPECT_FALSE(driver.HasPendingReads());
    EXPECT_EQ(driver.GetLastErrorText(), "+CMS ERROR: 500");
}

// Header line, body, closing unit, then CR LF and the final OK, the shape of a read answer.
std::string ReadAnswer(const std::string& header, const std::string& body) {
    return "\r\n" + header + "\r\n" + body + PAYLOAD_END + "\r\n\r\nOK\r\n";
}

// The ninth header field picks the decoding: 6 is read as UCS-2 and 1 as plain text. A 2, a header
// of only eight fields, an empty body or a body before its header store nothing, yet still return
// true. The time fields are joined as given, without padding.
TEST(CdmaReading, BodiesOfEachFormat) {
    const std::string header6 = "^HCMGR:13912345678,2024,01,02,03,04,05,0,6,8,0,0,0,1";
    const std::string header1 = "^HCMGR:10086,2024,1,2,3,4,5,0,1,5,0,0,0,1";
    // U+4F4B and U+0D0A: UCS-2 bytes that read as "OK" and as a line end.
    const std::string tricky("\x4F\x4B\x00\x41\x0D\x0A\x00\x42", 8);
    // U+4E00 and U+1A42: the closing's two bytes, but across two units, not one.
    const std::string straddling("\x4E\x00\x1A\x42", 4);
    const std::string longText = Repeat("长", 150);  // far beyond 160 bytes in any code page
    struct Case {
        const char* name;
        std::string answer;
        bool result;
        std::vector<ReceivedSms> messages;
    };
    // In the "no length bound" case the header still reads 8 after the format field, while the
    // body runs to 300 bytes, and the whole text is stored.
    const Case cases[] = {
        {"unicode",
         ReadAnswer(header6, Ucs2("中文ab")),
         true,
         {ReceivedSms{"13912345678", "2024-01-02 03:04:05", "中文ab"}}},
        {"ascii",
         ReadAnswer(header1, "hello"),
         true,
         {ReceivedSms{"10086", "2024-1-2 3:4:5", "hello"}}},
        {"bytes of OK and CR LF",
         ReadAnswer(header6, tricky),
         true,
         {ReceivedSms{"13912345678", "2024-01-02 03:04:05", Ansi(tricky)}}},
        {"closing bytes across two units",
         ReadAnswer(header6, straddling),
         true,
         {ReceivedSms{"13912345678", "2024-01-02 03:04:05", Ansi(straddling)}}},
        {"no length bound",
         ReadAnswer(header6, Ucs2(longText)),
         true,
         {ReceivedSms{"13912345678", "2024-01-02 03:04:05", longText}}},
        {"body without its closing unit",
         "\r\n" + header6 + "\r\n" + Ucs2("xy") + "\r\n\r\nOK\r\n",
         true,
         {ReceivedSms{"13912345678", "2024-01-02 03:04:05", "xy"}}},
        {"eight fields", ReadAnswer("^HCMGR:139,2024,01,02,03,04,05,0", "hello"), true, {}},
        {"body before header", "\r\nhello\r\n" + header1 + "\r\n\r\nOK\r\n", true, {}},
        {"ascii text OK",
         ReadAnswer(header1, "OK"),
         true,
         {ReceivedSms{"10086", "2024-1-2 3:4:5", "OK"}}},
        {"empty body", ReadAnswer(header1, ""), true, {}},
        {"other format",
         ReadAnswer("^HCMGR:139,2024,01,02,03,04,05,0,2,5,0,0,0,1", "hello"),
         true,
         {}},
        {"no OK yet", "\r\n" + header1 + "\r\nhello", false, {}},
        {"error", "\r\n+CMS ERROR: 321\r\n", false, {}},
    };
    // A fresh driver per case, so m_messages holds only what this answer stored. The result is
    // false both while the OK is missing and on an error.
    for (const Case& c : cases) {
        CPhone_QC61_UP driver;
        EXPECT_EQ(driver.OnReadMessageResponse(Read(c.answer)), c.result) << c.name;
        ASSERT_EQ(driver.m_messages.size(), c.messages.size()) << c.name;
        for (size_t i = 0; i < c.messages.size(); ++i) {
            EXPECT_EQ(driver.m_messages[i].senderNumber, c.messages[i].senderNumber) << c.name;
            EXPECT_EQ(driver.m_messages[i].timeText, c.messages[i].timeText) << c.name;
            EXPECT_EQ(driver.m_messages[i].messageText, c.messages[i].messageText) << c.name;
        }
    }
}

// Reads after one listing append to m_messages in order. NextReadCommand is called only to move
// the pending queue along, and a listing without a leading CR LF is accepted.
TEST(CdmaReading, MessagesOfOneSequenceAccumulate) {
    CPhone_QC61_UP driver;
    driver.OnListMessagesResponse(Listing("^HCMGL: 0,1\r\n^HCMGL: 1,1\r\nOK\r\n"));
    for (const char* text : {"one", "two"}) {
        driver.NextReadCommand();
        driver.OnReadMessageResponse(
            Read(ReadAnswer("^HCMGR:10086,2024,1,2,3,4,5,0,1,3,0,0,0,1", text)));
    }
    ASSERT_EQ(driver.m_messages.size(), 2u);
    EXPECT_EQ(driver.m_messages[1].messageText, "two");
}

// On this driver the init commands end in CR LF, and the signal-report switch comes last of the
// four.
TEST(CdmaDriver, InitialisationEndsWithTheSignalReportsOff) {
    CPhone_QC61_UP driver;
    const std::vector<std::string> commands = driver.InitCommands();
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands.back(), "AT^RSSIREP=0\r\n");
}

// The "+CCID:" value loses its quotes. A bare OK fails and leaves the ICCID empty, and ERROR fails
// only once its line end has arrived.
TEST(CdmaDriver, IccidErrorCountsOnceItsLineHasEnded) {
    struct Case {
        const char* text;
        COM_CMD_OPERATE_RESULT_t verdict;
        const char* iccid;
    };
    const Case cases[] = {
        {"\r\nERROR\r\n", COM_CMD_OPERATE_FAILED, ""},
        {"\r\nERROR", COM_CMD_OPERATE_CONTINUE, ""},
        {"\r\n+CCID: \"89860012345678901234\"\r\n\r\nOK\r\n", COM_CMD_OPERATE_SUCCESS,
         "89860012345678901234"},
        {"\r\nOK\r\n", COM_CMD_OPERATE_FAILED, ""},
    };
    for (const Case& c : cases) {
        CPhone_QC61_UP driver;
        EXPECT_EQ(driver.OnReadIccidResponse(ReplyTo("AT+CCID\r\n", c.text)), c.verdict) << c.text;
        EXPECT_EQ(driver.GetIccid(), c.iccid) << c.text;
    }
}

}  // namespace
