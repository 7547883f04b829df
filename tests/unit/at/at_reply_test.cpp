#include "at/at_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CompletionCase {
    const char* name;
    std::string text;
    ReplyExpectation expectation;
    bool complete;
};

ReplyExpectation Await(REPLY_AWAIT_t await, int32_t replies = 1, const char* ownPrefix = "") {
    ReplyExpectation expectation;
    expectation.await = await;
    expectation.replies = replies;
    expectation.ownPrefix = ownPrefix;
    return expectation;
}

// A CDMA read header for a UCS-2 body, and such a body whose bytes hold a line end and "OK".
const std::string CDMA_HEADER = "\r\n^HCMGR:13800138000,2024,5,31,17,30,5,0,6,4,0,0,0\r\n";
const std::string CDMA_BODY_WITH_OK = std::string("\x0D\x0A\x4F\x4B\x0D\x0A\x00\x1A", 8);

TEST(AtReplyTest, CompletionOfReplyTexts) {
    const CompletionCase cases[] = {
        {"empty", "", Await(AWAIT_FINAL_RESULT), false},
        {"ok", "\r\nOK\r\n", Await(AWAIT_FINAL_RESULT), true},
        {"echo and ok", "AT\r\r\nOK\r\n", Await(AWAIT_FINAL_RESULT), true},
        {"ok without its line end", "\r\nOK", Await(AWAIT_FINAL_RESULT), false},
        {"ok with a lone CR", "\r\nOK\r", Await(AWAIT_FINAL_RESULT), false},
        {"ok ended by LF alone", "OK\n", Await(AWAIT_FINAL_RESULT), true},
        {"value then ok", "\r\n+CSQ: 23,99\r\n\r\nOK\r\n", Await(AWAIT_FINAL_RESULT), true},
        {"value only", "\r\n+CSQ: 23,99\r\n", Await(AWAIT_FINAL_RESULT), false},
        {"error", "\r\nERROR\r\n", Await(AWAIT_FINAL_RESULT), true},
        {"cme error", "\r\n+CME ERROR: 10\r\n", Await(AWAIT_FINAL_RESULT), true},
        {"cms error", "\r\n+CMS ERROR: 500\r\n", Await(AWAIT_FINAL_RESULT), true},
        {"module code", "\r\nCOMMAND NOT SUPPORT\r\n", Await(AWAIT_FINAL_RESULT), true},
        {"no carrier", "\r\nNO CARRIER\r\n", Await(AWAIT_FINAL_RESULT), true},
        {"ok inside a line", "\r\n+COPS: 0,0,\"OK\"\r\n", Await(AWAIT_FINAL_RESULT), false},
        {"ok in a pdu line", "\r\n+CMGL: 1,0,,24\r\n0891683108200105F0OK\r\n",
         Await(AWAIT_FINAL_RESULT), false},
        {"ok not at the end", "\r\nOK\r\n\r\n+CMGL: 1,0,,24\r\n", Await(AWAIT_FINAL_RESULT), false},
        {"unsolicited before", "\r\n^MODE:5,4\r\n\r\n+CSQ: 23,99\r\n\r\nOK\r\n",
         Await(AWAIT_FINAL_RESULT), true},
        {"unsolicited after ok", "\r\nOK\r\n\r\n+CMTI: \"SM\",9\r\n", Await(AWAIT_FINAL_RESULT),
         true},
        {"unsolicited line still arriving", "\r\nOK\r\n\r\n^RSSI:1", Await(AWAIT_FINAL_RESULT),
         false},
        {"only unsolicited", "\r\nRING\r\n", Await(AWAIT_FINAL_RESULT), false},
        {"written command's reply first", "\r\nOK\r\n", Await(AWAIT_FINAL_RESULT, 2), false},
        {"both replies", "\r\nOK\r\n\r\n+CPBR: 1,\"1\",129,\"WMSN\"\r\n\r\nOK\r\n",
         Await(AWAIT_FINAL_RESULT, 2), true},
        {"prompt", "\r\n> ", Await(AWAIT_SEND_PROMPT), true},
        {"prompt after unsolicited", "\r\n+CMTI: \"SM\",3\r\n\r\n> ", Await(AWAIT_SEND_PROMPT),
         true},
        {"prompt refused", "\r\n+CMS ERROR: 304\r\n", Await(AWAIT_SEND_PROMPT), true},
        {"prompt not awaited", "\r\n> ", Await(AWAIT_FINAL_RESULT), false},
        {"listing ends with sms done", "\r\n+CMGL: 1,1,,5\r\n0011\r\n\r\nSMS DONE\r\n",
         Await(AWAIT_LISTING_END), true},
        {"sms done is noise elsewhere", "\r\nSMS DONE\r\n", Await(AWAIT_FINAL_RESULT), false},
        {"cdma send: ok is not the end", "\r\nOK\r\n", Await(AWAIT_CDMA_SEND_REPORT), false},
        {"cdma send report after ok", "\r\nOK\r\n\r\n^HCMGSS:12\r\n", Await(AWAIT_CDMA_SEND_REPORT),
         true},
        {"cdma send refused", "\r\n^HCMGSF:107\r\n", Await(AWAIT_CDMA_SEND_REPORT), true},
        {"cdma send error", "\r\nERROR\r\n", Await(AWAIT_CDMA_SEND_REPORT), true},
        {"cdma body holding ok", CDMA_HEADER + CDMA_BODY_WITH_OK.substr(0, 6),
         Await(AWAIT_FINAL_RESULT), false},
        {"cdma body closed, no ok yet", CDMA_HEADER + CDMA_BODY_WITH_OK + "\r\n",
         Await(AWAIT_FINAL_RESULT), false},
        {"cdma read whole", CDMA_HEADER + CDMA_BODY_WITH_OK + "\r\n\r\nOK\r\n",
         Await(AWAIT_FINAL_RESULT), true},
    };
    for (const CompletionCase& c : cases) {
        EXPECT_EQ(IsReplyComplete(c.text, c.expectation), c.complete) << c.name;
    }
}

