// What a modem says about what it receives: notices in pieces of any size, the AT+CNMI settings
// chosen from what a module lists, storage listings and reads, and a PDU as the store takes it.
#include "gateway/modem_notices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "你好，世界" from +8613812345678, UCS-2, 24-05-31 17:30:05 (the decoder's own test PDU).
const char SINGLE_PDU[] =
    "0891683108100005F0000D91683118325476F80008425013710350000A4F60597DFF0C4E16754C";
// Part 2 of 3 of reference 42, UCS-2 "AB", behind a user data header.
const char PART_PDU[] =
    "0891683108100005F0400D91683118325476F80008425013710350000A0500032A030200410042";
// A published status report behind a service centre field: reference 0, +20121875612,
// delivered (0x00), discharged 07-09-12 15:10:17.
const char REPORT_PDU[] = "0891683108100005F006000B910221815716F2709021510121807090215101718000";

std::string Describe(const std::vector<ModemNotice>& notices) {
    std::string text;
    for (const ModemNotice& n : notices) {
        text += std::to_string(n.kind) + ":" + n.storage + ":" + std::to_string(n.index) + ":" +
                std::to_string(n.length) + ":" + n.pdu.substr(0, 6) + ";";
    }
    return text;
}

TEST(NoticeReader, NoticesInPiecesOfAnySize) {
    const struct {
        const char* name;
        std::vector<std::string> pieces;
        std::string expected;
    } cases[] = {
        {"stored message", {"\r\n+CMTI: \"SM\",5\r\n"}, "0:SM:5:-1:;"},
        {"no blank, no quotes, CR only", {"+CMTI:ME,12\r"}, "0:ME:12:-1:;"},
        {"a line in three pieces", {"\r\n+CM", "TI: \"SM\",", "7\r\n"}, "0:SM:7:-1:;"},
        {"stored report", {"+CDSI: \"SR\",3\r\n"}, "2:SR:3:-1:;"},
        {"shown message, PDU in the next piece",
         {"\r\n+CMT: ,24\r\n", "07917283010010F5\r\n"},
         "1::-1:24:079172;"},
        {"shown report", {"+CDS: 25\r\n06000B9102\r\n"}, "3::-1:25:06000B;"},
        {"full notices", {"^SMMEMFULL:\"SM\"\r\n^SMGO: 2\r\n"}, "4::-1:-1:;4::-1:-1:;"},
        {"other codes and noise dropped", {"RING\r\n+CREG: 1\r\n^RSSI:15\r\nOK\r\n"}, ""},
        {"an index that is no number", {"+CMTI: \"SM\",x\r\n+CMTI: \"SM\"\r\n"}, ""},
        {"a header without its PDU: the next line is read on its own",
         {"+CMT: ,24\r\n+CMTI: \"SM\",2\r\n"},
         "0:SM:2:-1:;"},
        {"one unended line", {"+CMTI: \"SM\",5"}, ""},
    };
    for (const auto& c : cases) {
        CNoticeReader reader;
        std::vector<ModemNotice> all;
        for (const std::string& piece : c.pieces) {
            for (const ModemNotice& n : reader.Feed(piece)) all.push_back(n);
        }
        EXPECT_EQ(Describe(all), c.expected) << c.name;
    }
}

TEST(NoticeReader, AnEndlessLineIsBounded) {
    CNoticeReader reader;
    EXPECT_TRUE(reader.Feed(std::string(100000, 'A')).empty());
    // The cut line ends; what follows reads as usual.
    EXPECT_EQ(Describe(reader.Feed("\r\n+CMTI: \"SM\",1\r\n")), "0:SM:1:-1:;");
}

TEST(NoticeSettings, ChosenFromWhatTheModuleLists) {
    const struct {
        const char* reply;
        std::vector<std::string> firstTwo;
    } cases[] = {
        // MG301: stored reports announced first, then shown ones.
        {"+CNMI: (0-2),(0-3),(0,2),(0-2),(0,1)\r\n\r\nOK\r\n",
         {"AT+CNMI=2,1,0,2,0\r", "AT+CNMI=2,1,0,1,0\r"}},
        // No stored reports (WISMOQ).
        {"+CNMI: (0-3),(0-3),(0-3),(0,1),(0,1)\r\nOK\r\n",
         {"AT+CNMI=2,1,0,1,0\r", "AT+CNMI=2,1,0,0,0\r"}},
        // <bfr> 1 only (SIEMENS).
        {"+CNMI: (0-3),(0-3),(0,2,3),(0-2),(1)\r\nOK\r\n",
         {"AT+CNMI=2,1,0,2,1\r", "AT+CNMI=2,1,0,1,1\r"}},
        // <mode> 2 missing: 1 next.
        {"+CNMI: (0,1),(1),(0),(0-2),(0)\r\nOK\r\n",
         {"AT+CNMI=1,1,0,2,0\r", "AT+CNMI=1,1,0,1,0\r"}},
        // Nothing readable: the common settings, the module decides.
        {"ERROR\r\n", {"AT+CNMI=2,1,0,2,0\r", "AT+CNMI=2,1,0,1,0\r"}},
        {"+CNMI: (0-2),(0,2),(0),(0),(0)\r\nOK\r\n",  // no <mt> 1
         {"AT+CNMI=2,1,0,2,0\r", "AT+CNMI=2,1,0,1,0\r"}},
    };
    for (const auto& c : cases) {
        const std::vector<NoticeSetting> settings = NoticeSettingsToTry(c.reply);
        ASSERT_GE(settings.size(), 2u) << c.reply;
        for (const NoticeSetting& s : settings) EXPECT_EQ(s.mt, 1) << c.reply;
        EXPECT_EQ(settings[0].Command(), c.firstTwo[0]) << c.reply;
        EXPECT_EQ(settings[1].Command(), c.firstTwo[1]) << c.reply;
    }
}

