/*
 * Checks how the console turns chosen targets and destinations into send results, both when it
 * records them (m_interactive false, results in m_sendResults) and when it prints one report line
 * per message. With VLCHECK_SERIAL_MAP pointing nowhere, no port opens, so every outcome comes
 * either from a target's recorded state or from the port's open error. FaultyConsole overrides the
 * per-target send and read so that COM4 throws, showing that a fault fails only that target while
 * the others are served in their places. PrintSendReport is also called directly to check success
 * lines and the handling of control bytes in a modem's answer.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/program_texts.h"
#include "console/check_console.h"
#include "records/received_messages.h"
#include "serial/com_port_base.h"

namespace {

// No serial port exists while these tests run, so no target's port opens.
class SendFlow : public ::testing::Test {
  protected:
    void SetUp() override { setenv("VLCHECK_SERIAL_MAP", "/nonexistent/vlcheck-serial-map", 1); }
    void TearDown() override { unsetenv("VLCHECK_SERIAL_MAP"); }

    // Builds a target that passes every state rule: port present, AT answered, SIM card number,
    // signal and serial number all set. phoneType 1 is the value these tests use for a device with
    // no driver.
    static SendTarget Target(const std::string& port) {
        SendTarget target;
        target.portPath = "\\\\.\\" + port;
        target.atOk = true;
        target.iccid = "89860012345678901234";
        target.signalText = " 20,99";
        target.serialNumber = "860000000000001";
        target.phoneType = 1;
        return target;
    }

    CCheckConsole m_console;
};

TEST_F(SendFlow, AppendsTheTimeExceptForFiveCharacterDestinations) {
    // A five-character destination gets the text unchanged, while any other length, four included,
    // gets a space and the given time appended.
    EXPECT_EQ(m_console.AppendSendTime("hi", "10086", "2024-06-01 01:30:05"), "hi");
    EXPECT_EQ(m_console.AppendSendTime("hi", "+8613812345678", "2024-06-01 01:30:05"),
              "hi 2024-06-01 01:30:05");
    EXPECT_EQ(m_console.AppendSendTime("hi", "1234", "T"), "hi T");
}

// The reason the operator reads on a failed message's line, for each state of a target.
TEST_F(SendFlow, InteractiveLineShowsTheReasonOfEachState) {
    std::string portError;
    {
        // Opening a port that does not exist yields the error text expected for a target with a
        // driver; the inner scope destroys the port object before any send.
        CComPortBase missing("\\\\.\\COM250", 9600);
        portError = PortErrorText(missing.GetErrorCode());
    }
    struct Case {
        const char* name;
        SendTarget target;
        std::string reason;
    };
    // Every case starts as a complete target without a driver, whose reason is the not-AT text.
    // Each case then breaks one rule, and only cases 0 and 1 need a different reason.
    std::vector<Case> cases(5, Case{"", Target("COM250"), ConsoleText(TEXT_RESULT_DEVICE_NOT_AT)});
    cases[0].name = "no SIM card";
    cases[0].target.iccid.clear();
    cases[0].reason = ConsoleText(TEXT_RESULT_NO_SIM_CARD);
    cases[1].name = "port that does not open";
    // phoneType 3 gives the target a driver, so the send reaches the port and fails when it tries
    // to open it.
    cases[1].target.phoneType = 3;
    cases[1].reason = portError;
    cases[2].name = "not answering AT";
    cases[2].target.atOk = false;
    cases[3].name = "no serial number";
    cases[3].target.serialNumber.clear();
    cases[4].name = "no driver for the device";
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        m_console.SendToTargets({c.target}, {"13800000000"}, "text");
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  ConsoleText(TEXT_REPORT_PORT) + "COM250" + ConsoleText(TEXT_REPORT_SENT_TO) +
                      "13800000000" + ConsoleText(TEXT_REPORT_SEND_FAILED) + c.reason + "\n")
            << c.name;
    }
    EXPECT_EQ(portError.compare(0, 5, "Code:"), 0) << portError;
}

TEST_F(SendFlow, EveryTargetServesEveryDestinationInOrder) {
    m_console.m_interactive = false;
    // Five stale records are in place before the call; the size check of six below shows that they
    // were replaced rather than appended to.
    m_console.m_sendResults.resize(5);  // a previous run's records go
    m_console.SendToTargets({Target("COM3"), Target("COM4")}, {"13800000000", "10086", "10010"},
                            "text");
    ASSERT_EQ(m_console.m_sendResults.size(), 6u);
    // Records run target by target, and each target serves all three destinations in the order
    // given: record i has port i / 3 and destination i % 3.
    const char* ports[] = {"COM3", "COM3", "COM3", "COM4", "COM4", "COM4"};
    const char* numbers[] = {"13800000000", "10086", "10010"};
    for (std::size_t i = 0; i < 6; ++i) {
        const SendResultRecord& record = m_console.m_sendResults[i];
        EXPECT_EQ(record.com, std::string("\\\\.\\") + ports[i]);
        EXPECT_EQ(record.number, numbers[i % 3]);
        // 19 is the length of a time written as YYYY-MM-DD hh:mm:ss.
        EXPECT_EQ(record.time.size(), 19u);
    }
}

// A device without a driver sends nothing: its state decides the code, and one that passes
// every state rule is reported as not a device of ours, never as a success. A missing port
// and a device that did not answer AT have no SIM card number either, and say so first.
TEST_F(SendFlow, TargetWithoutDriverReportsItsState) {
    m_console.m_interactive = false;
    // Eight copies of a complete target, each then broken in one or more ways; target 4 loses only
    // its signal and target 5 stays complete.
    std::vector<SendTarget> targets(8, Target("COM3"));
    targets[0].iccid.clear();
    targets[1].portExists = false;
    targets[2].atOk = false;
    targets[3].serialNumber.clear();
    targets[4].signalText.clear();
    targets[6].portExists = false;
    targets[6].atOk = false;
    targets[6].iccid.clear();
    targets[7].atOk = false;
    targets[7].iccid.clear();
    m_console.SendToTargets(targets, {"13800000000"}, "text");
    ASSERT_EQ(m_console.m_sendResults.size(), 8u);
    // The expected codes are in target order. Targets 6 and 7 also lack a SIM card number, yet
    // they report the missing port and the missing AT answer, because those rules are checked
    // first. A missing serial number gives SEND_NOT_VARNEL_SMS_DEVICE, and the complete target
    // gives SEND_NOT_VARNEL_DEVICE.
    const int32_t expected[] = {
        SEND_NO_SIM_CARD, SEND_NO_SUCH_PORT,      SEND_DEVICE_NOT_AT, SEND_NOT_VARNEL_SMS_DEVICE,
        SEND_NO_SIGNAL,   SEND_NOT_VARNEL_DEVICE, SEND_NO_SUCH_PORT,  SEND_DEVICE_NOT_AT};
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(m_console.m_sendResults[i].code, expected[i]) << i;
    }
    // A state failure leaves the message empty, while the complete target without a driver carries
    // the not-AT text.
    EXPECT_EQ(m_console.m_sendResults[0].message, "");
    EXPECT_EQ(m_console.m_sendResults[5].message, ConsoleText(TEXT_RESULT_DEVICE_NOT_AT));
}

TEST_F(SendFlow, PortThatDoesNotOpenFailsWithTheLinksErrorText) {
    m_console.m_interactive = false;
    SendTarget target = Target("COM250");
    target.phoneType = 3;
    m_console.SendToTargets({target}, {"13800000000"}, "text");
    ASSERT_EQ(m_console.m_sendResults.size(), 1u);
    EXPECT_EQ(m_console.m_sendResults[0].code, SEND_FAILED);
    EXPECT_FALSE(m_console.m_sendResults[0].message.empty());
}

// Only what the destination parser admits is ever written to a modem.
TEST_F(SendFlow, DestinationTheParserRejectsIsNeverSent) {
    m_console.m_interactive = false;
    SendTarget target = Target("COM250");
    target.phoneType = 3;
    // The destination carries a line break and a further command, so the parser refuses it. The
    // result is the not-AT text, not the port's open error seen in the previous test, so the port
    // is never reached.
    m_console.SendToTargets({target}, {"1380000\r\nAT+CMGD=1,4\r\n"}, "text");
    ASSERT_EQ(m_console.m_sendResults.size(), 1u);
    EXPECT_EQ(m_console.m_sendResults[0].code, SEND_FAILED);
    EXPECT_EQ(m_console.m_sendResults[0].message, ConsoleText(TEXT_RESULT_DEVICE_NOT_AT));
}

TEST_F(SendFlow, InteractiveModePrintsOneLinePerMessage) {
    SendTarget noSim = Target("COM3");
    noSim.iccid.clear();
    testing::internal::CaptureStdout();
    // Interactive mode prints lines and keeps no records, so m_sendResults stays empty; COM12 has
    // no driver and reports the not-AT text.
    m_console.SendToTargets({noSim, Target("COM12")}, {"10086"}, "text");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(m_console.m_sendResults.empty());
    const std::string failed = ConsoleText(TEXT_REPORT_PORT) + "COM3" +
                               ConsoleText(TEXT_REPORT_SENT_TO) + "10086" +
                               ConsoleText(TEXT_REPORT_SEND_FAILED);
    EXPECT_EQ(out, failed + ConsoleText(TEXT_RESULT_NO_SIM_CARD) + "\n" +
                       ConsoleText(TEXT_REPORT_PORT) + "COM12" + ConsoleText(TEXT_REPORT_SENT_TO) +
                       "10086" + ConsoleText(TEXT_REPORT_SEND_FAILED) +
                       ConsoleText(TEXT_RESULT_DEVICE_NOT_AT) + "\n");
}

TEST_F(SendFlow, SuccessLineShowsNoReason) {
    SendResultRecord record;
    record.com = "\\\\.\\COM3";
    record.number = "13800000000";
    // A success line leaves out the message even when one is set.
    record.message = "not shown";
    testing::internal::CaptureStdout();
    m_console.PrintSendReport(record);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              ConsoleText(TEXT_REPORT_PORT) + "COM3" + ConsoleText(TEXT_REPORT_SENT_TO) +
                  "13800000000" + ConsoleText(TEXT_REPORT_SEND_OK) + "\n");
}

// The reason on a failed line is often the modem's own answer: it cannot steer the terminal.
TEST_F(SendFlow, FailureLineShowsTheModemsAnswerWithoutControlCharacters) {
    SendResultRecord record;
    record.com = "\\\\.\\COM3";
    record.number = "13800000000";
    record.code = SEND_FAILED;
    // The answer contains escape and bell bytes. Each of them is printed as '?', while the
    // printable bytes around them are kept as they are.
    record.message = "+CMS ERROR: \x1b]0;owned\x07\x1b[2J500";
    testing::internal::CaptureStdout();
    m_console.PrintSendReport(record);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              ConsoleText(TEXT_REPORT_PORT) + "COM3" + ConsoleText(TEXT_REPORT_SENT_TO) +
                  "13800000000" + ConsoleText(TEXT_REPORT_SEND_FAILED) +
                  "+CMS ERROR: ?]0;owned??[2J500\n");
}

// A target whose work ends by an exception, in the send and the receive flow: that target
// fails, in its place in the list, and every other target is served as usual.
const char FAULTY_PORT[] = "\\\\.\\COM4";

// COM4's send breaks off after its first message, and its reading before it starts.
class FaultyConsole : public CCheckConsole {
  public:
    // For COM4, one message is recorded as done with a fixed time and then an exception is thrown;
    // every other target goes through the base class's send.
    void SendThroughTarget(const SendTarget& target, const std::vector<std::string>& numbers,
                           const std::string& text, CProgressLine& progress,
                           std::vector<SendResultRecord>& records) const override {
        if (target.portPath != FAULTY_PORT) {
            CCheckConsole::SendThroughTarget(target, numbers, text, progress, records);
            return;
        }
        // The record keeps its default code, which the test below expects to be SEND_SUCCEED.
        SendResultRecord first;
        first.com = target.portPath;
        first.number = numbers.front();
        first.time = "2024-06-01 08:00:00";
        records.push_back(first);
        throw std::runtime_error("lost the line");
    }

    TargetMessages ReadTargetMessages(const SendTarget& target) const override {
        // std::bad_alloc is thrown before any reading, so the printed reason ends with that
        // exception's what() text.
        if (target.portPath == FAULTY_PORT) throw std::bad_alloc();
        return CCheckConsole::ReadTargetMessages(target);
    }
};

class FlowFaults : public SendFlow {
  protected:
    static SendTarget Target(const std::string& port) {
        SendTarget target = SendFlow::Target(port);
        target.phoneType = 3;  // a driver, so that the others fail on their port, not on it
        return target;
    }

    FaultyConsole m_faulty;
};

TEST_F(FlowFaults, SendKeepsWhatWasDoneAndFailsTheRestOfThatTarget) {
    m_faulty.m_interactive = false;
    const std::vector<std::string> numbers = {"10086", "13800000000", "10010"};
    // Three targets by three destinations give nine records. COM4's first record stays as the
    // override left it, and its other two are filled in as failed with the fault text.
    m_faulty.SendToTargets({Target("COM3"), Target("COM4"), Target("COM5")}, numbers, "text");

    ASSERT_EQ(m_faulty.m_sendResults.size(), 9u);
    const std::string fault = ConsoleText(TEXT_RESULT_WORK_FAULT) + "lost the line";
    for (std::size_t i = 0; i < 9; ++i) {
        const SendResultRecord& record = m_faulty.m_sendResults[i];
        // Records 0 to 2 belong to COM3, 3 to 5 to COM4, and 6 to 8 to COM5.
        const std::string port = i < 3 ? "COM3" : i < 6 ? "COM4" : "COM5";
        EXPECT_EQ(record.com, "\\\\.\\" + port) << i;
        EXPECT_EQ(record.number, numbers[i % 3]) << i;
        // Every record carries a full time stamp, including the ones filled in after the fault.
        EXPECT_EQ(record.time.size(), 19u) << i;
        if (port != "COM4") {
            // The others' port does not open: their own failure, not the fault's.
            EXPECT_EQ(record.code, SEND_FAILED) << i;
            EXPECT_NE(record.message, fault) << i;
        }
    }
    EXPECT_EQ(m_faulty.m_sendResults[3].code, SEND_SUCCEED);
    EXPECT_EQ(m_faulty.m_sendResults[3].time, "2024-06-01 08:00:00");
    for (std::size_t i : {4, 5}) {
        EXPECT_EQ(m_faulty.m_sendResults[i].code, SEND_FAILED) << i;
        EXPECT_EQ(m_faulty.m_sendResults[i].message, fault) << i;
    }
}

TEST_F(FlowFaults, ReadingOfThatTargetFailsWithTheReason) {
    testing::internal::CaptureStdout();
    m_faulty.ReceiveFromTargets({Target("COM3"), Target("COM4"), Target("COM5")});
    const std::string out = testing::internal::GetCapturedStdout();

    const std::string failed = ConsoleText(TEXT_REPORT_PORT) + "COM4" +
                               ConsoleText(TEXT_RECEIVE_FAILED) +
                               ConsoleText(TEXT_RECEIVE_FAILED_REASON) +
                               ConsoleText(TEXT_RESULT_WORK_FAULT) + std::bad_alloc().what() + "\n";
    const std::size_t at = out.find(failed);
    ASSERT_NE(at, std::string::npos) << out;
    // rfind from the failure's position finds COM3's line before it, and find from there finds
    // COM5's line after it, so the order of the list is kept.
    EXPECT_NE(out.rfind(ConsoleText(TEXT_REPORT_PORT) + "COM3", at), std::string::npos) << out;
    EXPECT_NE(out.find(ConsoleText(TEXT_REPORT_PORT) + "COM5", at), std::string::npos) << out;
}

}  // namespace
