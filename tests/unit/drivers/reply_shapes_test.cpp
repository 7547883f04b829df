// Replies in the shapes real modems send them, driven through the reply reader and the
// drivers' handlers as an exchange drives them: CR LF or a lone CR, unsolicited codes in front
// of, between and after the reply's lines (known ones, the two-line ones, and codes the reader's
// table does not know), a CDMA body without its closing, and every final result code.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drivers/command_executor.h"
#include "drivers/driver_factory.h"
#include "drivers/phone_card_base.h"
#include "support/judged_reply.h"
#include "support/line_ends.h"

namespace {

// A new message shown in PDU mode: its header line and its PDU line.
const std::string CMT =
    "\r\n+CMT: ,27\r\n0891683108100005F0040D91683118325476F800084250137103502308\r\n";
// An LTE signal report the modem sends unasked; rows put it ahead of, inside or after a reply, and
// the handler's verdict and kept value must not change.
const std::string HCSQ = "\r\n^HCSQ: \"LTE\",33,40,135,11\r\n";
const std::string NDISSTAT = "\r\n^NDISSTAT: 0,,,\"IPV4\"\r\n";
// Shaped like the other unsolicited codes but absent from the reader's table, so the reader cannot
// know it by name; the rows check that the handlers still leave it out of what they keep.
const std::string UNKNOWN = "\r\n^XLTEINFO: 4,1,\"OK\"\r\n";

// Passes the whole reply through WithLineEnds with "\r" as the line end, for the rows named "lone
// CR", so each reply shape is also tried in the other framing.
std::string LoneCr(const std::string& text) {
    return WithLineEnds(text, "\r");
}

// One row of the table: the driver to build, the handler to call, the command written and what the
// reader waits for, the raw text the modem sent, and the verdict and kept value the handler must
// produce.
struct ShapeCase {
    const char* name;
    int32_t phoneType;
    ResponseHandler handler;
    std::string command;
    REPLY_AWAIT_t await;
    std::string text;
    COM_CMD_OPERATE_RESULT_t result;
    std::function<std::string(const CPhoneCardBase&)> value;  // what the handler kept
    std::string expected;
};

std::string Signal(const CPhoneCardBase& driver) {
    return driver.m_signal;
}
std::string Iccid(const CPhoneCardBase& driver) {
    return driver.m_iccid;
}
std::string Serial(const CPhoneCardBase& driver) {
    return driver.m_serial;
}
std::string ServiceCentre(const CPhoneCardBase& driver) {
    return driver.m_serviceCentre;
}
std::string LastError(const CPhoneCardBase& driver) {
    return driver.m_lastError;
}
std::string Reference(const CPhoneCardBase& driver) {
    // The reference number is an integer field; turning it into text lets "42" and "5" sit in the
    // same expected column as the string values.
    return std::to_string(driver.m_messageReference);
}
// Joins the text of every kept message, each followed by "|". One message "A" gives "A|", a stray
// second message shows up as an extra piece, and no messages at all gives "".
std::string MessageTexts(const CPhoneCardBase& driver) {
    std::string texts;
    for (const ReceivedSms& message : driver.m_messages) texts += message.messageText + "|";
    return texts;
}

// Wrappers that give the member handlers the free-function shape of ResponseHandler, so a table
// row can hold them.
COM_CMD_OPERATE_RESULT_t SignalHandler(CPhoneCardBase* driver, const AtReply& reply) {
    return driver->OnReadSignalResponse(reply);
}
COM_CMD_OPERATE_RESULT_t IccidHandler(CPhoneCardBase* driver, const AtReply& reply) {
    return driver->OnReadIccidResponse(reply);
}
COM_CMD_OPERATE_RESULT_t SerialHandler(CPhoneCardBase* driver, const AtReply& reply) {
    return driver->OnReadSerialResponse(reply);
}
// OnReadMessageResponse answers with a bool, so it is mapped onto the success and failure codes
// the other handlers return.
COM_CMD_OPERATE_RESULT_t ReadHandler(CPhoneCardBase* driver, const AtReply& reply) {
    return driver->OnReadMessageResponse(reply) ? COM_CMD_OPERATE_SUCCESS : COM_CMD_OPERATE_FAILED;
}

// A GSM listing of one message "A" at index 1.
const std::string LISTING_ENTRY =
    "\r\n+CMGL: 1,1,,20\r\n0891683108100005F0040D91683118325476F80008425013710350230200"
    "41\r\n";
// A CDMA read header. The rows follow it with a raw body, once without its closing bytes and once
// with them, and both must give the same text.
const std::string CDMA_HEADER = "\r\n^HCMGR:13912345678,2024,01,02,03,04,05,0,6,4,0,0,0,1\r\n";

// Builds the table afresh on each call. csq, iccid and csca are whole replies ending in OK, which
// the rows wrap in unsolicited codes or rewrite with lone CRs.
std::vector<ShapeCase> Cases() {
    const std::string csq = "\r\n+CSQ: 23,99\r\n\r\nOK\r\n";
    const std::string iccid = "\r\n^ICCID: 89860012345678901234\r\n\r\nOK\r\n";
    const std::string csca = "\r\n+CSCA: \"+8613800100500\",145\r\n\r\nOK\r\n";
    // The PDU text written after the send prompt, ending in Ctrl-Z (\x1A); the handler judges only
    // the modem's answer to it.
    const std::string payload = "0891683108100005F011000B813118325476F80008AA0400410042\x1A";
    std::vector<ShapeCase> cases = {
        {"signal, LTE report ahead", PHONE_TYPE_QV70_A, SignalHandler, "at+csq\r\n",
         AWAIT_FINAL_RESULT, HCSQ + csq, COM_CMD_OPERATE_SUCCESS, Signal, " 23,99"},
        {"signal, code missing from the table ahead", PHONE_TYPE_QV70_A, SignalHandler,
         "at+csq\r\n", AWAIT_FINAL_RESULT, UNKNOWN + csq, COM_CMD_OPERATE_SUCCESS, Signal,
         " 23,99"},
        {"signal, code missing from the table after", PHONE_TYPE_QV70_A, SignalHandler,
         "at+csq\r\n", AWAIT_FINAL_RESULT, csq + UNKNOWN, COM_CMD_OPERATE_SUCCESS, Signal,
         " 23,99"},
        {"signal, lone CR", PHONE_TYPE_QG52_UP, SignalHandler, "at+csq\r\n", AWAIT_FINAL_RESULT,
         LoneCr(HCSQ + csq + NDISSTAT), COM_CMD_OPERATE_SUCCESS, Signal, " 23,99"},
        {"iccid, connection state between", PHONE_TYPE_QV70_A, IccidHandler, "AT^ICCID?\r\n",
         AWAIT_FINAL_RESULT,
         "\r\n^ICCID: 89860012345678901234\r\n" + NDISSTAT + HCSQ + "\r\nOK\r\n",
         COM_CMD_OPERATE_SUCCESS, Iccid, "89860012345678901234"},
        {"iccid, new message in front", PHONE_TYPE_QV70_A, IccidHandler, "AT^ICCID?\r\n",
         AWAIT_FINAL_RESULT, CMT + iccid, COM_CMD_OPERATE_SUCCESS, Iccid, "89860012345678901234"},
        {"iccid refused", PHONE_TYPE_QV70_A, IccidHandler, "AT^ICCID?\r\n", AWAIT_FINAL_RESULT,
         HCSQ + "\r\n+CME ERROR: 10\r\n", COM_CMD_OPERATE_FAILED, Iccid, ""},
        // A PDU line left in front of the reply is no serial number.
        {"serial, new message in front", PHONE_TYPE_QG52_UP, SerialHandler, "AT+CGSN\r\n",
         AWAIT_FINAL_RESULT, CMT + "\r\n861234567890123\r\n\r\nOK\r\n", COM_CMD_OPERATE_SUCCESS,
         Serial, "861234567890123"},
        {"serial, LTE report in front, lone CR", PHONE_TYPE_QG52_UP, SerialHandler, "AT+CGSN\r\n",
         AWAIT_FINAL_RESULT, LoneCr(HCSQ + "\r\n861234567890123\r\n\r\nOK\r\n"),
         COM_CMD_OPERATE_SUCCESS, Serial, "861234567890123"},
        {"service centre, code missing from the table between", PHONE_TYPE_QL44_RT_UP,
         ServiceCentreHandler(), "AT+CSCA?\r\n", AWAIT_FINAL_RESULT,
         "\r\n+CSCA: \"+8613800100500\",145\r\n" + UNKNOWN + "\r\nOK\r\n" + CMT,
         COM_CMD_OPERATE_SUCCESS, ServiceCentre, "+8613800100500"},
        {"service centre, lone CR", PHONE_TYPE_QL44_RT_UP, ServiceCentreHandler(), "AT+CSCA?\r\n",
         AWAIT_FINAL_RESULT, LoneCr(csca), COM_CMD_OPERATE_SUCCESS, ServiceCentre,
         "+8613800100500"},
        {"prompt after a new message", PHONE_TYPE_QG52_UP, SendPromptHandler(), "AT+CMGS=18\r",
         AWAIT_SEND_PROMPT, CMT + "\r\n> ", COM_CMD_OPERATE_SUCCESS, LastError, ""},
        {"sent, status report shown after it", PHONE_TYPE_QG52_UP, SendResultHandler(), payload,
         AWAIT_FINAL_RESULT, "\r\n+CMGS: 42\r\n\r\nOK\r\n\r\n+CDS: 25\r\n07916831081000\r\n",
         COM_CMD_OPERATE_SUCCESS, Reference, "42"},
        {"sent, lone CR", PHONE_TYPE_QG52_UP, SendResultHandler(), payload, AWAIT_FINAL_RESULT,
         LoneCr(HCSQ + "\r\n+CMGS: 43\r\n\r\nOK\r\n"), COM_CMD_OPERATE_SUCCESS, Reference, "43"},
        {"cdma sent, report after OK and talk", PHONE_TYPE_QC61_UP, SendResultHandler(),
         std::string("\x4E\x2D\x00\x1A", 4), AWAIT_CDMA_SEND_REPORT,
         "\r\n^HCMGS:5\r\n\r\nOK\r\n\r\n^RSSI:20\r\n\r\n^HCMGSS:5\r\n", COM_CMD_OPERATE_SUCCESS,
         Reference, "5"},
        // A new message's PDU line between listed messages is none of theirs.
        {"listing, new message between entries", PHONE_TYPE_QL44_RT_UP, ListMessagesHandler(),
         "AT+CMGL=4\r\n", AWAIT_LISTING_END, CMT + LISTING_ENTRY + CMT + UNKNOWN + "\r\nOK\r\n",
         COM_CMD_OPERATE_SUCCESS, MessageTexts, "A|"},
        {"listing, lone CR", PHONE_TYPE_QL44_RT_UP, ListMessagesHandler(), "AT+CMGL=4\r\n",
         AWAIT_LISTING_END, LoneCr(LISTING_ENTRY + "\r\nOK\r\n"), COM_CMD_OPERATE_SUCCESS,
         MessageTexts, "A|"},
        {"cdma read, body without its closing", PHONE_TYPE_QC61_UP, ReadHandler, "AT^HCMGR=0\r\n",
         AWAIT_FINAL_RESULT, CDMA_HEADER + std::string("\x4E\x2D\x65\x87", 4) + "\r\n\r\nOK\r\n",
         COM_CMD_OPERATE_SUCCESS, MessageTexts, "中文|"},
        {"cdma read, report in front, lone CR", PHONE_TYPE_QC61_UP, ReadHandler, "AT^HCMGR=0\r\n",
         AWAIT_FINAL_RESULT,
         "\r^HCMT:10086,2024,5,31,17,30,5,0,1,2,0,0,0,0\rhi" + std::string("\x00\x1A\r", 3) +
             LoneCr(CDMA_HEADER) + std::string("\x4E\x2D\x65\x87\x00\x1A", 6) + "\r\rOK\r",
         COM_CMD_OPERATE_SUCCESS, MessageTexts, "中文|"},
    };
    // Every final result code ends a storage selection as a failure, with its line.
    for (const char* code :
         {"ERROR", "+CME ERROR: 3", "+CMS ERROR: 302", "COMMAND NOT SUPPORT", "TOO MANY PARAMETERS",
          "NO CARRIER", "BUSY", "NO ANSWER", "NO DIALTONE"}) {
        // Each code gets its own row, between an LTE report and a connection-state line. LastError
        // must equal the code's whole line, so "+CME ERROR: 3" must be kept whole and not cut down
        // to its number.
        cases.push_back({"storage refused", PHONE_TYPE_QL44_RT_UP, UseMeStorageHandler(),
                         "AT+CPMS=\"ME\"\r\n", AWAIT_FINAL_RESULT,
                         HCSQ + "\r\n" + code + "\r\n" + NDISSTAT, COM_CMD_OPERATE_FAILED,
                         LastError, code});
    }
    return cases;
}

// Each row gets a new driver, so nothing a handler kept in one row can carry over into the next.
TEST(ReplyShapes, HandlersTakeTheVerdictAndValuesFromTheirOwnLines) {
    for (const ShapeCase& c : Cases()) {
        // CreatePhoneDriver picks the driver class by phone type. A null result ends the whole
        // test at this row, not just the row, because ASSERT_NE returns from the test body.
        const std::unique_ptr<CPhoneCardBase> driver = CreatePhoneDriver(c.phoneType);
        ASSERT_NE(driver, nullptr) << c.name;
        // ReplyTo runs the raw text through the reply reader with the command and the await mode,
        // as an exchange would, before any handler sees it.
        const AtReply reply = ReplyTo(c.command, c.text, c.await);
        // Both the verdict and the kept value are checked. The failure output carries the row's
        // name and raw text, so a broken row can be found in the table.
        EXPECT_EQ(c.handler(driver.get(), reply), c.result) << c.name << ": " << c.text;
        EXPECT_EQ(c.value(*driver), c.expected) << c.name << ": " << c.text;
    }
}

}  // namespace
