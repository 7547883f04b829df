#include <gtest/gtest.h>

#include <string>

#include "codec/pdu_decoder.h"
#include "codec/sms_status_report.h"

namespace {

// Service centre +8613800100500, then the TPDU.
const char SERVICE_CENTRE[] = "0891683108100005F0";

// A status report to a national number: first octet 06, the given reference, recipient and
// TP-ST; service centre time 2024-06-01 16:05:20, discharge time 16:05:27, zone +8 hours.
std::string Report(const char* reference, const char* recipient, const char* status) {
    return std::string(SERVICE_CENTRE) + "06" + reference + recipient + "42601061500223" +
           "42601061507223" + status;
}

struct ReportCase {
    const char* source;
    std::string line;
    int32_t tpduOctets;
    bool complete;
    const char* serviceCentre;
    int reference;
    const char* recipient;
    const char* scTimestamp;
    const char* dischargeTime;
    int status;
    DELIVERY_OUTCOME_t outcome;
};

TEST(DecodeStatusReportPduTest, ReadsPublishedAndCrossCheckedReports) {
    const ReportCase cases[] = {
        // A +CDS line as it was published with its explanation (amro.blogspot.com, "Receiving
        // SMS Status Report Message", 2007): the module left the service centre field out, which
        // the announced 25 octets show. python3-gammu reads the same fields.
        {"published, no service centre field", "06000B910221815716F2709021510121807090215101718000",
         25, true, "", 0x00, "+20121875612", "07091215101208", "07091215101708", 0x00,
         DELIVERY_DELIVERED},
        // The same TPDU behind a service centre field, the way TS 27.005 writes +CDS and +CMGR.
        {"published, service centre in front",
         std::string(SERVICE_CENTRE) + "06000B910221815716F2709021510121807090215101718000", 25,
         true, "8613800100500", 0x00, "+20121875612", "07091215101208", "07091215101708", 0x00,
         DELIVERY_DELIVERED},
        // Built for the TP-ST groups of 3GPP TS 23.040 9.2.3.15; python3-gammu 1.42 DecodePDU
        // reads the same reference, recipient, times and status from each, and calls them
        // Delivered, Pending and Failed as here, except 0x03 and 0x80 (reserved), which it
        // calls Unknown.
        {"received by the recipient", Report("05", "0B813118325476F8", "00"), -1, true,
         "8613800100500", 0x05, "13812345678", "24060116052032", "24060116052732", 0x00,
         DELIVERY_DELIVERED},
        {"forwarded, delivery unconfirmed", Report("FF", "0D91683118325476F8", "01"), -1, true,
         "8613800100500", 0xFF, "+8613812345678", "24060116052032", "24060116052732", 0x01,
         DELIVERY_DELIVERED},
        {"reserved, transaction completed", Report("15", "0B813118325476F8", "03"), -1, true,
         "8613800100500", 0x15, "13812345678", "24060116052032", "24060116052732", 0x03,
         DELIVERY_DELIVERED},
        {"congestion, still trying", Report("11", "0B813118325476F8", "20"), -1, true,
         "8613800100500", 0x11, "13812345678", "24060116052032", "24060116052732", 0x20,
         DELIVERY_PENDING},
        {"validity period expired", Report("12", "0B813118325476F8", "46"), -1, true,
         "8613800100500", 0x12, "13812345678", "24060116052032", "24060116052732", 0x46,
         DELIVERY_FAILED},
        {"error in the recipient, given up", Report("13", "0B813118325476F8", "65"), -1, true,
         "8613800100500", 0x13, "13812345678", "24060116052032", "24060116052732", 0x65,
         DELIVERY_FAILED},
        {"reserved, high bit", Report("14", "0B813118325476F8", "80"), -1, true, "8613800100500",
         0x14, "13812345678", "24060116052032", "24060116052732", 0x80, DELIVERY_FAILED},
        // Not a status report: an SMS-DELIVER (first octet 04) gives false.
        {"a deliver PDU",
         std::string(SERVICE_CENTRE) + "04" + "00" +
             "0B813118325476F8426010615002234260106150722300",
         -1, false, "8613800100500", 0x00, "13812345678", "24060116052032", "24060116052732", 0x00,
         DELIVERY_DELIVERED},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.source);
        SmsStatusReport report;
        report.recipient = "stale";
        EXPECT_EQ(DecodeStatusReportPdu(c.line, c.tpduOctets, report), c.complete);
        EXPECT_EQ(report.serviceCentre, c.serviceCentre);
        EXPECT_EQ(report.messageReference, c.reference);
        EXPECT_EQ(report.recipient, c.recipient);
        EXPECT_EQ(report.scTimestamp, c.scTimestamp);
        EXPECT_EQ(report.dischargeTime, c.dischargeTime);
        EXPECT_EQ(report.status, c.status);
        EXPECT_EQ(report.outcome, c.outcome);
    }
}