TEST(StoredPdus, ListingsReadsAndStorages) {
    const std::vector<StoredPdu> listed = ParseStoredPdus(
        "+CMGL: 1,0,,24\r\n0791AB\r\n+CMGL: 4,1,,30\r\n07FF00\r\n+CMGL: 7\r\n0791\r\n"
        "+CMGL: 6,0,,5\r\nnot hex\r\n\r\nOK\r\n");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].index, 1);
    EXPECT_EQ(listed[0].pdu, "0791AB");
    EXPECT_EQ(listed[0].length, 24);
    EXPECT_EQ(listed[1].index, 4);

    const std::vector<StoredPdu> read = ParseStoredPdus("+CMGR: 0,,24\r\n0791AB\r\n\r\nOK\r\n");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].index, -1);
    EXPECT_EQ(read[0].length, 24);
    EXPECT_TRUE(ParseStoredPdus("+CMGR: 0,,24\r\n").empty());  // the PDU line never came

    EXPECT_EQ(ParseStorages("+CPMS: \"SM\",1,50,\"SM\",1,50,\"ME\",0,50\r\nOK\r\n"),
              (std::vector<std::string>{"SM", "SM", "ME"}));
    EXPECT_TRUE(ParseStorages("ERROR\r\n").empty());
}

TEST(ReceivedPdu, MessagesPartsAndReports) {
    ReceivedPart single;
    ASSERT_TRUE(ReceivedPartOf(SINGLE_PDU, single));
    EXPECT_EQ(single.sender, "+8613812345678");
    EXPECT_EQ(single.text, u"你好，世界");
    EXPECT_EQ(single.time, "2024-05-31 17:30:05");
    EXPECT_EQ(single.key, SINGLE_PDU);
    EXPECT_EQ(single.partCount, 1);
    EXPECT_LT(single.reference, 0);

    ReceivedPart part;
    ASSERT_TRUE(ReceivedPartOf(PART_PDU, part));
    EXPECT_EQ(part.text, u"AB");
    EXPECT_EQ(part.reference, 42);
    EXPECT_EQ(part.partCount, 3);
    EXPECT_EQ(part.partSequence, 2);

    // A status report, a sent message kept in storage, and text that is no PDU are no message.
    ReceivedPart none;
    EXPECT_FALSE(ReceivedPartOf(REPORT_PDU, none));
    EXPECT_FALSE(ReceivedPartOf("0011000B911326880736F40000A7", none));
    EXPECT_FALSE(ReceivedPartOf("zz", none));
    EXPECT_FALSE(ReceivedPartOf("00" + std::string(MAX_RECEIVED_KEY_BYTES, '0'), none));

    EXPECT_TRUE(IsStatusReportPdu(REPORT_PDU));
    EXPECT_FALSE(IsStatusReportPdu(SINGLE_PDU));
    DeliveryReport report;
    ASSERT_TRUE(DeliveryReportOf(REPORT_PDU, 25, report));
    EXPECT_EQ(report.reference, 0);
    EXPECT_EQ(report.recipient, "+20121875612");
    EXPECT_EQ(report.status, 0);
    EXPECT_EQ(report.dischargeTime, "2007-09-12 15:10:17");
    EXPECT_FALSE(DeliveryReportOf(SINGLE_PDU, -1, report));
}

// A "^HCMGR:" read of the CDMA module: the header with its status last, the body and closing.
std::string CdmaRead(const std::string& status, const std::string& body) {
    return "\r\n^HCMGR:+8613812345678,2024,05,31,17,30,05,0,6," + std::to_string(body.size()) +
           ",0,0,0," + status + "\r\n" + body + std::string("\0\x1A", 2) + "\r\n\r\nOK\r\n";
}

TEST(ReceivedCdma, OneCompleteMessageKeyedByWhatNamesIt) {
    // "A", then U+1F600 as its surrogate pair: units pass through as they are.
    const std::string body("\x00\x41\xD8\x3D\xDE\x00", 6);
    CdmaStoredMessage unread;
    ASSERT_TRUE(ReadCdmaMessage(CdmaRead("0", body), unread));
    ReceivedPart part;
    ASSERT_TRUE(ReceivedPartOfCdma(unread, part));
    EXPECT_EQ(part.sender, "+8613812345678");
    EXPECT_EQ(part.text, u"A\U0001F600");
    EXPECT_EQ(part.time, "2024-05-31 17:30:05");
    EXPECT_EQ(part.partCount, 1);
    EXPECT_LT(part.reference, 0);

    // Read again, the module shows it as read: still the same message.
    CdmaStoredMessage read;
    ReceivedPart again;
    ASSERT_TRUE(ReadCdmaMessage(CdmaRead("1", body), read));
    ASSERT_TRUE(ReceivedPartOfCdma(read, again));
    EXPECT_EQ(again.key, part.key);

    // Another text from the same sender at the same second is another message.
    CdmaStoredMessage other;
    ReceivedPart different;
    ASSERT_TRUE(ReadCdmaMessage(CdmaRead("0", std::string("\x00\x42", 2)), other));
    ASSERT_TRUE(ReceivedPartOfCdma(other, different));
    EXPECT_NE(different.key, part.key);

    // An empty body, and a read without a message, give nothing.
    CdmaStoredMessage empty;
    ReceivedPart none;
    EXPECT_FALSE(ReadCdmaMessage(CdmaRead("0", ""), empty) && ReceivedPartOfCdma(empty, none));
    EXPECT_FALSE(ReadCdmaMessage("\r\nOK\r\n", empty));
}

}  // namespace