TEST(AtReplyTest, UnsolicitedLinesLeaveNoTrace) {
    const ReplyExpectation plain = Await(AWAIT_FINAL_RESULT);
    const std::string reply = "\r\n89860012345678901234\r\n\r\nOK\r\n";
    // Before, between and after the reply's lines, the rest reads as without them.
    EXPECT_EQ(WithoutUnsolicited("\r\n+CMTI: \"SM\",9\r\n" + reply, plain), reply);
    EXPECT_EQ(WithoutUnsolicited("\r\n89860012345678901234\r\n\r\n^MODE:5,4\r\n\r\nOK\r\n", plain),
              reply);
    EXPECT_EQ(WithoutUnsolicited(reply + "\r\n^RSSI:23\r\n\r\nRING\r\n", plain), reply);
    // Echo in front, and an unended rest, stay byte for byte.
    EXPECT_EQ(WithoutUnsolicited("AT+CGSN\r\r\n^BOOT:1,0\r\n" + reply + "\r\n^DSF", plain),
              "AT+CGSN\r" + reply + "\r\n^DSF");
    // A prefix counts only at the start of a line, and the command's own prefix is its answer.
    EXPECT_EQ(WithoutUnsolicited("\r\n+COPS: 0,0,\"+CMTI:\"\r\n", plain),
              "\r\n+COPS: 0,0,\"+CMTI:\"\r\n");
    EXPECT_EQ(WithoutUnsolicited("\r\n+CREG: 0,1\r\n\r\nOK\r\n", ExpectReplyTo("AT+CREG?\r")),
              "\r\n+CREG: 0,1\r\n\r\nOK\r\n");
    EXPECT_EQ(WithoutUnsolicited("\r\n+CREG: 0,1\r\n\r\nOK\r\n", plain), "\r\nOK\r\n");
    // What the exchange waits for is kept.
    EXPECT_EQ(WithoutUnsolicited("\r\nOK\r\n\r\n^HCMGSS:3\r\n", Await(AWAIT_CDMA_SEND_REPORT)),
              "\r\nOK\r\n\r\n^HCMGSS:3\r\n");
    EXPECT_EQ(WithoutUnsolicited("\r\nSMS FULL\r\n", Await(AWAIT_LISTING_END)), "\r\nSMS FULL\r\n");
    // A message body is never taken for lines.
    const std::string body = std::string("\r\nRING\r\n\x00\x1A", 10);
    const std::string read =
        "\r\n^HCMGR:10086,2024,5,31,17,30,5,0,1,6,0,0,0\r\n" + body + "\r\nOK\r\n";
    EXPECT_EQ(WithoutUnsolicited(read, plain), read);
}

TEST(AtReplyTest, OwnReplyPrefixOfCommands) {
    EXPECT_EQ(OwnReplyPrefix("AT+CSQ\r"), "+CSQ:");
    EXPECT_EQ(OwnReplyPrefix("at^hcmgr=1\r\n"), "^HCMGR:");
    EXPECT_EQ(OwnReplyPrefix("AT^ICCID?\r"), "^ICCID:");
    EXPECT_EQ(OwnReplyPrefix("ATI\r"), "");
    EXPECT_EQ(OwnReplyPrefix("0891683108200105F0\x1A"), "");
    EXPECT_EQ(OwnReplyPrefix("AT+"), "");
}

}  // namespace
