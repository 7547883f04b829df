// Reading stored GSM messages: the "+CMGL: " listing and its handler, the joining of
// concatenated parts, the per-index reading of QV70_B, and the read sequence's verdict on a
// listing that fails.
#include "drivers/gsm_reading.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "drivers/command_executor.h"
#include "drivers/phone_ql44_rt_up.h"
#include "drivers/phone_qv70_b.h"
#include "serial/com_port_base.h"
#include "support/judged_reply.h"
#include "support/line_ends.h"
#include "unit/drivers/scripted_modem.h"

namespace {

// A listing, an index list and a per-index read as the exchange hands them over.
AtReply Listing(const std::string& text) {
    return ReplyTo("AT+CMGL=4\r\n", text, AWAIT_LISTING_END);
}
AtReply IndexList(const std::string& text) {
    return ReplyTo("AT+CMGD=?\r\n", text, AWAIT_LISTING_END);
}
AtReply IndexRead(const std::string& text) {
    return ReplyTo("AT+CMGR=1\r\n", text);
}

// Time stamps in PDU order (semi-octets swapped), zone +8 hours.
constexpr char TIME_A[] = "42501371035023";  // 24-05-31 17:30:05
constexpr char TIME_B[] = "42501371135023";  // 24-05-31 17:31:05

// An SMS-DELIVER from +8613812345678 (or the given swapped originator) in UCS-2, with a
// concatenation header (8-bit reference) when count is not 0. Texts are ASCII.
std::string DeliverPdu(const std::string& text, const char* time = TIME_A, int reference = 0,
                       int count = 0, int sequence = 0,
                       const std::string& originator = "0D91683118325476F8") {
    std::string userData;
    char octet[8];
    if (count != 0) {
        std::snprintf(octet, sizeof octet, "%02X%02X%02X", reference, count, sequence);
        userData = std::string("050003") + octet;
    }
    for (char c : text) {
        std::snprintf(octet, sizeof octet, "00%02X", static_cast<unsigned char>(c));
        userData += octet;
    }
    std::snprintf(octet, sizeof octet, "%02X", static_cast<int>(userData.size() / 2));
    return std::string("0891683108100005F0") + (count != 0 ? "44" : "04") + originator + "0008" +
           time + octet + userData;
}

std::string Entry(int index, int status, const std::string& pdu) {
    return "+CMGL: " + std::to_string(index) + "," + std::to_string(status) + ",," +
           std::to_string(pdu.size() / 2 - 9) + "\r\n" + pdu + "\r\n";
}

std::vector<std::string> Texts(const std::vector<ReceivedSms>& messages) {
    std::vector<std::string> texts;
    for (const ReceivedSms& message : messages) texts.push_back(message.messageText);
    return texts;
}

std::vector<int32_t> PartCounts(const std::vector<ReceivedSms>& messages) {
    std::vector<int32_t> counts;
    for (const ReceivedSms& message : messages) counts.push_back(message.partCount);
    return counts;
}

TEST(ParseListHeader, IndexAndStatus) {
    struct Case {
        const char* line;
        int32_t index;
        int32_t status;
    };
    const Case cases[] = {
        {"+CMGL: 3,1,,24", 3, 1},
        {"+CMGL:  12,0,\"x\",24", 12, 0},
        {"junk +CMGL: 12,0,\"x\",24", -1, -1},  // a header starts its line
        {"+CMGL: 7,1", 7, -1},                  // no second comma: no status
        {"+CMGL: 4", -1, -1},                   // no comma at all
        {"+CMGL: -2,1,,5", -2, -1},
        {"+CMGR: 1,,24", -1, -1},
        {"", -1, -1},
    };
    for (const Case& c : cases) {
        const ListHeader header = ParseListHeader(c.line);
        EXPECT_EQ(header.index, c.index) << c.line;
        EXPECT_EQ(header.status, c.status) << c.line;
    }
}

TEST(GsmListing, SingleMessagesInIndexOrderThenEachLongMessageJoinedInPartOrder) {
    // Storage order: a single at 3, part 3 of ref 7, a single at 1, parts 1 and 2 of ref 7,
    // parts 2 and 1 of ref 9. The third part of ref 7 came last, a minute later, from another
    // number.
    const std::string listing =
        "\r\n" + Entry(3, 1, DeliverPdu("third")) +
        Entry(4, 0, DeliverPdu("GHI", TIME_B, 7, 3, 3, "0B915155214365F7")) +
        Entry(1, 1, DeliverPdu("first")) + Entry(5, 1, DeliverPdu("ABC", TIME_A, 7, 3, 1)) +
        Entry(6, 1, DeliverPdu("DEF", TIME_A, 7, 3, 2)) +
        Entry(8, 1, DeliverPdu("yz", TIME_A, 9, 2, 2)) +
        Entry(9, 1, DeliverPdu("wx", TIME_A, 9, 2, 1)) + "\r\nOK\r\n";
    CPhone_QL44_RT_UP driver;
    EXPECT_EQ(driver.OnListMessagesResponse(Listing(listing)), COM_CMD_OPERATE_SUCCESS);
    ASSERT_EQ(Texts(driver.m_messages),
              (std::vector<std::string>{"first", "third", "ABCDEFGHI", "wxyz"}));
    EXPECT_EQ(PartCounts(driver.m_messages), (std::vector<int32_t>{1, 1, 3, 2}));
    EXPECT_EQ(driver.m_messages[0].senderNumber, "8613812345678");
    EXPECT_EQ(driver.m_messages[0].timeText, "24-05-31 17:30:05");
    EXPECT_EQ(driver.m_messages[2].senderNumber, "15551234567");
    EXPECT_EQ(driver.m_messages[2].timeText, "24-05-31 17:31:05");
}

TEST(GsmListing, LongMessagesAreKeptApartByTheirReference) {
    struct Case {
        const char* name;
        std::string listing;
        std::vector<std::string> texts;
        std::vector<int32_t> parts;
    };
    const Case cases[] = {
        {"only message is long",
         Entry(1, 1, DeliverPdu("AB", TIME_A, 5, 2, 1)) +
             Entry(2, 1, DeliverPdu("CD", TIME_A, 5, 2, 2)),
         {"ABCD"},
         {2}},
        // The third part of ref 9 follows parts 1 and 2 of ref 7 (whose third is missing): its
        // sequence number goes on, but it belongs to another message.
        {"missing parts",
         Entry(1, 1, DeliverPdu("AB", TIME_A, 7, 3, 1)) +
             Entry(2, 1, DeliverPdu("CD", TIME_A, 7, 3, 2)) +
             Entry(3, 1, DeliverPdu("XY", TIME_A, 9, 3, 3)),
         {"ABCD", "XY"},
         {2, 1}},
        // The same reference reused by a later message: a group takes its announced count.
        {"reused reference",
         Entry(1, 1, DeliverPdu("AB", TIME_A, 7, 2, 1)) +
             Entry(2, 1, DeliverPdu("CD", TIME_A, 7, 2, 2)) +
             Entry(3, 1, DeliverPdu("EF", TIME_A, 7, 2, 1)) +
             Entry(4, 1, DeliverPdu("GH", TIME_A, 7, 2, 2)),
         {"ABCD", "EFGH"},
         {2, 2}},
        // The later message's first part is missing: its second part repeats the sequence
        // number of the part before it, so it cannot go on from it.
        {"reused reference, a part missing",
         Entry(1, 1, DeliverPdu("AB", TIME_A, 7, 2, 1)) +
             Entry(2, 1, DeliverPdu("CD", TIME_A, 7, 2, 2)) +
             Entry(3, 1, DeliverPdu("GH", TIME_A, 7, 2, 2)),
         {"ABCD", "GH"},
         {2, 1}},
    };
    for (const Case& c : cases) {
        CPhone_QL44_RT_UP driver;
        EXPECT_EQ(driver.OnListMessagesResponse(Listing(c.listing + "\r\nOK\r\n")),
                  COM_CMD_OPERATE_SUCCESS);
        EXPECT_EQ(Texts(driver.m_messages), c.texts) << c.name;
        EXPECT_EQ(PartCounts(driver.m_messages), c.parts) << c.name;
    }
}

TEST(GsmListing, ALineEndOfAnyKindSplitsTheListing) {
    const std::string listing = "\r\n" + Entry(1, 1, DeliverPdu("early")) + "+CMGL: 2,1,,20\r\n" +
                                DeliverPdu("late") + "\r\n\r\nOK\r\n";
    CPhone_QL44_RT_UP driver;
    // Still arriving: nothing ended it, and the list stays as it was.
    EXPECT_EQ(driver.OnListMessagesResponse(Listing(listing.substr(0, listing.size() - 30))),
              COM_CMD_OPERATE_CONTINUE);
    EXPECT_TRUE(driver.m_messages.empty());
    for (const char* lineEnd : {"\r\n", "\r", "\n"}) {
        EXPECT_EQ(driver.OnListMessagesResponse(Listing(WithLineEnds(listing, lineEnd))),
                  COM_CMD_OPERATE_SUCCESS);
        EXPECT_EQ(Texts(driver.m_messages), (std::vector<std::string>{"early", "late"}));
    }
}

TEST(GsmListing, StatusChoosesTheDecoder) {
    // A stored SMS-SUBMIT to +8613812345678 ("hi" in UCS-2): no time stamp.
    const std::string submit = "0891683108100005F011000D91683118325476F80008AA0400680069";
    const std::string listing = Entry(1, 2, submit) + "+CMGL: 2,1\r\n" + DeliverPdu("x") +
                                "\r\n+CMGL: 3,7,,5\r\n0011\r\n\r\nOK\r\n";
    CPhone_QL44_RT_UP driver;
    EXPECT_EQ(driver.OnListMessagesResponse(Listing(listing)), COM_CMD_OPERATE_SUCCESS);
    ASSERT_EQ(driver.m_messages.size(), 3u);
    EXPECT_EQ(driver.m_messages[0].messageText, "hi");
    EXPECT_EQ(driver.m_messages[0].senderNumber, "8613812345678");
    EXPECT_EQ(driver.m_messages[0].timeText, "");
    // A missing or unknown status still lists the message, without text.
    EXPECT_EQ(driver.m_messages[1].messageText, "");
    EXPECT_EQ(driver.m_messages[2].messageText, "");
}

TEST(GsmListing, HowTheListingEnds) {
    const std::string entry = "\r\n" + Entry(1, 1, DeliverPdu("new"));
    struct Case {
        std::string text;
        COM_CMD_OPERATE_RESULT_t verdict;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {entry + "\r\nOK\r\n", COM_CMD_OPERATE_SUCCESS, {"new"}},
        {entry + "\r\nSMS DONE\r\n", COM_CMD_OPERATE_SUCCESS, {"new"}},
        {entry + "\r\nSMS FULL\r\n", COM_CMD_OPERATE_SUCCESS, {"new"}},
        {entry, COM_CMD_OPERATE_CONTINUE, {"old"}},
        // A failed listing leaves the list as it was.
        {entry + "\r\n+CMS ERROR: 321\r\n", COM_CMD_OPERATE_FAILED, {"old"}},
    };
    for (const Case& c : cases) {
        CPhone_QL44_RT_UP driver;
        driver.m_messages = {ReceivedSms{"1", "t", "old"}};
        EXPECT_EQ(driver.OnListMessagesResponse(Listing(c.text)), c.verdict) << c.text;
        EXPECT_EQ(Texts(driver.m_messages), c.texts) << c.text;
    }
    CPhone_QL44_RT_UP driver;
    driver.OnListMessagesResponse(Listing("\r\n+CMS ERROR: 321\r\n"));
    EXPECT_EQ(driver.GetLastErrorText(), "+CMS ERROR: 321");
}

std::vector<std::string> DrainReadCommands(CPhone_QV70_B& driver) {
    std::vector<std::string> commands;
    while (driver.HasPendingReads() && commands.size() < 2000) {
        commands.push_back(driver.NextReadCommand());
    }
    return commands;
}

TEST(Qv70bReading, IndexListBecomesOneReadPerIndex) {
    struct Case {
        const char* answer;
        std::vector<std::string> commands;
    };
    const Case cases[] = {
        {"\r\n+CMGD: (1,2,3),(0-4)\r\n\r\nOK\r\n",
         {"AT+CMGR=1\r\n", "AT+CMGR=2\r\n", "AT+CMGR=3\r\n"}},
        {"\r\n+CMGD: (),(0-4)\r\n\r\nOK\r\n", {}},
        {"\r\n+CMGD: (2-4,7)\r\n\r\nOK\r\n",
         {"AT+CMGR=2\r\n", "AT+CMGR=3\r\n", "AT+CMGR=4\r\n", "AT+CMGR=7\r\n"}},
        // Only numbers reach a command, whatever the reply holds; a list that its line does
        // not close ends with the line.
        {"\r\n+CMGD: (1, x,2\r\nAT+CMGD=0\r\n,3)\r\n\r\nOK\r\n",
         {"AT+CMGR=1\r\n", "AT+CMGR=2\r\n"}},
        // An index list that a code the reader does not know precedes.
        {"\r\n(9,9)\r\n^XURC: (8)\r\n+CMGD: (4),(0-4)\r\n\r\nOK\r\n", {"AT+CMGR=4\r\n"}},
        {"\r\n+CMGD: \r\n\r\nOK\r\n", {}},
        // A range up to the largest index ends there, without stepping past it.
        {"\r\n+CMGD: (2147483646-2147483647),(0-4)\r\n\r\nOK\r\n",
         {"AT+CMGR=2147483646\r\n", "AT+CMGR=2147483647\r\n"}},
        {"\r\n+CMGD: (5-3,9)\r\n\r\nOK\r\n", {"AT+CMGR=9\r\n"}},
    };
    for (const Case& c : cases) {
        CPhone_QV70_B driver;
        driver.m_pendingIndexes = {"9"};
        EXPECT_EQ(driver.OnListMessagesResponse(IndexList(c.answer)), COM_CMD_OPERATE_SUCCESS);
        EXPECT_EQ(DrainReadCommands(driver), c.commands) << c.answer;
    }
    CPhone_QV70_B driver;
    EXPECT_EQ(driver.OnListMessagesResponse(IndexList("\r\n+CMGD: (1,2")),
              COM_CMD_OPERATE_CONTINUE);
    EXPECT_EQ(driver.OnListMessagesResponse(IndexList("\r\nERROR\r\n")), COM_CMD_OPERATE_FAILED);
    // A range never expands into more reads than a storage could hold.
    EXPECT_EQ(driver.OnListMessagesResponse(IndexList("+CMGD: (1-2000000000)\r\nOK\r\n")),
              COM_CMD_OPERATE_SUCCESS);
    EXPECT_EQ(DrainReadCommands(driver).size(), 1000u);
}

std::string ReadAnswer(int status, const std::string& pdu) {
    return "\r\n+CMGR: " + std::to_string(status) + ",," + std::to_string(pdu.size() / 2 - 9) +
           "\r\n" + pdu + "\r\n\r\nOK\r\n";
}

TEST(Qv70bReading, MessagesReadOneByOneAreJoined) {
    CPhone_QV70_B driver;
    driver.m_messages = {ReceivedSms{"1", "t", "old"}};
    ASSERT_EQ(driver.OnListMessagesResponse(IndexList("+CMGD: (1,2,3,4),(0-4)\r\nOK\r\n")),
              COM_CMD_OPERATE_SUCCESS);
    EXPECT_TRUE(driver.m_messages.empty());
    const std::string answers[] = {
        ReadAnswer(1, DeliverPdu("CD", TIME_A, 4, 2, 2)),
        ReadAnswer(1, DeliverPdu("single")),
        "\r\n+CMS ERROR: 321\r\n",
        ReadAnswer(0, DeliverPdu("AB", TIME_A, 4, 2, 1)),
    };
    const bool expected[] = {true, true, false, true};
    for (int i = 0; i < 4; ++i) {
        driver.NextReadCommand();
        EXPECT_EQ(driver.OnReadMessageResponse(IndexRead(answers[i])), expected[i]) << i;
    }
    EXPECT_FALSE(driver.HasPendingReads());
    EXPECT_EQ(Texts(driver.m_messages), (std::vector<std::string>{"single", "ABCD"}));
}

TEST(Qv70bReading, EveryReadIsShownEvenWhenTheSequenceStopsEarly) {
    CPhone_QV70_B driver;
    driver.OnListMessagesResponse(IndexList("+CMGD: (1,2,3)\r\nOK\r\n"));
    driver.NextReadCommand();
    // An echo of the command holds "CMGR" too; the header is the "+CMGR: " line.
    EXPECT_TRUE(driver.OnReadMessageResponse(
        IndexRead("AT+CMGR=1\r\r\n" + ReadAnswer(1, DeliverPdu("one")))));
    EXPECT_TRUE(driver.HasPendingReads());
    EXPECT_EQ(Texts(driver.m_messages), (std::vector<std::string>{"one"}));
}

// The read sequence against a scripted modem (which notes each command up to its CR): a
// listing that fails fails the read, so the list of the storage read before is never taken
// for this storage's.
TEST(RunReadSequence, FailsWhenTheListingFails) {
    bool listingFails = false;
    const std::string listing = "\r\n" + Entry(1, 1, DeliverPdu("kept")) + "\r\nOK\r\n";
    ScriptedModem modem([&](const std::string& command) -> std::string {
        if (command.rfind("AT+CMGL=4", 0) == 0) {
            return listingFails ? "\r\n+CMS ERROR: 321\r\n" : listing;
        }
        return "\r\nOK\r\n";
    });
    ASSERT_TRUE(modem.ok());
    CComPortBase link(modem.slavePath(), 9600);
    CPhone_QL44_RT_UP driver;
    EXPECT_TRUE(RunReadSequence(&driver, &link));
    EXPECT_EQ(Texts(driver.m_messages), (std::vector<std::string>{"kept"}));
    listingFails = true;
    EXPECT_FALSE(RunReadSequence(&driver, &link));
    EXPECT_EQ(driver.GetLastErrorText(), "+CMS ERROR: 321");
    EXPECT_EQ(modem.commands(), (std::vector<std::string>{"at+cmgf=0\r", "AT\r", "AT+CMGL=4\r",
                                                          "at+cmgf=0\r", "AT\r", "AT+CMGL=4\r"}));
}

TEST(RunReadSequence, Qv70bReadsEachListedIndex) {
    ScriptedModem modem([](const std::string& command) -> std::string {
        if (command.rfind("AT+CMGD=?", 0) == 0) return "\r\n+CMGD: (2,5),(0-4)\r\n\r\nOK\r\n";
        if (command.rfind("AT+CMGR=2", 0) == 0) return ReadAnswer(1, DeliverPdu("two"));
        if (command.rfind("AT+CMGR=5", 0) == 0) return ReadAnswer(1, DeliverPdu("five"));
        return "\r\nOK\r\n";
    });
    ASSERT_TRUE(modem.ok());
    CComPortBase link(modem.slavePath(), 9600);
    CPhone_QV70_B driver;
    EXPECT_TRUE(RunReadSequence(&driver, &link));
    EXPECT_EQ(Texts(driver.m_messages), (std::vector<std::string>{"two", "five"}));
    EXPECT_EQ(modem.commands(),
              (std::vector<std::string>{"at+cmgf=0\r", "AT+ATVER=1\r", "AT+CMGD=?\r", "AT+CMGR=2\r",
                                        "AT+CMGR=5\r"}));
}

}  // namespace
