// Serial number routes, the MC323 phone-book route, ICCID and signal queries on scripted
// modems.
#include "check/device_info_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "scripted_line.h"
#include "support/line_ends.h"

namespace {

// The fifteen-digit value that every serial-number route below must recover from its reply.
const std::string IMEI = "861234567890123";
// The number sits between blank lines and is followed by OK, so the query has to take it from its
// own line and not from the surrounding line ends.
const std::string CGSN_REPLY = "\r\n" + IMEI + "\r\n\r\nOK\r\n";

// Each case lists the exact commands sent for one module kind. The Huawei, Siemens and Q2406B
// kinds go straight to AT+CGSN, and the rest try AT+WMSN first.
TEST(QuerySerialNumber, RouteByModuleKind) {
    struct Case {
        MODULE_KIND_t kind;
        std::vector<std::string> commands;
    };
    const Case cases[] = {
        {MODULE_HUAWEI_MG301, {"AT+CGSN\r"}},
        {MODULE_SIEMENS, {"AT+CGSN\r"}},
        {MODULE_Q2406B, {"AT+CGSN\r"}},
        {MODULE_HUAWEI_ME909S, {"AT+CGSN\r"}},
        {MODULE_HUAWEI_MC323, {"AT+CGSN\r"}},
        // Wavecom's command answers an error here: the serial command follows, rule D.
        {MODULE_UNKNOWN, {"AT+WMSN\r", "AT+CGSN\r"}},
        {MODULE_OTHER, {"AT+WMSN\r", "AT+CGSN\r"}},
        {MODULE_YUGA_CLM920, {"AT+WMSN\r", "AT+CGSN\r"}},
    };
    for (const Case& c : cases) {
        CScriptedLine line;
        // Only AT+CGSN is scripted, so every kind must end with the same IMEI. The kinds that try
        // AT+WMSN first get no usable answer from it and must fall through.
        line.On("AT+CGSN\r", {CGSN_REPLY});
        DeviceCheckRecord record;
        record.moduleKind = c.kind;
        QuerySerialNumber(record, line);
        EXPECT_EQ(record.serialNumber, IMEI) << c.kind;
        // The sent commands are compared in order, so a route that tried AT+CGSN before AT+WMSN
        // would fail for the Wavecom-first kinds.
        EXPECT_EQ(line.Sent(), c.commands) << c.kind;
    }
}

// A record with its default module kind sends AT+WMSN first.
TEST(QuerySerialNumber, WavecomSerialNumberAndWismoqWithoutQuery) {
    CScriptedLine line;
    // The Wavecom reply puts a label before the digits. The query keeps only the 15 digits, and
    // because AT+WMSN answered, AT+CGSN is never sent.
    line.On("AT+WMSN\r", {"\r\nSerial Number 356789012345678\r\n\r\nOK\r\n"});
    DeviceCheckRecord record;
    QuerySerialNumber(record, line);
    EXPECT_EQ(record.serialNumber, "356789012345678");
    EXPECT_EQ(line.Sent(), std::vector<std::string>{"AT+WMSN\r"});

    // For MODULE_WISMOQ no command goes out at all, so a line with nothing scripted is never
    // touched and the serial number stays empty.
    CScriptedLine silent;
    DeviceCheckRecord wismoq;
    wismoq.moduleKind = MODULE_WISMOQ;
    QuerySerialNumber(wismoq, silent);
    EXPECT_TRUE(wismoq.serialNumber.empty());
    EXPECT_TRUE(silent.Sent().empty());
}

// The MC323 reports no serial number of its own: the phone book's entry 1 holds it.
class PhoneBookRoute : public ::testing::Test {
  protected:
    PhoneBookRoute() {
        // AT+CGSN answers ERROR, which sends the MC323 route to the phone book. Selecting storage,
        // switching RSSI reports and any entry write all answer OK unless a test scripts them
        // again.
        m_line.On("AT+CGSN\r", {"\r\nERROR\r\n"})
            .On("AT+CPBS=\"ME\"\r", {"\r\nOK\r\n"})
            .On("AT^RSSIREP=0\r", {"\r\nOK\r\n"})
            .On("AT^CPBW=*", {"\r\nOK\r\n"});
        m_record.moduleKind = MODULE_HUAWEI_MC323;
    }
    // Builds the ^CPBR listing of entry 1 with the given number, type 129 and the given name.
    static std::string Entry(const std::string& number, const std::string& name) {
        return "\r\n^CPBR: 1,\"" + number + "\",129,\"" + name + "\"\r\n\r\nOK\r\n";
    }
    CScriptedLine m_line;
    DeviceCheckRecord m_record;
};

// Entry 1 is missing (CME error 22). The route writes a new WMSN entry exactly once, reports no
// serial on this pass and never sends the RSSI-report switch.
TEST_F(PhoneBookRoute, MissingEntryIsWrittenAndShowsNoSerialYet) {
    m_line.On("AT^CPBR=1\r", {"\r\n+CME ERROR: 22\r\n"});
    QuerySerialNumber(m_record, m_line);
    EXPECT_TRUE(m_record.serialNumber.empty());
    EXPECT_EQ(m_line.CountPrefix("AT^CPBW=1,\""), 1);
    EXPECT_EQ(m_line.Count("AT^RSSIREP=0\r"), 0);
    EXPECT_EQ(m_line.WrittenOnly(), std::vector<std::string>{"AT+CPBS=\"ME\"\r"});
    // The write carries a fifteen-digit stamp named WMSN.
    const std::string write = m_line.Sent().back();
    // The write is the fixed write text with 15 digits between its first pair of quotes. The 11
    // characters of AT^CPBW=1," plus those 15 digits put the fixed tail at offset 26.
    ASSERT_EQ(write.size(), std::string("AT^CPBW=1,\"\",129,\"WMSN\"\r").size() + 15);
    EXPECT_EQ(write.substr(26), "\",129,\"WMSN\"\r");
}

// An existing WMSN entry supplies the serial, so nothing is written. Every scripted answer to the
// RSSI-report switch is a ^RSSI report rather than OK, so the switch is retried.
TEST_F(PhoneBookRoute, WmsnEntryGivesItsNumberAndSwitchesReportsOff) {
    m_line.On("AT^CPBR=1\r", {Entry("123456789012345", "WMSN")})
        .On("AT^RSSIREP=0\r", {"\r\n^RSSI:5\r\n", "\r\n^RSSI:5\r\n", "\r\n^RSSI:5\r\n"});
    QuerySerialNumber(m_record, m_line);
    EXPECT_EQ(m_record.serialNumber, "123456789012345");
    EXPECT_EQ(m_line.CountPrefix("AT^CPBW"), 0);
    // Never answered "OK": tried three times, no more.
    EXPECT_EQ(m_line.Count("AT^RSSIREP=0\r"), 3);
}

TEST_F(PhoneBookRoute, ForeignEntryIsClaimedAndReadBackAtOnce) {
    // Entry 1 first reads as someone else's number. The route overwrites it and reads it again,
    // and the second read returns the WMSN entry it just claimed.
    m_line.On("AT^CPBR=1\r", {Entry("13800138000", "Home"), Entry("555555555555555", "WMSN")});
    QuerySerialNumber(m_record, m_line);
    EXPECT_EQ(m_record.serialNumber, "555555555555555");
    EXPECT_EQ(m_line.Count("AT^CPBR=1\r"), 2);
    ASSERT_EQ(m_line.WrittenOnly().size(), 2u);
    EXPECT_EQ(m_line.WrittenOnly()[1].compare(0, 11, "AT^CPBW=1,\""), 0);
    // After the claim, the RSSI reports are switched off with one command, since its fixture
    // answer is OK.
    EXPECT_EQ(m_line.Count("AT^RSSIREP=0\r"), 1);
}

// The ICCID command depends on the module kind, but the reply parsing does not, so one ^ICCID
// reply serves every kind.
TEST(QueryIccid, CommandByKindAndRejectedReplies) {
    const struct {
        MODULE_KIND_t kind;
        const char* command;
    } commands[] = {{MODULE_HUAWEI_MG301, "AT^ICCID?\r"},
                    {MODULE_HUAWEI_ME909S, "AT^ICCID?\r"},
                    {MODULE_SIEMENS, "AT+CXXCID\r"},
                    {MODULE_HUAWEI_MC323, "AT+CCID\r"},
                    {MODULE_UNKNOWN, "AT+CCID\r"}};
    for (const auto& c : commands) {
        CScriptedLine line("\r\n^ICCID: 89860012345678901234\r\n\r\nOK\r\n");
        DeviceCheckRecord record;
        record.moduleKind = c.kind;
        QueryIccid(record, line);
        EXPECT_EQ(line.Sent(), std::vector<std::string>{c.command});
        // The value keeps the space that follows the colon, so the stored ICCID starts with a
        // blank.
        EXPECT_EQ(record.iccid, " 89860012345678901234") << c.kind;
    }

    // The rejected shapes are an error, a line with no colon, a field under another name, and an
    // empty reply. Each must leave the ICCID empty.
    const char* rejected[] = {"\r\n+CME ERROR: 10\r\n", "\r\n+CCID 8986\r\n",
                              "\r\nNUMBER: 8986\r\nOK\r\n", ""};
    for (const char* reply : rejected) {
        CScriptedLine line(reply);
        DeviceCheckRecord record;
        QueryIccid(record, line);
        EXPECT_TRUE(record.iccid.empty()) << reply;
    }
}

TEST(QuerySignal, ReplacesIdentifyTextAndReadsBothNumbers) {
    CScriptedLine line;
    line.On("ATI\r", {"\r\nsecond ATI\r\n"}).On("AT+CSQ\r", {"\r\n+CSQ: 99,99\r\n\r\nOK\r\n"});
    DeviceCheckRecord record;
    record.identifyText = "first";
    QuerySignal(record, line);
    // ATI is sent again, and its reply replaces whatever identify text the record held.
    EXPECT_EQ(record.identifyText, "\r\nsecond ATI\r\n");
    // The text after the colon is stored whole, leading space included, and its two
    // comma-separated numbers become rssi and ber.
    EXPECT_EQ(record.signalText, " 99,99");
    EXPECT_EQ(record.rssi, 99);
    EXPECT_EQ(record.ber, 99);

    // A reply with no colon stores no signal text and leaves an rssi set earlier unchanged.
    CScriptedLine noColon;
    noColon.On("AT+CSQ\r", {"\r\nERROR\r\n"});
    DeviceCheckRecord untouched;
    untouched.rssi = 5;
    QuerySignal(untouched, noColon);
    EXPECT_TRUE(untouched.signalText.empty());
    EXPECT_EQ(untouched.rssi, 5);
}

// The ME909s replies that once put "LTE,33,40,135,11" into the SIM column and "^HCSQ: ..."
// into the serial column: each value comes from its own line, whatever codes surround the
// reply (known ones, the two-line ones, ones no table holds), with CR LF or lone CR line ends.
TEST(Queries, ValuesComeFromTheirOwnLinesWhateverTalkSurroundsThem) {
    // Unsolicited lines that may surround any reply: a signal report, a network status line, an
    // SMS notice spread over two lines, and a report no table names.
    const std::string hcsq = "\r\n^HCSQ: \"LTE\",33,40,135,11\r\n";
    const std::string ndis = "\r\n^NDISSTAT: 0,,,\"IPV4\"\r\n";
    const std::string cmt = "\r\n+CMT: ,24\r\n0891683108100005F0040D91683118325476F8\r\n";
    const std::string unknown = "\r\n^XLTEINFO: 4,1,\"OK\"\r\n";
    const std::vector<std::pair<std::string, std::string>> talks = {
        {hcsq, ndis}, {cmt, unknown}, {unknown + ndis, cmt}, {"", ""}};
    for (bool loneCr : {false, true}) {
        for (const auto& talk : talks) {
            const auto shaped = [&](const std::string& reply) {
                const std::string text = talk.first + reply + talk.second;
                // The second pass rewrites every line end as a lone CR, so the parsers cannot rely
                // on LF.
                return loneCr ? WithLineEnds(text, "\r") : text;
            };
            CScriptedLine line;
            line.On("AT+CGSN\r", {shaped(CGSN_REPLY)})
                .On("AT^ICCID?\r", {shaped("\r\n^ICCID: 89860012345678901234\r\n\r\nOK\r\n")})
                .On("ATI\r", {shaped("\r\nModel: ME909s-821\r\n\r\nOK\r\n")})
                .On("AT+CSQ\r", {shaped("\r\n+CSQ: 23,99\r\n\r\nOK\r\n")});
            DeviceCheckRecord record;
            record.moduleKind = MODULE_HUAWEI_ME909S;
            // The three queries share one line, and each must read its value only from the reply
            // to its own command.
            QuerySerialNumber(record, line);
            QueryIccid(record, line);
            QuerySignal(record, line);
            // Failure messages name the leading talk and the line-end style, so a failing pass can
            // be told apart.
            const std::string shape = talk.first + "|" + (loneCr ? "CR" : "CR LF");
            EXPECT_EQ(record.serialNumber, IMEI) << shape;
            EXPECT_EQ(record.iccid, " 89860012345678901234") << shape;
            EXPECT_EQ(record.signalText, " 23,99") << shape;
            EXPECT_EQ(record.rssi, 23) << shape;
            EXPECT_EQ(record.ber, 99) << shape;
        }
    }
}

}  // namespace
