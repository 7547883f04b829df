/*
 * Unit tests for the AT reply reader and the helpers in reply_values.h. Each case feeds a received
 * text and a reply expectation to the reader and checks what it decides. JudgeReply's verdict (how
 * the reply ended, the result code, its number, the deciding line, whether to wait for quiet) must
 * agree with IsReplyComplete. Further tests check that a gave-up exchange keeps only whole lines,
 * that CR, LF and CR LF split lines alike, and that unsolicited codes are stripped or handed over.
 * They also cover how a command's own reply prefix is derived, and the line finders and number
 * parsing.
 */
#include "at/at_reply.h"

#include <gtest/gtest.h>

#include <string>

#include "at/reply_values.h"

namespace {

// Builds an expectation from the await kind, the number of final results the exchange must see
// before its reply ends, and the command's own prefix. With 2, a lone OK leaves the reply unended.
ReplyExpectation Await(REPLY_AWAIT_t await, int32_t replies = 1, const char* ownPrefix = "") {
    ReplyExpectation expectation;
    expectation.await = await;
    expectation.replies = replies;
    expectation.ownPrefix = ownPrefix;
    return expectation;
}

// A CDMA read header for a UCS-2 body, and such a body whose bytes hold a line end and "OK".
const std::string CDMA_HEADER = "\r\n^HCMGR:13800138000,2024,5,31,17,30,5,0,6,4,0,0,0\r\n";
// The explicit length 8 keeps the embedded zero byte; built from a plain C string, the text would
// stop there.
const std::string CDMA_BODY_WITH_OK = std::string("\x0D\x0A\x4F\x4B\x0D\x0A\x00\x1A", 8);
// A new message shown in PDU mode: a header line and a PDU line.
const std::string CMT = "\r\n+CMT: ,24\r\n0891683108200105F0040D91683118325476F8000842\r\n";

// One row of the table: the text and expectation go in, then come the fields the verdict must
// hold. The number is -1 and the line is empty where the reply has none.
struct VerdictCase {
    const char* name;
    std::string text;
    ReplyExpectation expectation;
    REPLY_END_t end;
    RESULT_CODE_t result;
    int32_t number;
    const char* line;
    bool awaitsQuiet;
};

TEST(AtReplyTest, VerdictOfReplyTexts) {
    const ReplyExpectation plain = Await(AWAIT_FINAL_RESULT);
    // A true awaitsQuiet means the reply counts as ended, but the caller should still wait for the
    // line to go quiet. Besides the trailing-CR rows, this happens when an OK is read while a CDMA
    // body has not yet got its closing.
    const VerdictCase cases[] = {
        {"empty", "", plain, REPLY_END_NONE, RESULT_NONE, -1, "", false},
        {"ok", "\r\nOK\r\n", plain, REPLY_END_OK, RESULT_OK, -1, "OK", false},
        {"echo and ok", "AT\r\r\nOK\r\n", plain, REPLY_END_OK, RESULT_OK, -1, "OK", false},
        {"ok without its line end", "\r\nOK", plain, REPLY_END_NONE, RESULT_NONE, -1, "", false},
        // A CR ends a line: after a CR LF line end the LF may still follow, so the reply
        // ends once the line has stayed quiet; a modem that ends its lines with a lone CR
        // shows it in front of its last line, and its reply ends at once.
        {"ok with its LF to come", "\r\nOK\r", plain, REPLY_END_OK, RESULT_OK, -1, "OK", true},
        {"ok alone with a CR", "OK\r", plain, REPLY_END_OK, RESULT_OK, -1, "OK", true},
        {"CR-only modem", "\r+CSQ: 23,99\r\rOK\r", plain, REPLY_END_OK, RESULT_OK, -1, "OK", false},
        {"CR-only modem with echo", "AT+CSQ\r\rOK\r", plain, REPLY_END_OK, RESULT_OK, -1, "OK",
         false},
        {"ok ended by LF alone", "OK\n", plain, REPLY_END_OK, RESULT_OK, -1, "OK", false},
        {"value then ok", "\r\n+CSQ: 23,99\r\n\r\nOK\r\n", plain, REPLY_END_OK, RESULT_OK, -1, "OK",
         false},
        {"value only", "\r\n+CSQ: 23,99\r\n", plain, REPLY_END_NONE, RESULT_NONE, -1, "", false},
        {"error", "\r\nERROR\r\n", plain, REPLY_END_ERROR, RESULT_ERROR, -1, "ERROR", false},
        {"cme error", "\r\n+CME ERROR: 10\r\n", plain, REPLY_END_ERROR, RESULT_CME_ERROR, 10,
         "+CME ERROR: 10", false},
        {"cms error", "\r\n+CMS ERROR: 500\r\n", plain, REPLY_END_ERROR, RESULT_CMS_ERROR, 500,
         "+CMS ERROR: 500", false},
        {"verbose cme error", "\r\n+CME ERROR: SIM not inserted\r\n", plain, REPLY_END_ERROR,
         RESULT_CME_ERROR, -1, "+CME ERROR: SIM not inserted", false},
        {"module refusal", "\r\nCOMMAND NOT SUPPORT\r\n", plain, REPLY_END_ERROR,
         RESULT_COMMAND_NOT_SUPPORT, -1, "COMMAND NOT SUPPORT", false},
        {"too many parameters", "\r\nTOO MANY PARAMETERS\r\n", plain, REPLY_END_ERROR,
         RESULT_TOO_MANY_PARAMETERS, -1, "TOO MANY PARAMETERS", false},
        {"no carrier", "\r\nNO CARRIER\r\n", plain, REPLY_END_ERROR, RESULT_NO_CARRIER, -1,
         "NO CARRIER", false},
        {"busy", "\r\nBUSY\r\n", plain, REPLY_END_ERROR, RESULT_BUSY, -1, "BUSY", false},
        {"no answer", "\r\nNO ANSWER\r\n", plain, REPLY_END_ERROR, RESULT_NO_ANSWER, -1,
         "NO ANSWER", false},
        {"no dialtone", "\r\nNO DIALTONE\r\n", plain, REPLY_END_ERROR, RESULT_NO_DIALTONE, -1,
         "NO DIALTONE", false},
        {"ok inside a line", "\r\n+COPS: 0,0,\"OK\"\r\n", plain, REPLY_END_NONE, RESULT_NONE, -1,
         "", false},
        {"ok in a pdu line", "\r\n+CMGL: 1,0,,24\r\n0891683108200105F0OK\r\n", plain,
         REPLY_END_NONE, RESULT_NONE, -1, "", false},
        // Nothing of a reply follows its final result code: line noise after it is none of it.
        {"line noise after ok", "\r\nOK\r\n\r\nabc\r\n", plain, REPLY_END_OK, RESULT_OK, -1, "OK",
         false},
        {"line noise still arriving after ok", "\r\nOK\r\nab", plain, REPLY_END_NONE, RESULT_NONE,
         -1, "", false},
        {"unsolicited before", "\r\n^MODE:5,4\r\n\r\n+CSQ: 23,99\r\n\r\nOK\r\n", plain,
         REPLY_END_OK, RESULT_OK, -1, "OK", false},
        {"unsolicited after ok", "\r\nOK\r\n\r\n+CMTI: \"SM\",9\r\n", plain, REPLY_END_OK,
         RESULT_OK, -1, "OK", false},
        {"unknown code after ok", "\r\nOK\r\n\r\n^XLTE: 4,1\r\n", plain, REPLY_END_OK, RESULT_OK,
         -1, "OK", false},
        {"own prefix after ok", "\r\n+CREG: 0,1\r\n\r\nOK\r\n\r\n+CREG: 1\r\n",
         Await(AWAIT_FINAL_RESULT, 1, "+CREG:"), REPLY_END_OK, RESULT_OK, -1, "OK", false},
        {"unsolicited line still arriving", "\r\nOK\r\n\r\n^RSSI:1", plain, REPLY_END_NONE,
         RESULT_NONE, -1, "", false},
        {"only unsolicited", "\r\nRING\r\n", plain, REPLY_END_NONE, RESULT_NONE, -1, "", false},
        // The two-line codes: the header and its PDU line go together.
        {"new message after ok", "\r\nOK\r\n" + CMT, plain, REPLY_END_OK, RESULT_OK, -1, "OK",
         false},
        {"new message, PDU line to come", "\r\nOK\r\n\r\n+CMT: ,24\r\n", plain, REPLY_END_NONE,
         RESULT_NONE, -1, "", false},
        {"status report in PDU mode", "\r\nOK\r\n\r\n+CDS: 25\r\n0791683108\r\n", plain,
         REPLY_END_OK, RESULT_OK, -1, "OK", false},
        {"status report in text mode", "\r\nOK\r\n\r\n+CDS: 6,46,\"13800\",129\r\n", plain,
         REPLY_END_OK, RESULT_OK, -1, "OK", false},
        {"CDMA report with its body",
         "\r\nOK\r\n\r\n^HCMT:10086,2024,5,31,17,30,5,0,1,2,0,0,0,0\r\nOK" +
             std::string("\x00\x1A\r\n", 4),
         plain, REPLY_END_OK, RESULT_OK, -1, "OK", false},
        {"written command's reply first", "\r\nOK\r\n", Await(AWAIT_FINAL_RESULT, 2),
         REPLY_END_NONE, RESULT_NONE, -1, "", false},
        {"both replies", "\r\nOK\r\n\r\n^CPBR: 1,\"1\",129,\"WMSN\"\r\n\r\nOK\r\n",
         Await(AWAIT_FINAL_RESULT, 2), REPLY_END_OK, RESULT_OK, -1, "OK", false},
        {"prompt", "\r\n> ", Await(AWAIT_SEND_PROMPT), REPLY_END_PROMPT, RESULT_NONE, -1, "> ",
         false},
        {"prompt after unsolicited", "\r\n+CMTI: \"SM\",3\r\n\r\n> ", Await(AWAIT_SEND_PROMPT),
         REPLY_END_PROMPT, RESULT_NONE, -1, "> ", false},
        {"prompt refused", "\r\n+CMS ERROR: 304\r\n", Await(AWAIT_SEND_PROMPT), REPLY_END_ERROR,
         RESULT_CMS_ERROR, 304, "+CMS ERROR: 304", false},
        {"prompt not awaited", "\r\n> ", plain, REPLY_END_NONE, RESULT_NONE, -1, "", false},
        {"prompt with noise behind it", "\r\n> noise\r\nmore", Await(AWAIT_SEND_PROMPT),
         REPLY_END_PROMPT, RESULT_NONE, -1, "> noise", false},
        {"listing ends with sms done", "\r\n+CMGL: 1,1,,5\r\n0011\r\n\r\nSMS DONE\r\n",
         Await(AWAIT_LISTING_END), REPLY_END_LISTING_DONE, RESULT_NONE, -1, "SMS DONE", false},
        {"sms done is noise elsewhere", "\r\nSMS DONE\r\n", plain, REPLY_END_NONE, RESULT_NONE, -1,
         "", false},
        {"cdma send: ok is not the end", "\r\nOK\r\n", Await(AWAIT_CDMA_SEND_REPORT),
         REPLY_END_NONE, RESULT_NONE, -1, "", false},
        {"cdma send report after ok", "\r\nOK\r\n\r\n^HCMGSS:12\r\n", Await(AWAIT_CDMA_SEND_REPORT),
         REPLY_END_REPORT_SENT, RESULT_NONE, 12, "^HCMGSS:12", false},
        {"cdma send refused", "\r\n^HCMGSF:107\r\n", Await(AWAIT_CDMA_SEND_REPORT),
         REPLY_END_REPORT_FAILED, RESULT_NONE, 107, "^HCMGSF:107", false},
        {"cdma send error", "\r\nERROR\r\n", Await(AWAIT_CDMA_SEND_REPORT), REPLY_END_ERROR,
         RESULT_ERROR, -1, "ERROR", false},
        {"stored index", "\r\n+CMGW: 3\r\n", Await(AWAIT_STORED_INDEX), REPLY_END_STORED_INDEX,
         RESULT_NONE, 3, "+CMGW: 3", false},
        {"stored index not awaited", "\r\n+CMGW: 3\r\n", plain, REPLY_END_NONE, RESULT_NONE, -1, "",
         false},
        {"cdma body holding ok, closing to come", CDMA_HEADER + CDMA_BODY_WITH_OK.substr(0, 6),
         plain, REPLY_END_OK, RESULT_OK, -1, "OK", true},
        {"cdma body closed, no ok yet", CDMA_HEADER + CDMA_BODY_WITH_OK + "\r\n", plain,
         REPLY_END_NONE, RESULT_NONE, -1, "", false},
        {"cdma read whole", CDMA_HEADER + CDMA_BODY_WITH_OK + "\r\n\r\nOK\r\n", plain, REPLY_END_OK,
         RESULT_OK, -1, "OK", false},
        // A body that lacks its closing ends at the final result code that ends the text.
        {"cdma body without its closing", CDMA_HEADER + "\x4E\x2D\r\n\r\nOK\r\n", plain,
         REPLY_END_OK, RESULT_OK, -1, "OK", true},
        {"cdma body without its closing, still arriving", CDMA_HEADER + "\x4E\x2D\x4E", plain,
         REPLY_END_NONE, RESULT_NONE, -1, "", false},
    };
    // Every row is checked field by field, with its name streamed so that a failing row can be
    // identified.
    for (const VerdictCase& c : cases) {
        const ReplyVerdict verdict = JudgeReply(c.text, c.expectation);
        EXPECT_EQ(verdict.end, c.end) << c.name;
        EXPECT_EQ(verdict.result, c.result) << c.name;
        EXPECT_EQ(verdict.number, c.number) << c.name;
        EXPECT_EQ(verdict.line, c.line) << c.name;
        EXPECT_EQ(verdict.awaitsQuiet, c.awaitsQuiet) << c.name;
        // IsReplyComplete must report done exactly when JudgeReply found any end, an error or
        // prompt included; for "value only" both report not done.
        EXPECT_EQ(IsReplyComplete(c.text, c.expectation), c.end != REPLY_END_NONE) << c.name;
    }
}

// When an exchange gives up, text after the last line end is dropped. A trailing "noi" goes, while
// a text ending on a line end is unchanged. A CDMA header followed by one body byte keeps just the
// header, and "AT" with no line end yields an empty string.
TEST(AtReplyTest, AnExchangeThatGivesUpJudgesItsWholeLines) {
    EXPECT_EQ(WithoutUnendedRest("\r\nOK\r\nnoi"), "\r\nOK\r\n");
    EXPECT_EQ(WithoutUnendedRest("\r\nOK\r\n"), "\r\nOK\r\n");
    EXPECT_EQ(WithoutUnendedRest(CDMA_HEADER + "\x4E"), CDMA_HEADER);
    EXPECT_EQ(WithoutUnendedRest("AT"), "");
}

// The same reply is built with each line end and must split into the same four lines, the first
// one empty because the text starts with a line end; it must also be judged as ending with OK.
TEST(AtReplyTest, EveryLineEndSplitsLinesAlike) {
    for (const char* lineEnd : {"\r\n", "\r", "\n"}) {
        const std::string e = lineEnd;
        const std::string text = e + "+CSQ: 23,99" + e + e + "OK" + e;
        EXPECT_EQ(ReplyLines(text), (std::vector<std::string>{"", "+CSQ: 23,99", "", "OK"}))
            << e.size();
        EXPECT_EQ(JudgeReply(text, Await(AWAIT_FINAL_RESULT)).end, REPLY_END_OK) << e.size();
    }
    // An unended rest and a message body are no lines.
    EXPECT_EQ(ReplyLines(CDMA_HEADER + CDMA_BODY_WITH_OK + "\r\n\r\nOK\r\n\r\n+CS"),
              (std::vector<std::string>{"", CDMA_HEADER.substr(2, CDMA_HEADER.size() - 4), "", "",
                                        "OK", ""}));
}

// WithoutUnsolicited removes lines the expectation does not claim and leaves the rest byte for
// byte; `reply` is a bare line plus OK, the text every stripped input must come back to.
TEST(AtReplyTest, UnsolicitedCodesLeaveNoTrace) {
    const ReplyExpectation plain = Await(AWAIT_FINAL_RESULT);
    const std::string reply = "\r\n89860012345678901234\r\n\r\nOK\r\n";
    // Before, between and after the reply's lines, the rest reads as without them.
    EXPECT_EQ(WithoutUnsolicited("\r\n+CMTI: \"SM\",9\r\n" + reply, plain), reply);
    EXPECT_EQ(WithoutUnsolicited("\r\n89860012345678901234\r\n\r\n^MODE:5,4\r\n\r\nOK\r\n", plain),
              reply);
    EXPECT_EQ(WithoutUnsolicited(reply + "\r\n^RSSI:23\r\n\r\nRING\r\n", plain), reply);
    // The codes the Huawei manuals list besides the signal: LTE signal, connection state.
    EXPECT_EQ(
        WithoutUnsolicited(
            "\r\n^HCSQ: \"LTE\",33,40,135,11\r\n\r\n^NDISSTAT: 0,,,\"IPV4\"\r\n" + reply, plain),
        reply);
    // A two-line code goes with its PDU line, a CDMA report with its body.
    EXPECT_EQ(WithoutUnsolicited(CMT + reply, plain), reply);
    EXPECT_EQ(WithoutUnsolicited("\r\n^HCMT:10086,2024,5,31,17,30,5,0,1,2,0,0,0,0\r\nhi" +
                                     std::string("\x00\x1A\r\n", 4) + reply,
                                 plain),
              reply);
    // Echo in front, and an unended rest, stay byte for byte.
    EXPECT_EQ(WithoutUnsolicited("AT+CGSN\r\r\n^BOOT:1,0\r\n" + reply + "\r\n^DSF", plain),
              "AT+CGSN\r" + reply + "\r\n^DSF");
    // A prefix counts only at the start of a line, and the command's own prefix is its answer.
    EXPECT_EQ(WithoutUnsolicited("\r\n+COPS: 0,0,\"+CMTI:\"\r\n", plain),
              "\r\n+COPS: 0,0,\"+CMTI:\"\r\n");
    // With the expectation made from "AT+CREG?\r", the +CREG line is the command's answer and
    // stays. With the plain expectation, which has no own prefix, the same line counts as
    // unsolicited and is removed.
    EXPECT_EQ(WithoutUnsolicited("\r\n+CREG: 0,1\r\n\r\nOK\r\n", ExpectReplyTo("AT+CREG?\r")),
              "\r\n+CREG: 0,1\r\n\r\nOK\r\n");
    EXPECT_EQ(WithoutUnsolicited("\r\n+CREG: 0,1\r\n\r\nOK\r\n", plain), "\r\nOK\r\n");
    // What the exchange waits for is kept.
    EXPECT_EQ(WithoutUnsolicited("\r\nOK\r\n\r\n^HCMGSS:3\r\n", Await(AWAIT_CDMA_SEND_REPORT)),
              "\r\nOK\r\n\r\n^HCMGSS:3\r\n");
    EXPECT_EQ(WithoutUnsolicited("\r\nSMS FULL\r\n", Await(AWAIT_LISTING_END)), "\r\nSMS FULL\r\n");
    // What was left out is handed over whole, in order, a two-line code with its PDU line.
    std::string removed;
    // `removed` collects each stripped code without its leading line end, in arrival order. First
    // comes the +CMTI line, then the CMT header with its PDU line: CMT minus its first two bytes,
    // the CR LF.
    EXPECT_EQ(WithoutUnsolicited("\r\n+CMTI: \"SM\",9\r\n" + reply + CMT, plain, &removed), reply);
    EXPECT_EQ(removed, "+CMTI: \"SM\",9\r\n" + CMT.substr(2));
    // JudgedReply exposes the same leftovers in its unsolicited field, here the +CDSI line with
    // its line end.
    EXPECT_EQ(JudgedReply(reply + "\r\n+CDSI: \"SR\",2\r\n", plain).unsolicited,
              "+CDSI: \"SR\",2\r\n");
    // A message body is never taken for lines.
    const std::string body = std::string("\r\nRING\r\n\x00\x1A", 10);
    // The body holds RING between line ends, yet the whole read comes back unchanged, because the
    // text after the ^HCMGR header is treated as a body, not as lines.
    const std::string read =
        "\r\n^HCMGR:10086,2024,5,31,17,30,5,0,1,6,0,0,0\r\n" + body + "\r\nOK\r\n";
    EXPECT_EQ(WithoutUnsolicited(read, plain), read);
}

// The prefix is the code after "AT" up to "=", "?" or the line end, upper-cased and followed by a
// colon. A command without a + or ^ code (ATI), a PDU, or a bare "AT+" gives an empty prefix.
TEST(AtReplyTest, OwnReplyPrefixOfCommands) {
    EXPECT_EQ(OwnReplyPrefix("AT+CSQ\r"), "+CSQ:");
    EXPECT_EQ(OwnReplyPrefix("at^hcmgr=1\r\n"), "^HCMGR:");
    EXPECT_EQ(OwnReplyPrefix("AT^ICCID?\r"), "^ICCID:");
    EXPECT_EQ(OwnReplyPrefix("ATI\r"), "");
    EXPECT_EQ(OwnReplyPrefix("0891683108200105F0\x1A"), "");
    EXPECT_EQ(OwnReplyPrefix("AT+"), "");
}

// The reply mixes an echo, a ^HCSQ line, a bare serial number and a +CSQ line; BareLines keeps
// only the line that is neither echo, code nor result.
TEST(ReplyValues, LinesByPrefixAndShape) {
    const std::string reply =
        "AT+CGSN\r\r\n^HCSQ: \"LTE\",33\r\n861234567890123\r\n+CSQ: 23,99\r\n\r\nOK\r\n";
    std::string line;
    ASSERT_TRUE(FindPrefixedLine(reply, "+CSQ:", line));
    EXPECT_EQ(line, "+CSQ: 23,99");
    EXPECT_FALSE(FindPrefixedLine(reply, "+COPS:", line));
    EXPECT_EQ(BareLines(reply), std::vector<std::string>{"861234567890123"});
    EXPECT_EQ(SerialNumberLine(reply), "861234567890123");
    // A reply whose only bare lines are words yields an empty serial number.
    EXPECT_EQ(SerialNumberLine("\r\nRING\r\nCall Ready\r\n\r\nOK\r\n"), "");
    // A code line starts with one of +, ^, * or $, then a name, then a colon. A missing colon, an
    // empty name, or no leading sign makes it bare.
    for (const char* code : {"+CSQ: 1", "^HCSQ:", "^SCTM_B: 1", "*EMRDY: 1", "$QCSIMSTAT: 1"}) {
        EXPECT_TRUE(IsCodeLine(code)) << code;
    }
    for (const char* bare : {"RING", "+:", "^SYSSTART", "Serial Number: 1", "+CME ERROR x"}) {
        EXPECT_FALSE(IsCodeLine(bare)) << bare;
    }
    EXPECT_EQ(NumberAfterColon("+CMGS: 12"), 12);
    EXPECT_EQ(NumberAfterColon("^HCMGSS:7"), 7);
    // -1 marks "no number": here nothing follows the colon, and the ten-digit value on the next
    // line is refused the same way.
    EXPECT_EQ(NumberAfterColon("+CMGS: "), -1);
    EXPECT_EQ(NumberAfterColon("+CMS ERROR: 1234567890"), -1);  // more than nine digits
}

}  // namespace