TEST(DecodeStatusReportPduTest, ATruncatedLineGivesShortFieldsAndNoReport) {
    const std::string whole = Report("05", "0D91683118325476F8", "46");
    SmsStatusReport full;
    ASSERT_TRUE(DecodeStatusReportPdu(whole, -1, full));
    for (size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        // A copy of exactly that length: a read past it is the sanitizers' to find.
        const std::string cut = whole.substr(0, length);
        SmsStatusReport report;
        EXPECT_FALSE(DecodeStatusReportPdu(cut, -1, report));
        EXPECT_EQ(full.recipient.compare(0, report.recipient.size(), report.recipient), 0);
        EXPECT_LE(report.scTimestamp.size(), full.scTimestamp.size());
        EXPECT_LE(report.dischargeTime.size(), full.dischargeTime.size());
        EXPECT_EQ(report.status, 0);
    }
    // Nordic's nRF91 AT command reference shows "+CDS: 25" with a line of 24 octets (TP-MR is
    // missing), which python3-gammu cannot decode either; an address length of 255 digits;
    // bytes that are not hex. Each stays inside its line and is no report.
    for (const std::string& line : {std::string("060C91534810325476171160316255001711603152120000"),
                                    "0006FFFF91" + std::string(40, 'Z')}) {
        SmsStatusReport report;
        EXPECT_FALSE(DecodeStatusReportPdu(line, 25, report)) << line;
        EXPECT_LE(report.recipient.size(), 33u);
    }
}

TEST(ClassifyDeliveryStatusTest, FollowsTheGroupsOfTpStatus) {
    const struct {
        uint8_t status;
        DELIVERY_OUTCOME_t outcome;
    } cases[] = {
        {0x00, DELIVERY_DELIVERED}, {0x02, DELIVERY_DELIVERED}, {0x1F, DELIVERY_DELIVERED},
        {0x20, DELIVERY_PENDING},   {0x25, DELIVERY_PENDING},   {0x3F, DELIVERY_PENDING},
        {0x40, DELIVERY_FAILED},    {0x49, DELIVERY_FAILED},    {0x5F, DELIVERY_FAILED},
        {0x60, DELIVERY_FAILED},    {0x7F, DELIVERY_FAILED},    {0x80, DELIVERY_FAILED},
        {0xA0, DELIVERY_FAILED},    {0xFF, DELIVERY_FAILED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClassifyDeliveryStatus(c.status), c.outcome) << int{c.status};
    }
    EXPECT_STREQ(DeliveryOutcomeName(DELIVERY_DELIVERED), "delivered");
    EXPECT_STREQ(DeliveryOutcomeName(DELIVERY_PENDING), "pending");
    EXPECT_STREQ(DeliveryOutcomeName(DELIVERY_FAILED), "failed");
}

TEST(SmsTimestampTextTest, WritesTheDischargeTimeAsTheReadDocumentDoes) {
    EXPECT_EQ(SmsTimestampText("24060116052732"), "24-06-01 16:05:27");
    EXPECT_EQ(SmsTimestampText("240601160527"), "");
}

}  // namespace
