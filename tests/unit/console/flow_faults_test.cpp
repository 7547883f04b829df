// A target whose work ends by an exception, in the send and the receive flow: that target
// fails, in its place in the list, and every other target is served as usual.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/program_texts.h"
#include "console/check_console.h"
#include "console/receive_types.h"

namespace {

// This is the same path form that Target() builds, so it matches Target("COM4").
const char FAULTY_PORT[] = "\\\\.\\COM4";

// COM4's send breaks off after its first message, and its reading before it starts.
class FaultyConsole : public CCheckConsole {
  public:
    // Every other target goes to the base class. COM4 records its first number, then throws,
    // leaving the later numbers to the console's fault handling.
    void SendThroughTarget(const SendTarget& target, const std::vector<std::string>& numbers,
                           const std::string& text, CProgressLine& progress,
                           std::vector<SendResultRecord>& records) const override {
        if (target.portPath != FAULTY_PORT) {
            CCheckConsole::SendThroughTarget(target, numbers, text, progress, records);
            return;
        }
        // No code is set here; the test expects this record to come back as SEND_SUCCEED with this
        // fixed time.
        SendResultRecord first;
        first.com = target.portPath;
        first.number = numbers.front();
        first.time = "2024-06-01 08:00:00";
        records.push_back(first);
        throw std::runtime_error("lost the line");
    }

    TargetMessages ReadTargetMessages(const SendTarget& target) const override {
        // The throw comes before any port work, so the whole reading of COM4 ends by this
        // exception.
        if (target.portPath == FAULTY_PORT) throw std::bad_alloc();
        return CCheckConsole::ReadTargetMessages(target);
    }
};

// No serial port exists while these tests run: the other targets fail on their own account.
class FlowFaults : public ::testing::Test {
  protected:
    // The map points to a path that does not exist, so no port can open.
    void SetUp() override { setenv("VLCHECK_SERIAL_MAP", "/nonexistent/vlcheck-serial-map", 1); }
    void TearDown() override { unsetenv("VLCHECK_SERIAL_MAP"); }

    static SendTarget Target(const std::string& port) {
        SendTarget target;
        target.portPath = "\\\\.\\" + port;
        target.atOk = true;
        target.iccid = "89860012345678901234";
        target.signalText = "20,99";
        target.serialNumber = "860000000000001";
        target.phoneType = 3;
        return target;
    }

    FaultyConsole m_console;
};

TEST_F(FlowFaults, SendKeepsWhatWasDoneAndFailsTheRestOfThatTarget) {
    m_console.m_interactive = false;
    const std::vector<std::string> numbers = {"10086", "13800000000", "10010"};
    // Three targets times three numbers give nine records, grouped by target in list order, with
    // COM4's at indexes 3 to 5.
    m_console.SendToTargets({Target("COM3"), Target("COM4"), Target("COM5")}, numbers, "text");

    ASSERT_EQ(m_console.m_sendResults.size(), 9u);
    // A fault record's message is the work-fault text followed by the exception's what().
    const std::string fault = ConsoleText(TEXT_RESULT_WORK_FAULT) + "lost the line";
    for (std::size_t i = 0; i < 9; ++i) {
        const SendResultRecord& record = m_console.m_sendResults[i];
        const std::string port = i < 3 ? "COM3" : i < 6 ? "COM4" : "COM5";
        EXPECT_EQ(record.com, "\\\\.\\" + port) << i;
        EXPECT_EQ(record.number, numbers[i % 3]) << i;
        EXPECT_EQ(record.time.size(), 19u) << i;
        if (port != "COM4") {
            // The others' port does not open: their own failure, not the fault's.
            EXPECT_EQ(record.code, SEND_FAILED) << i;
            EXPECT_NE(record.message, fault) << i;
        }
    }
    EXPECT_EQ(m_console.m_sendResults[3].code, SEND_SUCCEED);
    EXPECT_EQ(m_console.m_sendResults[3].time, "2024-06-01 08:00:00");
    // The two numbers COM4 never reached are failed with the fault message, not dropped.
    for (std::size_t i : {4, 5}) {
        EXPECT_EQ(m_console.m_sendResults[i].code, SEND_FAILED) << i;
        EXPECT_EQ(m_console.m_sendResults[i].message, fault) << i;
    }
}

TEST_F(FlowFaults, ReadingOfThatTargetFailsWithTheReason) {
    // The receive flow reports to stdout, so the output is captured to check its content and
    // order.
    testing::internal::CaptureStdout();
    m_console.ReceiveFromTargets({Target("COM3"), Target("COM4"), Target("COM5")});
    const std::string out = testing::internal::GetCapturedStdout();

    const std::string failed = ConsoleText(TEXT_REPORT_PORT) + "COM4" +
                               ConsoleText(TEXT_RECEIVE_FAILED) +
                               ConsoleText(TEXT_RECEIVE_FAILED_REASON) +
                               ConsoleText(TEXT_RESULT_WORK_FAULT) + std::bad_alloc().what() + "\n";
    const std::size_t at = out.find(failed);
    ASSERT_NE(at, std::string::npos) << out;
    // COM3's report comes before COM4's failure and COM5's after it, so the failing target keeps
    // its place in the list.
    EXPECT_NE(out.rfind(ConsoleText(TEXT_REPORT_PORT) + "COM3", at), std::string::npos) << out;
    EXPECT_NE(out.find(ConsoleText(TEXT_REPORT_PORT) + "COM5", at), std::string::npos) << out;
}

}  // namespace
