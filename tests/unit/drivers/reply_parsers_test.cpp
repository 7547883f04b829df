// The base driver's reply parsers, fed with replies as modems send them and as the reply
// reader hands them over.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "drivers/driver_factory.h"
#include "drivers/phone_card_base.h"
#include "support/judged_reply.h"

namespace {

// The base class is never used on its own by the program, but it is a complete driver.
struct FinalResultCase {
    // Also names the generated test, so it must be a plain identifier.
    const char* name;
    std::string reply;
    COM_CMD_OPERATE_RESULT_t verdict;
    std::string lastError;  // what m_lastError holds afterwards
};

class CheckFinalResultTest : public ::testing::TestWithParam<FinalResultCase> {};

// m_lastError starts as "earlier": a success or a wait leaves it alone, and only a failure
// replaces it with the failing line.
TEST_P(CheckFinalResultTest, TakesTheReadersVerdict) {
    const FinalResultCase& c = GetParam();
    CPhoneCardBase driver;
    driver.m_lastError = "earlier";
    EXPECT_EQ(driver.CheckFinalResult(ReplyTo("at+cmgf=0\r\n", c.reply)), c.verdict);
    EXPECT_EQ(driver.m_lastError, c.lastError);
}

// Only a whole last line decides. An OK ended by a lone CR counts, an error after an OK fails, and
// a module's own refusal text fails like ERROR. An "OK" inside a quoted value, or without its line
// end, keeps waiting.
INSTANTIATE_TEST_SUITE_P(
    Replies, CheckFinalResultTest,
    ::testing::Values(
        FinalResultCase{"Ok", "\r\nOK\r\n", COM_CMD_OPERATE_SUCCESS, "earlier"},
        FinalResultCase{"OkEndedByALoneCr", "\rOK\r", COM_CMD_OPERATE_SUCCESS, "earlier"},
        // The last line decides: an OK that an error follows is no answer.
        FinalResultCase{"ErrorAfterOk", "\r\nOK\r\n\r\nERROR\r\n", COM_CMD_OPERATE_FAILED, "ERROR"},
        FinalResultCase{"CmeErrorLine", "at+cmgf=0\r\r\n+CME ERROR: 3\r\n", COM_CMD_OPERATE_FAILED,
                        "+CME ERROR: 3"},
        FinalResultCase{"ModuleRefusal", "\r\nCOMMAND NOT SUPPORT\r\n", COM_CMD_OPERATE_FAILED,
                        "COMMAND NOT SUPPORT"},
        // An OK still waiting for its line end, or inside a value, is no answer yet.
        FinalResultCase{"OkWithoutLineEndYet", "at+cmgf=0\r\r\nOK", COM_CMD_OPERATE_CONTINUE,
                        "earlier"},
        FinalResultCase{"OkInsideAValue", "\r\n+COPS: 0,0,\"OK\"\r\n", COM_CMD_OPERATE_CONTINUE,
                        "earlier"},
        FinalResultCase{"ErrorWithoutLineEndYet", "\r\nERROR", COM_CMD_OPERATE_CONTINUE, "earlier"},
        FinalResultCase{"Nothing", "", COM_CMD_OPERATE_CONTINUE, "earlier"},
        FinalResultCase{"EchoOnly", "AT+CPMS=\"SM\"\r", COM_CMD_OPERATE_CONTINUE, "earlier"}),
    [](const ::testing::TestParamInfo<FinalResultCase>& param) { return param.param.name; });

// The value is everything behind "+CSQ:", leading space included, so " 23,99" is stored. Without
// the OK the parser keeps waiting and stores nothing.
TEST(SignalReply, TakesTheValueOfTheSignalLine) {
    CPhoneCardBase driver;
    EXPECT_EQ(driver.OnReadSignalResponse(ReplyTo("at+csq\r\n", "\r\n+CSQ: 23,99\r\n\r\nOK\r\n")),
              COM_CMD_OPERATE_SUCCESS);
    EXPECT_EQ(driver.GetSignal(), " 23,99");

    EXPECT_EQ(driver.OnReadSignalResponse(ReplyTo("at+csq\r\n", "\r\n+CSQ: 23,99\r\n")),
              COM_CMD_OPERATE_CONTINUE);
    EXPECT_EQ(driver.GetSignal(), "");
    EXPECT_EQ(driver.OnReadSignalResponse(ReplyTo("at+csq\r\n", "")), COM_CMD_OPERATE_CONTINUE);
    // An OK without the signal line yields nothing rather than reading wild.
    EXPECT_EQ(driver.OnReadSignalResponse(ReplyTo("at+csq\r\n", "OK+CSQ:\r\n\r\nOK\r\n")),
              COM_CMD_OPERATE_FAILED);
    // In the reply above "+CSQ:" does not start a line, so the final OK ends the reply as a
    // failure and the signal stays empty.
    EXPECT_EQ(driver.GetSignal(), "");
}

// The address is the quoted text before ",145". An empty address succeeds and stores "", while an
// unterminated one fails and clears the stored address. Unlike the QV70_B driver, an error reply
// fails here, and its line becomes the error text.
TEST(ServiceCentreReply, StoresTheQuotedAddress) {
    const std::string command = "AT+CSCA?\r\n";
    CPhoneCardBase driver;
    EXPECT_EQ(driver.OnReadServiceCentreResponse(
                  ReplyTo(command, "\r\n+CSCA: \"+8613800100500\",145\r\n\r\nOK\r\n")),
              COM_CMD_OPERATE_SUCCESS);
    EXPECT_EQ(driver.m_serviceCentre, "+8613800100500");

    // A bare OK keeps the address of the previous send.
    EXPECT_EQ(driver.OnReadServiceCentreResponse(ReplyTo(command, "\r\nOK\r\n")),
              COM_CMD_OPERATE_SUCCESS);
    EXPECT_EQ(driver.m_serviceCentre, "+8613800100500");

    // A line without the comma behind the address fails and empties the address.
    EXPECT_EQ(driver.OnReadServiceCentreResponse(
                  ReplyTo(command, "\r\n+CSCA: \"+86138001\r\n\r\nOK\r\n")),
              COM_CMD_OPERATE_FAILED);
    EXPECT_EQ(driver.m_serviceCentre, "");

    EXPECT_EQ(driver.OnReadServiceCentreResponse(ReplyTo(command, "\r\n+CMS ERROR: 330\r\n")),
              COM_CMD_OPERATE_FAILED);
    EXPECT_EQ(driver.GetLastErrorText(), "+CMS ERROR: 330");
    // The echo alone keeps waiting.
    EXPECT_EQ(driver.OnReadServiceCentreResponse(ReplyTo(command, "AT+CSCA?\r")),
              COM_CMD_OPERATE_CONTINUE);
    EXPECT_EQ(driver.OnReadServiceCentreResponse(ReplyTo(command, "+CSCA: \",145\r\n\r\nOK\r\n")),
              COM_CMD_OPERATE_SUCCESS);
    EXPECT_EQ(driver.m_serviceCentre, "");
}

// The quotes are stripped. A bare OK fails and clears the ICCID stored by the call before, and a
// partial "+CCID:" line keeps waiting.
TEST(IccidReply, TakesTheNumberOfTheIccidLine) {
    const std::string command = "AT+CCID\r\n";
    CPhoneCardBase driver;
    EXPECT_EQ(driver.OnReadIccidResponse(
                  ReplyTo(command, "\r\n+CCID: \"89860012345678901234\"\r\n\r\nOK\r\n")),
              COM_CMD_OPERATE_SUCCESS);
    EXPECT_EQ(driver.GetIccid(), "89860012345678901234");

    EXPECT_EQ(driver.OnReadIccidResponse(ReplyTo(command, "\r\nOK\r\n")), COM_CMD_OPERATE_FAILED);
    EXPECT_EQ(driver.GetIccid(), "");
    EXPECT_EQ(driver.OnReadIccidResponse(ReplyTo(command, "\r\n+CME ERROR: 10\r\n")),
              COM_CMD_OPERATE_FAILED);
    EXPECT_EQ(driver.OnReadIccidResponse(ReplyTo(command, "\r\n+CCID: 8986")),
              COM_CMD_OPERATE_CONTINUE);
}

// The serial is taken from a line of digits on its own, so the echo and an unsolicited "^HCSQ:"
// line before it are passed over. A partial number waits, and ERROR fails.
TEST(SerialReply, TakesTheLineOfASerialNumbersShape) {
    const std::string command = "AT+CGSN\r\n";
    CPhoneCardBase driver;
    EXPECT_EQ(driver.OnReadSerialResponse(ReplyTo(command, "\r\n861234567890123\r\n\r\nOK\r\n")),
              COM_CMD_OPERATE_SUCCESS);
    EXPECT_EQ(driver.GetSerial(), "861234567890123");
    EXPECT_EQ(driver.OnReadSerialResponse(
                  ReplyTo(command,
                          "AT+CGSN\r\r\n^HCSQ: \"LTE\",33,40,135,11\r\n861234567890124\r\n"
                          "\r\nOK\r\n")),
              COM_CMD_OPERATE_SUCCESS);
    EXPECT_EQ(driver.GetSerial(), "861234567890124");
    EXPECT_EQ(driver.OnReadSerialResponse(ReplyTo(command, "AT+CGSN\r\r\n8612")),
              COM_CMD_OPERATE_CONTINUE);
    EXPECT_EQ(driver.OnReadSerialResponse(ReplyTo(command, "\r\nERROR\r\n")),
              COM_CMD_OPERATE_FAILED);
}

// The echo plus OK passes and an echo alone waits. ERROR fails and stays readable as the error
// text.
TEST(ReadyCheckReply, KeepsTheFailingLine) {
    CPhoneCardBase driver;
    EXPECT_EQ(driver.OnReadyCheckResponse(ReplyTo("AT\r", "AT\r\r\nOK\r\n")),
              COM_CMD_OPERATE_SUCCESS);
    EXPECT_EQ(driver.OnReadyCheckResponse(ReplyTo("AT\r", "AT\r")), COM_CMD_OPERATE_CONTINUE);
    EXPECT_EQ(driver.OnReadyCheckResponse(ReplyTo("AT\r", "\r\nERROR\r\n")),
              COM_CMD_OPERATE_FAILED);
    EXPECT_EQ(driver.GetLastErrorText(), "ERROR");
}

// What a modem receives as a text-mode message body: the text, the name of the driver's
// device type, CR and Ctrl-Z.
TEST(TextModeBody, EndsWithTheDriversTypeNameAndCtrlZ) {
    // The base driver names itself "TYPE_UNKNOWN". Each driver that CreatePhoneDriver makes from a
    // type code puts its own name, compared literally, between the space and the CR.
    CPhoneCardBase generic;
    EXPECT_EQ(generic.TextSendBody("hi"), std::string("hi TYPE_UNKNOWN\r\x1A"));
    const struct {
        int32_t code;
        const char* name;
    } cases[] = {{PHONE_TYPE_QV70_B, "QV70_B"},           {PHONE_TYPE_QL44_RT_UP, "QL44-RT-UP"},
                 {PHONE_TYPE_QV70_A, "QV70_A"},           {PHONE_TYPE_QG52_UP, "QG52_UP"},
                 {PHONE_TYPE_QV90C_RT_UP, "QV90C_RT_UP"}, {PHONE_TYPE_QC61_UP, "QC61_UP"}};
    for (const auto& c : cases) {
        const std::unique_ptr<CPhoneCardBase> driver = CreatePhoneDriver(c.code);
        // Each listed type code must yield a driver before its body is checked.
        ASSERT_NE(driver, nullptr) << c.code;
        EXPECT_EQ(driver->TextSendBody("hi"), std::string("hi ") + c.name + "\r\x1A") << c.code;
    }
}

}  // namespace
