/*
 * Checks the JSON text that ResultDocumentText builds from send result records, and the fixed
 * documents that ErrorDocumentText returns. Some tests compare against whole expected strings,
 * which fixes the layout exactly: three-space indent, " : " between name and value, members in
 * name order, and a newline at the end. The other tests parse the text back with JsonCpp's Reader
 * and look only at members, so spacing does not matter to them. Record is the one helper, and
 * every test starts from it.
 */
#include "report/result_document.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <iterator>
#include <string>
#include <vector>

#include "report/error_documents.h"

namespace {

// The literal is the Windows device path \\.\COM3 with its backslashes escaped; the documents
// report it as plain COM3.
SendResultRecord Record(int32_t code, const std::string& message = std::string()) {
    SendResultRecord record;
    record.com = "\\\\.\\COM3";
    record.number = "13812345678";
    record.time = "2024-06-01 01:30:05";
    record.code = code;
    record.message = message;
    return record;
}

TEST(ResultDocument, LaysOutOneMessageLikeTheStyledWriter) {
    // The record's own message "ignored" never appears: a successful send reports the fixed text
    // Succeed.
    EXPECT_EQ(ResultDocumentText({Record(SEND_SUCCEED, "ignored")}),
              "{\n"
              "   \"code\" : 0,\n"
              "   \"message\" : \"param is ok\",\n"
              "   \"result\" : [\n"
              "      {\n"
              "         \"code\" : 0,\n"
              "         \"com\" : \"COM3\",\n"
              "         \"message\" : \"Succeed\",\n"
              "         \"number\" : \"13812345678\",\n"
              "         \"time\" : \"2024-06-01 01:30:05\"\n"
              "      }\n"
              "   ]\n"
              "}\n");
}

TEST(ResultDocument, NoResultsLeavesOutTheResultMember) {
    // With no records the result member is left out entirely, unlike the error documents, which
    // carry an empty array.
    EXPECT_EQ(ResultDocumentText({}),
              "{\n"
              "   \"code\" : 0,\n"
              "   \"message\" : \"param is ok\"\n"
              "}\n");
}

// What a script reads in each result of the document: the code and its English message, the
// device's own failure text for a failed send.
TEST(ResultDocument, EachResultCarriesItsCodeAndEnglishMessage) {
    const struct {
        int32_t code;
        const char* message;
    } cases[] = {
        {0, "Succeed"},           {1, "+CMS ERROR: 304"},       {2, "Device Not AT"},
        {3, "Not Varnel Device"}, {4, "No SIM CARD In Device"}, {5, "No Signal"},
        {6, "No Such Port"},      {7, "Not Varnel Sms Device"}, {8, "Port Busy"},
        {9, "Not Sent"},          {10, "Unknown reason"},       {-1, "Unknown reason"},
    };
    std::vector<SendResultRecord> records;
    // Every record carries the same device text, but only code 1 shows it. The other codes show
    // their fixed English message, and codes outside 0 to 9, such as 10 and -1, show Unknown
    // reason.
    for (const auto& c : cases) records.push_back(Record(c.code, "+CMS ERROR: 304"));
    records.push_back(Record(SEND_FAILED));  // a failure without a text of its own
    Json::Value root;
    ASSERT_TRUE(Json::Reader().parse(ResultDocumentText(records), root));
    ASSERT_EQ(root["result"].size(), records.size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(root["result"][static_cast<int>(i)]["code"].asInt(), cases[i].code);
        EXPECT_EQ(root["result"][static_cast<int>(i)]["message"].asString(), cases[i].message)
            << cases[i].code;
    }
    // The record after the table is a failed send with an empty text, and it gets an empty message
    // rather than a fixed one.
    EXPECT_EQ(root["result"][static_cast<int>(std::size(cases))]["message"].asString(), "");
}

TEST(ResultDocument, KeepsTheFlowsOrderAndParsesBack) {
    std::vector<SendResultRecord> records = {Record(SEND_SUCCEED), Record(SEND_NO_SIM_CARD)};
    // Changing only the second record shows that each result keeps its own fields in input order.
    // COM12 checks that two digits survive the removal of the prefix.
    records[1].com = "\\\\.\\COM12";
    records[1].number = "10086";
    Json::Value root;
    ASSERT_TRUE(Json::Reader().parse(ResultDocumentText(records), root));
    ASSERT_EQ(root["result"].size(), 2u);
    EXPECT_EQ(root["result"][0]["com"].asString(), "COM3");
    EXPECT_EQ(root["result"][1]["com"].asString(), "COM12");
    EXPECT_EQ(root["result"][1]["number"].asString(), "10086");
    EXPECT_EQ(root["result"][1]["code"].asInt(), 4);
}

// A modem's failure text may hold any bytes: control characters are escaped, and bytes that
// are not valid text of the console code page still give a valid, all-ASCII document.
TEST(ResultDocument, FailureTextOfAnyBytesStaysValidJson) {
    const std::string text =
        ResultDocumentText({Record(SEND_FAILED, "ERROR\r\"quoted\"\\ \x1f tail \xff\xfe\x80 end")});
    EXPECT_NE(text.find(R"("message" : "ERROR\r\"quoted\"\\ \u001f tail )"), std::string::npos)
        << text;
    for (unsigned char c : text) {
        EXPECT_LT(c, 0x80);
    }
    Json::Value root;
    ASSERT_TRUE(Json::Reader().parse(text, root));
    const std::string message = root["result"][0]["message"].asString();
    // The first 16 characters are ERROR, CR, the quoted word in quotes, a backslash and a space;
    // only the valid start and end are compared, so what the three invalid bytes turn into is left
    // open.
    EXPECT_EQ(message.substr(0, 16), "ERROR\r\"quoted\"\\ ");
    EXPECT_EQ(message.substr(message.size() - 4), " end");
}

TEST(ErrorDocuments, AreTheFixedTextsInTheSameLayout) {
    // The three error documents carry codes 1 to 3, each with an empty result array on a single
    // line.
    EXPECT_EQ(ErrorDocumentText(ERROR_DOCUMENT_PORT),
              "{\n   \"code\" : 1,\n   \"message\" : \"com port error\",\n   \"result\" : []\n}\n");
    EXPECT_EQ(ErrorDocumentText(ERROR_DOCUMENT_NUMBER),
              "{\n   \"code\" : 2,\n   \"message\" : \"phone number error\",\n   \"result\" : "
              "[]\n}\n");
    EXPECT_EQ(ErrorDocumentText(ERROR_DOCUMENT_ARGUMENT_COUNT),
              "{\n   \"code\" : 3,\n   \"message\" : \"param count error\",\n   \"result\" : "
              "[]\n}\n");
}

}  // namespace
