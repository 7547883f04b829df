// GSM sending: how a message is cut into AT+CMGS steps, and how the prompt and the final
// answer are judged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/text_convert.h"
#include "drivers/command_executor.h"
#include "drivers/phone_ql44_rt_up.h"
#include "drivers/phone_qv70_a.h"
#include "drivers/phone_qv70_b.h"
#include "serial/com_port_base.h"
#include "support/judged_reply.h"
#include "unit/drivers/scripted_modem.h"

namespace {

// Concatenates count copies of piece; a count of zero or less gives an empty string.
std::string Repeat(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

// Converts the two hex digits at pos into one byte through HexToBytes and returns it as 0 to 255,
// so "08" at the start of a PDU gives 8; the caller must leave two characters at pos.
int HexOctet(const std::string& text, size_t pos) {
    unsigned char value = 0;
    HexToBytes(text.data() + pos, 2, &value);
    return value;
}

// The AT+CMGS length of a step must be the octets of its PDU behind the service centre field.
void ExpectLengthMatchesPayload(const SendStep& step) {
    // At least two hex digits for the service-centre length octet plus the closing Ctrl-Z are
    // needed, so the substr and HexOctet below stay in range.
    ASSERT_GE(step.payload.size(), 3u);
    EXPECT_EQ(step.payload.back(), '\x1A');
    const std::string pdu = step.payload.substr(0, step.payload.size() - 1);
    // Half the hex digits are octets; the first octet counts the service-centre field, and one
    // more is added for that length octet itself. With "0891683108100005F0..." that is 8 + 1 = 9
    // octets to drop, and with a leading "00" only one.
    const int tpduOctets = static_cast<int>(pdu.size() / 2) - (HexOctet(pdu, 0) + 1);
    EXPECT_EQ(step.command, "AT+CMGS=" + std::to_string(tpduOctets) + "\r");
    // Only uppercase hex digits may remain, so a lowercase digit or a stray control byte before
    // the Ctrl-Z fails the step.
    EXPECT_EQ(pdu.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

// Runs each test once per one-character string from the instantiation below, each time on a fresh
// driver whose service centre is already set.
class BuildSendStepsTest : public ::testing::TestWithParam<std::string> {
  protected:
    CPhone_QL44_RT_UP driver;
    // This address appears at the head of every PDU as "0891683108100005F0": length 08, type 91,
    // then the 13 digits in swapped pairs with an F filling the last half-octet.
    void SetUp() override { driver.m_serviceCentre = "+8613800100500"; }
};

// "a" and "中" both give 154, so the driver spends two octets on every character here, and 70
// characters fill the 140 octets whatever the script.
TEST_P(BuildSendStepsTest, SeventyCharactersAreOneMessage) {
    const std::vector<SendStep> steps =
        driver.BuildSendSteps("13812345678", Repeat(GetParam(), 70));
    ASSERT_EQ(steps.size(), 1u);
    // 14 octets of TPDU header and 140 of text.
    EXPECT_EQ(steps[0].command, "AT+CMGS=154\r");
    // The driver also keeps the command it built in m_sendCommand.
    EXPECT_EQ(driver.m_sendCommand, steps[0].command);
    EXPECT_EQ(steps[0].payload.substr(0, 18), "0891683108100005F0");
    ExpectLengthMatchesPayload(steps[0]);
}

// The first part holds 6 octets of concatenation header and 134 octets (67 characters) of text, so
// 14 + 6 + 134 = 154. The remaining 4 characters give 14 + 6 + 8 = 28.
TEST_P(BuildSendStepsTest, SeventyOneCharactersAreTwoParts) {
    const std::vector<SendStep> steps =
        driver.BuildSendSteps("13812345678", Repeat(GetParam(), 71));
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].command, "AT+CMGS=154\r");
    EXPECT_EQ(steps[1].command, "AT+CMGS=28\r");
    for (const SendStep& step : steps) ExpectLengthMatchesPayload(step);
    // Part k of 2, one reference for both.
    const size_t header0 = steps[0].payload.find("050003");
    const size_t header1 = steps[1].payload.find("050003");
    ASSERT_NE(header0, std::string::npos);
    ASSERT_NE(header1, std::string::npos);
    EXPECT_EQ(steps[0].payload.substr(header0 + 6, 2), steps[1].payload.substr(header1 + 6, 2));
    EXPECT_EQ(steps[0].payload.substr(header0 + 8, 4), "0201");
    EXPECT_EQ(steps[1].payload.substr(header1 + 8, 4), "0202");
}

// The name generator turns the parameters into "Ascii" and "Chinese", because test names must be
// plain identifiers.
INSTANTIATE_TEST_SUITE_P(Texts, BuildSendStepsTest, ::testing::Values("a", "中"),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             return param.param == "a" ? "Ascii" : "Chinese";
                         });

// An empty result is how a refused number shows. The accepted numbers show that one leading plus
// and short codes both pass.
TEST(BuildSendSteps, AdmitsOnlyDialableNumbers) {
    CPhone_QL44_RT_UP driver;
    EXPECT_EQ(driver.BuildSendSteps("+8613812345678", "hi").size(), 1u);
    EXPECT_EQ(driver.BuildSendSteps("10086", "hi").size(), 1u);
    // Refused: nothing, a lone or doubled plus, a letter, 33 digits, and a number carrying CR LF
    // and a further AT command.
    for (const char* number : {"", "+", "138\r\nAT+CMGD=0,4", "1381234567a", "++138",
                               "123456789012345678901234567890123"}) {
        EXPECT_TRUE(driver.BuildSendSteps(number, "hi").empty()) << number;
    }
}

// No service centre is set on this driver, so the PDU starts with the single octet "00".
TEST(BuildSendSteps, WithoutServiceCentreLetsTheModemUseItsOwn) {
    CPhone_QL44_RT_UP driver;
    const std::vector<SendStep> steps = driver.BuildSendSteps("13812345678", "AB");
    ASSERT_EQ(steps.size(), 1u);
    // "AB" is 2 characters at 2 octets each, so 14 + 4 = 18.
    EXPECT_EQ(steps[0].command, "AT+CMGS=18\r");
    ExpectLengthMatchesPayload(steps[0]);
}

// One row of the verdict tables below; retry and reference are checked only by the send-result
// test.
struct VerdictCase {
    std::string reply;
    COM_CMD_OPERATE_RESULT_t verdict;
    std::string errorText;  // GetLastErrorText afterwards
    bool retry;
    int32_t reference;  // m_messageReference afterwards
};

// Each case gets a fresh driver, so the error text of one case cannot carry into the next. The
// prompt counts after an echo, after a lone CR, or behind an unsolicited "+CMTI:" line. An empty
// reply or the echo alone keeps waiting, and any other completed line fails and becomes the error
// text.
TEST(SendPrompt, TakesThePromptAndRefusesEveryOtherEnd) {
    const std::vector<VerdictCase> cases = {
        {"\r\n> ", COM_CMD_OPERATE_SUCCESS, "", false, -1},
        {"AT+CMGS=18\r\r\n> ", COM_CMD_OPERATE_SUCCESS, "", false, -1},
        {"\r> ", COM_CMD_OPERATE_SUCCESS, "", false, -1},
        {"\r\n+CMTI: \"SM\",9\r\n\r\n> ", COM_CMD_OPERATE_SUCCESS, "", false, -1},
        {"", COM_CMD_OPERATE_CONTINUE, "", false, -1},
        {"AT+CMGS=18\r", COM_CMD_OPERATE_CONTINUE, "", false, -1},
        {"\r\n+CMS ERROR: 304\r\n", COM_CMD_OPERATE_FAILED, "+CMS ERROR: 304", false, -1},
        {"\r\nERROR\r\n", COM_CMD_OPERATE_FAILED, "ERROR", false, -1},
        {"\r\nTOO MANY PARAMETERS\r\n", COM_CMD_OPERATE_FAILED, "TOO MANY PARAMETERS", false, -1},
    };
    for (const VerdictCase& c : cases) {
        CPhone_QL44_RT_UP driver;
        EXPECT_EQ(driver.OnSendPromptResponse(ReplyTo("AT+CMGS=18\r", c.reply, AWAIT_SEND_PROMPT)),
                  c.verdict)
            << c.reply;
        EXPECT_EQ(driver.GetLastErrorText(), c.errorText) << c.reply;
    }
}

// 500 and 600 ask for a retry while 499 and 601 do not, which brackets the retry range at 500
// through 600. "+CME ERROR: 515" retries too. A code too large for any integer fails without a
// retry but keeps its full text.
TEST(SendResult, FinalAnswerDecidesAndBusyErrorsAskForRetry) {
    // A PDU with no service centre, followed by the Ctrl-Z; the handler is judged only on the
    // reply.
    const std::string payload = "0011000B813118325476F80008AA0400410042\x1A";
    const std::vector<VerdictCase> cases = {
        {"\r\n+CMGS: 12\r\n\r\nOK\r\n", COM_CMD_OPERATE_SUCCESS, "", false, 12},
        {"\r+CMGS: 13\r\rOK\r", COM_CMD_OPERATE_SUCCESS, "", false, 13},
        {"\r\nOK\r\n", COM_CMD_OPERATE_SUCCESS, "", false, -1},
        // The reference line alone, or an error still waiting for its line end: no end yet.
        {"\r\n+CMGS: 12\r\n", COM_CMD_OPERATE_CONTINUE, "", false, -1},
        {"\r\n+CMS ERROR: 500", COM_CMD_OPERATE_CONTINUE, "", false, -1},
        {"\r\n+CMS ERROR: 500\r\n", COM_CMD_OPERATE_FAILED, "+CMS ERROR: 500", true, -1},
        {"\r\n+CMS ERROR: 600\r\n", COM_CMD_OPERATE_FAILED, "+CMS ERROR: 600", true, -1},
        {"\r\n+CMS ERROR: 499\r\n", COM_CMD_OPERATE_FAILED, "+CMS ERROR: 499", false, -1},
        {"\r\n+CMS ERROR: 601\r\n", COM_CMD_OPERATE_FAILED, "+CMS ERROR: 601", false, -1},
        {"\r\n+CMS ERROR: 304\r\n", COM_CMD_OPERATE_FAILED, "+CMS ERROR: 304", false, -1},
        {"\r\n+CME ERROR: 515\r\n", COM_CMD_OPERATE_FAILED, "+CME ERROR: 515", true, -1},
        {"\r\nERROR\r\n", COM_CMD_OPERATE_FAILED, "ERROR", false, -1},
        {"\r\n+CMS ERROR: 99999999999999999999\r\n", COM_CMD_OPERATE_FAILED,
         "+CMS ERROR: 99999999999999999999", false, -1},
    };
    for (const VerdictCase& c : cases) {
        CPhone_QL44_RT_UP driver;
        driver.m_retryRequested = true;  // every answer clears an earlier request
        EXPECT_EQ(driver.OnSendResultResponse(ReplyTo(payload, c.reply)), c.verdict) << c.reply;
        EXPECT_EQ(driver.m_retryRequested, c.retry) << c.reply;
        EXPECT_EQ(driver.GetLastErrorText(), c.errorText) << c.reply;
        // For failures and waiting answers the reference is not checked, so the -1 in those rows
        // asserts nothing.
        if (c.verdict == COM_CMD_OPERATE_SUCCESS) {
            EXPECT_EQ(driver.m_messageReference, c.reference) << c.reply;
        }
    }
}

// The lambda frames each text as the reply to this driver's own mode command, with the await kind
// the driver names, so only the text changes between calls.
TEST(Qv70B, ModeSwitchEndsOnAStoredMessageLine) {
    CPhone_QV70_B driver;
    const auto reply = [&driver](const std::string& text) {
        return ReplyTo(driver.CmdMessageMode(), text, driver.MessageModeAwait());
    };
    EXPECT_EQ(driver.OnMessageModeResponse(reply("\r\n+CMGW: 3\r\n")), COM_CMD_OPERATE_SUCCESS);
    EXPECT_EQ(driver.OnMessageModeResponse(reply("\r\n+CMGW: 3")), COM_CMD_OPERATE_CONTINUE);
    EXPECT_EQ(driver.OnMessageModeResponse(reply("\r\nOK\r\n")), COM_CMD_OPERATE_SUCCESS);
    EXPECT_EQ(driver.OnMessageModeResponse(reply("\r\nERROR\r\n")), COM_CMD_OPERATE_FAILED);
    // Other modules answer the switch with OK alone; a "+CMGW:" line is no end for them.
    CPhone_QL44_RT_UP other;
    EXPECT_EQ(other.OnMessageModeResponse(
                  ReplyTo(other.CmdMessageMode(), "\r\n+CMGW: 3\r\n", other.MessageModeAwait())),
              COM_CMD_OPERATE_CONTINUE);
}

// Unlike the base driver, an empty reply or an ERROR counts as success here and leaves the address
// empty; only a real "+CSCA:" line stores one.
TEST(Qv70B, ServiceCentreNeverHoldsUpTheSend) {
    CPhone_QV70_B driver;
    const std::string command = driver.CmdReadServiceCentre();
    EXPECT_EQ(driver.OnReadServiceCentreResponse(ReplyTo(command, "")), COM_CMD_OPERATE_SUCCESS);
    EXPECT_EQ(driver.m_serviceCentre, "");
    EXPECT_EQ(driver.OnReadServiceCentreResponse(ReplyTo(command, "\r\nERROR\r\n")),
              COM_CMD_OPERATE_SUCCESS);
    EXPECT_EQ(driver.OnReadServiceCentreResponse(
                  ReplyTo(command, "\r\n+CSCA: \"+8613800100500\",145\r\n\r\nOK\r\n")),
              COM_CMD_OPERATE_SUCCESS);
    EXPECT_EQ(driver.m_serviceCentre, "+8613800100500");
}

// The inner scope destroys the scripted modem and the serial link once the init sequence has run;
// the ICCID checks below work on the driver alone.
TEST(Qv70A, SwitchesUnsolicitedReportsOffLast) {
    CPhone_QV70_A driver;
    {
        // The dialogue the module hears when the driver sets it up.
        ScriptedModem modem([](const std::string&) { return std::string("\r\nOK\r\n"); });
        ASSERT_TRUE(modem.ok());
        // The link opens the scripted modem's slave side at 115200 baud.
        CComPortBase link(modem.slavePath(), 115200);
        RunInitSequence(&driver, &link);
        // Every command is answered with OK, so the order checked here is the sequence itself:
        // numeric error codes on, SIM storage, echo off, and unsolicited reports switched off
        // last.
        EXPECT_EQ(modem.commands(), (std::vector<std::string>{"AT+CMEE=1\r", "AT+CPMS=\"SM\"\r",
                                                              "ATE0\r", "AT^CURC=0\r"}));
    }
    // This module answers with a "^ICCID:" line, and the number is taken from it; an OK without
    // that line fails.
    const std::string command = driver.CmdReadIccid();
    EXPECT_EQ(driver.OnReadIccidResponse(
                  ReplyTo(command, "\r\n^ICCID: 89860012345678901234\r\n\r\nOK\r\n")),
              COM_CMD_OPERATE_SUCCESS);
    EXPECT_EQ(driver.GetIccid(), "89860012345678901234");
    EXPECT_EQ(driver.OnReadIccidResponse(ReplyTo(command, "\r\nOK\r\n")), COM_CMD_OPERATE_FAILED);
}

}  // namespace
