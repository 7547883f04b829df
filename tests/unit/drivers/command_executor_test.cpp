// The command executor and the send sequence against a scripted modem on a pseudo-terminal.
// An exchange ends once its reply is complete; one that is not costs at least one empty read
// of the port (about half a second), so these tests keep to the exchanges that show a fault.
#include "drivers/command_executor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drivers/phone_ql44_rt_up.h"
#include "serial/com_port_base.h"
#include "unit/drivers/scripted_modem.h"

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// A GSM modem that answers the service centre and mode commands, and the send commands as
// the test says.
ScriptedModem::Script GsmModem(std::string prompt, std::string finalAnswer) {
    return [prompt, finalAnswer](const std::string& command) -> std::string {
        if (StartsWith(command, "AT+CSCA?"))
            return "\r\n+CSCA: \"+8613800100500\",145\r\n\r\nOK\r\n";
        if (StartsWith(command, "at+cmgf=0")) return "\r\nOK\r\n";
        if (StartsWith(command, "AT+CMGS=")) return prompt;
        if (!command.empty() && command.back() == '\x1A') return finalAnswer;
        return std::string();
    };
}

std::string SilentModem(const std::string&) {
    return std::string();
}

TEST(ExecuteAtCommand, RefusesAnIncompleteRequestWithoutWriting) {
    ScriptedModem modem(SilentModem);
    ASSERT_TRUE(modem.ok());
    CComPortBase link(modem.slavePath(), 9600);
    ASSERT_TRUE(link.IsOpen());
    CComPortBase closed("/nonexistent/tty", 9600);
    CPhone_QL44_RT_UP driver;

    AtCommandRequest request{&driver, &link, "AT\r\n", MessageModeHandler(), 3};
    AtCommandRequest noDriver = request;
    noDriver.driver = nullptr;
    AtCommandRequest noLink = request;
    noLink.link = nullptr;
    AtCommandRequest closedLink = request;
    closedLink.link = &closed;
    AtCommandRequest noHandler = request;
    noHandler.handler = nullptr;
    for (const AtCommandRequest& refused : {noDriver, noLink, closedLink, noHandler}) {
        EXPECT_FALSE(ExecuteAtCommand(refused));
    }
    EXPECT_FALSE(RunSendSequence(&driver, &closed, "13812345678", "hi"));
    EXPECT_FALSE(RunSendSequence(nullptr, &link, "13812345678", "hi"));

    // With no polls the command still goes out, and nothing is read.
    request.polls = 0;
    EXPECT_FALSE(ExecuteAtCommand(request));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(modem.commands(), std::vector<std::string>{"AT\r"});
}

TEST(ExecuteAtCommand, GivesUpWhenThePromptNeverComes) {
    ScriptedModem modem(SilentModem);
    ASSERT_TRUE(modem.ok());
    CComPortBase link(modem.slavePath(), 9600);
    CPhone_QL44_RT_UP driver;

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        ExecuteAtCommand(AtCommandRequest{&driver, &link, "AT+CMGS=18\r", SendPromptHandler(), 2}));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Two polls' budget (200 ms): a read of the silent line, a pause, and one more read.
    EXPECT_GE(elapsed, std::chrono::milliseconds(2 * POLL_PAUSE_MS));
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    EXPECT_EQ(modem.commands(), std::vector<std::string>{"AT+CMGS=18\r"});
}

struct SendCase {
    const char* name;
    std::string prompt;
    std::string finalAnswer;
    bool sent;
    bool retry;
    std::string errorText;
    size_t commandsWritten;
};

class SendSequenceTest : public ::testing::TestWithParam<SendCase> {};

