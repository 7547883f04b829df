// What the API answers about messages and modems, and the Prometheus text.
#include "gateway/api_documents.h"

#include <gtest/gtest.h>

namespace {

TEST(ApiDocuments, AMessageShowsTheModemThatLastTriedIt) {
    MessageRecord message;
    message.id = 17;
    message.destination = "13800138000";
    message.text = std::string("a\0b", 3);
    message.port = "COM3";
    message.createdMs = 1717176605000;  // 2024-06-01 01:30:05 at UTC+8

    // With a port set and no modem tried yet, the document shows that port and leaves iccid, error
    // and sent as JSON null rather than as empty strings.
    Json::Value queued = MessageJson(message);
    EXPECT_EQ(queued["port"].asString(), "COM3");  // where it will go
    EXPECT_TRUE(queued["iccid"].isNull());
    EXPECT_TRUE(queued["error"].isNull());
    EXPECT_TRUE(queued["sent"].isNull());
    EXPECT_EQ(queued["created"].asString(), "2024-06-01 01:30:05");
    EXPECT_EQ(queued["text"].asString(), message.text);
    EXPECT_NE(JsonBodyText(queued).find("\"text\":\"a\\u0000b\""), std::string::npos);

    // With port cleared and a modem recorded, "port" now shows modemPort and "iccid" the modem's
    // ICCID, alongside the attempt count and the send time.
    message.port = "";
    message.state = MESSAGE_SENT;
    message.modemId = 2;
    message.modemPort = "COM4";
    message.modemIccid = "89860012345678901234";
    message.attempts = 2;
    message.sentMs = 1717171200000;  // 2024-06-01 00:00:00 at UTC+8
    const Json::Value sent = MessageJson(message);
    EXPECT_EQ(sent["port"].asString(), "COM4");
    EXPECT_EQ(sent["iccid"].asString(), "89860012345678901234");
    EXPECT_EQ(sent["attempts"].asInt(), 2);
    EXPECT_EQ(sent["sent"].asString(), "2024-06-01 00:00:00");
    EXPECT_EQ(sent["state"].asString(), "sent");
}

TEST(ApiDocuments, TheDeliveryReportOnlyWhenOneWasAskedFor) {
    MessageRecord message;
    message.id = 3;
    message.state = MESSAGE_SENT;
    // Without reportRequested the document has no report member at all, not even a null one.
    EXPECT_FALSE(MessageJson(message).isMember("report"));
    message.reportRequested = true;
    // Requested but with no code yet, the report holds only status "pending". The expected texts
    // list their keys in alphabetical order, so the whole text can be compared.
    EXPECT_EQ(JsonBodyText(MessageJson(message)["report"]), R"({"status":"pending"})");
    message.reportCode = 0x20;  // the service centre still tries
    message.reportTime = "2024-06-01 09:00:05";
    EXPECT_EQ(JsonBodyText(MessageJson(message)["report"]),
              R"({"code":32,"status":"pending","time":"2024-06-01 09:00:05"})");
    // With reportOutcome set to DELIVERY_FAILED and code 0x41, the status turns to failed. Codes
    // print in decimal, so 0x41 shows as 65 (and 0x20 above as 32).
    message.reportOutcome = DELIVERY_FAILED;
    message.reportCode = 0x41;
    EXPECT_EQ(JsonBodyText(MessageJson(message)["report"]),
              R"({"code":65,"status":"failed","time":"2024-06-01 09:00:05"})");
}

TEST(ApiDocuments, AReceivedMessage) {
    InboxRecord row;
    row.id = 12;
    row.host = "gw1";
    row.port = "COM3";
    row.iccid = "89860012345678901234";
    row.sender = "+8613812345678";
    row.text = "\xe4\xbd\xa0\xe5\xa5\xbd";
    row.time = "2024-05-31 17:30:05";
    row.receivedMs = 1717176605000;  // 2024-06-01 01:30:05 at UTC+8
    row.parts = 2;
    row.complete = false;
    EXPECT_EQ(JsonBodyText(InboxJson(row)),
              "{\"com\":\"COM3\",\"complete\":false,\"from\":\"+8613812345678\",\"host\":\"gw1\","
              "\"iccid\":\"89860012345678901234\",\"id\":12,\"parts\":2,"
              "\"received\":\"2024-06-01 01:30:05\",\"text\":\"\xe4\xbd\xa0\xe5\xa5\xbd\","
              "\"time\":\"2024-05-31 17:30:05\"}");
}

TEST(ApiDocuments, MetricsCountEveryStateAndEscapeLabels) {
    MessageCounts counts;
    // Only two states are counted, yet a line is expected for every state with 0 where nothing was
    // counted, as the "unknown" line shows. Queue depth comes out as 5, the queued count, leaving
    // the 2 failed out.
    counts.byState[MESSAGE_QUEUED] = 5;
    counts.byState[MESSAGE_FAILED] = 2;
    ModemRecord modem;
    modem.port = "COM\"3\\\n";
    modem.imei = "861234567890123";
    modem.state = MODEM_BLOCKED;
    modem.sentTotal = 9;
    modem.failedTotal = 4;
    // The last argument, 3, comes back as vlcheck_inbox_waiting.
    const std::string text = MetricsText(counts, {modem}, 3);
    for (const char* line : {
             "vlcheck_messages{state=\"queued\"} 5\n",
             "vlcheck_messages{state=\"unknown\"} 0\n",
             "vlcheck_messages{state=\"failed\"} 2\n",
             "vlcheck_queue_depth 5\n",
             "vlcheck_inbox_waiting 3\n",
             "vlcheck_modems{state=\"blocked\"} 1\n",
             "vlcheck_modems{state=\"ready\"} 0\n",
             "vlcheck_modem_sent_total{host=\"\",com=\"COM\\\"3\\\\\\n\",imei=\"861234567890123\","
             "iccid=\"\"}"
             " 9\n",
             "vlcheck_modem_failed_total{host=\"\",com=\"COM\\\"3\\\\\\n\",imei="
             "\"861234567890123\",iccid="
             "\"\"} 4\n",
             "# TYPE vlcheck_modem_sent_total counter\n",
         }) {
        // Each line is searched for anywhere in the text, so neither their order nor any other
        // lines are checked.
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

// Ports sort by their number: compared as plain text, "COM10" would come before "COM2".
TEST(ApiDocuments, ModemsInPortNumberOrder) {
    std::vector<ModemRecord> modems(4);
    const char* ports[] = {"COM10", "COM2", "COM33", "COM9"};
    for (std::size_t i = 0; i < modems.size(); ++i) modems[i].port = ports[i];
    SortModemsByPort(modems);
    EXPECT_EQ(modems[0].port, "COM2");
    EXPECT_EQ(modems[1].port, "COM9");
    EXPECT_EQ(modems[2].port, "COM10");
    EXPECT_EQ(modems[3].port, "COM33");
}

}  // namespace