TEST_P(SendSequenceTest, EndsAsTheModemAnswers) {
    const SendCase& c = GetParam();
    ScriptedModem modem(GsmModem(c.prompt, c.finalAnswer));
    ASSERT_TRUE(modem.ok());
    CComPortBase link(modem.slavePath(), 9600);
    CPhone_QL44_RT_UP driver;

    EXPECT_EQ(RunSendSequence(&driver, &link, "13812345678", "AB"), c.sent);
    EXPECT_EQ(driver.m_retryRequested, c.retry);
    EXPECT_EQ(driver.GetLastErrorText(), c.errorText);
    EXPECT_EQ(driver.m_serviceCentre, "+8613800100500");

    const std::vector<std::string> commands = modem.commands();
    ASSERT_EQ(commands.size(), c.commandsWritten);
    EXPECT_EQ(commands[0], "AT+CSCA?\r");
    EXPECT_EQ(commands[1], "at+cmgf=0\r");
    EXPECT_EQ(commands[2], "AT+CMGS=18\r");
    if (commands.size() > 3) {
        EXPECT_EQ(commands[3], "0891683108100005F011000B813118325476F80008AA0400410042\x1A");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SendSequenceTest,
    ::testing::Values(SendCase{"Accepted", "\r\n> ", "\r\n+CMGS: 7\r\n\r\nOK\r\n", true, false, "",
                               4},
                      SendCase{"BusyAsksForRetry", "\r\n> ", "\r\n+CMS ERROR: 500\r\n", false, true,
                               "+CMS ERROR: 500", 4},
                      SendCase{"RefusedForGood", "\r\n> ", "\r\n+CMS ERROR: 304\r\n", false, false,
                               "+CMS ERROR: 304", 4},
                      // No payload follows a refused prompt.
                      SendCase{"PromptRefused", "\r\n+CMS ERROR: 302\r\n", "", false, false,
                               "+CMS ERROR: 302", 3}),
    [](const ::testing::TestParamInfo<SendCase>& param) { return param.param.name; });

TEST(SendSequence, LongTextGoesAsTwoPartsEachWithItsOwnPromptAndAnswer) {
    ScriptedModem modem(GsmModem("\r\n> ", "\r\n+CMGS: 8\r\n\r\nOK\r\n"));
    ASSERT_TRUE(modem.ok());
    CComPortBase link(modem.slavePath(), 9600);
    CPhone_QL44_RT_UP driver;

    EXPECT_TRUE(RunSendSequence(&driver, &link, "13812345678", std::string(71, 'x')));
    const std::vector<std::string> commands = modem.commands();
    ASSERT_EQ(commands.size(), 6u);
    EXPECT_EQ(commands[2], "AT+CMGS=154\r");
    EXPECT_EQ(commands[4], "AT+CMGS=28\r");
    for (size_t part : {3u, 5u}) {
        EXPECT_EQ(commands[part].substr(0, 18), "0891683108100005F0");
        EXPECT_EQ(commands[part].back(), '\x1A');
    }
}

// A driver with two indexes to read one by one, noting what each read gathered.
class CIndexReader : public CPhoneCardBase {
  public:
    bool HasPendingReads() const override { return !m_pending.empty(); }
    std::string NextReadCommand() override {
        std::string command = "AT+CMGR=" + m_pending.front() + "\r\n";
        m_pending.erase(m_pending.begin());
        return command;
    }
    bool OnReadMessageResponse(std::string text) override {
        m_gathered.push_back(text);
        return true;
    }
    std::vector<std::string> m_pending{"4", "7"};
    std::vector<std::string> m_gathered;
};

TEST(ReadSequence, ReadsEveryPendingIndexOnItsOwn) {
    ScriptedModem modem([](const std::string& command) -> std::string {
        if (StartsWith(command, "at+cmgf=0") || command == "AT\r") return "\r\nOK\r\n";
        if (StartsWith(command, "AT+CMGL=4")) return "\r\nOK\r\n";
        if (StartsWith(command, "AT+CMGR=4")) return "\r\n+CMGR: 1,,3\r\n0011AA\r\n\r\nOK\r\n";
        if (StartsWith(command, "AT+CMGR=7")) return "\r\n+CMS ERROR: 321\r\n";
        return std::string();
    });
    ASSERT_TRUE(modem.ok());
    CComPortBase link(modem.slavePath(), 9600);
    CIndexReader driver;

    EXPECT_TRUE(RunReadSequence(&driver, &link));
    EXPECT_EQ(modem.commands(), (std::vector<std::string>{"at+cmgf=0\r", "AT\r", "AT+CMGL=4\r",
                                                          "AT+CMGR=4\r", "AT+CMGR=7\r"}));
    EXPECT_EQ(driver.m_gathered,
              (std::vector<std::string>{"\r\n+CMGR: 1,,3\r\n0011AA\r\n\r\nOK\r\n",
                                        "\r\n+CMS ERROR: 321\r\n"}));
}

}  // namespace
