// The command executor and the send sequence against a scripted modem on a pseudo-terminal.
// An exchange ends once the reply reader finds its end; one that never ends costs its whole
// budget, so these tests keep to the exchanges that show a fault.
#include "drivers/command_executor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drivers/phone_ql44_rt_up.h"
#include "serial/com_port_base.h"
#include "unit/drivers/scripted_modem.h"

namespace {

using Clock = std::chrono::steady_clock;

// The fourth command expected from a send of "AB"; it ends with Ctrl-Z (0x1A), the byte that
// closes text entry.
constexpr char PAYLOAD_AB[] = "0891683108100005F011000B813118325476F80008AA0400410042\x1A";

// rfind starting at position 0 can only match at the start, which makes this a prefix test.
bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// A GSM modem that answers the service centre and mode commands, and the send commands as
// the test says; the n-th payload (from 0) gets finalAnswers[n] (the last one repeats).
ScriptedModem::Script GsmModem(std::string prompt, std::vector<std::string> finalAnswers) {
    // The counter sits behind a shared_ptr, so every copy of the returned callable shares it and
    // keeps counting payloads.
    auto payloads = std::make_shared<size_t>(0);
    return [prompt, finalAnswers, payloads](const std::string& command) -> std::string {
        if (StartsWith(command, "AT+CSCA?"))
            return "\r\n+CSCA: \"+8613800100500\",145\r\n\r\nOK\r\n";
        if (StartsWith(command, "at+cmgf=0")) return "\r\nOK\r\n";
        // Every AT+CMGS gets the same answer, which is the send prompt in most cases and a refusal
        // in one.
        if (StartsWith(command, "AT+CMGS=")) return prompt;
        // A command ending in Ctrl-Z is a payload; std::min makes the last answer repeat for every
        // later payload.
        if (!command.empty() && command.back() == '\x1A') {
            const size_t n = (*payloads)++;
            return finalAnswers[std::min(n, finalAnswers.size() - 1)];
        }
        // Any other command gets no answer, so the executor waits out its budget.
        return std::string();
    };
}

// Never answers; used where an exchange must run out of polls or where nothing should be read.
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

    // A valid request; each copy below breaks exactly one of its fields.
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
        // Each incomplete request ends as EXCHANGE_NOT_STARTED, and the modem log checked at the
        // end shows that none of them wrote anything.
        EXPECT_EQ(ExecuteAtCommand(refused).end, EXCHANGE_NOT_STARTED);
    }
    // A port that does not open: the line failed with the port's error before anything went
    // out.
    const SendOutcome notOpen = RunSendSequence(&driver, &closed, "13812345678", "hi");
    EXPECT_EQ(notOpen.result, SEND_OUTCOME_LINE_FAILED);
    EXPECT_EQ(notOpen.portError, closed.GetErrorCode());
    EXPECT_NE(notOpen.portError, 0);
    // A missing driver fails the same way, before any command is written.
    EXPECT_EQ(RunSendSequence(nullptr, &link, "13812345678", "hi").result,
              SEND_OUTCOME_LINE_FAILED);

    // With no polls the command still goes out, and nothing is read.
    request.polls = 0;
    EXPECT_EQ(ExecuteAtCommand(request).end, EXCHANGE_UNANSWERED);
    // Gives the scripted modem time to take in the write before its log is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The log holds only this one command, so neither the refused requests nor the failed sends
    // wrote anything before it.
    EXPECT_EQ(modem.commands(), std::vector<std::string>{"AT\r"});
}

TEST(ExecuteAtCommand, GivesUpWhenThePromptNeverComes) {
    ScriptedModem modem(SilentModem);
    ASSERT_TRUE(modem.ok());
    CComPortBase link(modem.slavePath(), 9600);
    CPhone_QL44_RT_UP driver;

    const auto start = Clock::now();
    // With AWAIT_SEND_PROMPT and two polls, the executor waits for the prompt, and the silent
    // modem lets both polls pass.
    const ExchangeResult result = ExecuteAtCommand(AtCommandRequest{
        &driver, &link, "AT+CMGS=18\r", SendPromptHandler(), 2, AWAIT_SEND_PROMPT});
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(result.end, EXCHANGE_UNANSWERED);
    // Two polls' budget (200 ms) on the clock.
    EXPECT_GE(elapsed, std::chrono::milliseconds(2 * POLL_PAUSE_MS));
    // The upper bound only shows that the wait ended.
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    EXPECT_EQ(modem.commands(), std::vector<std::string>{"AT+CMGS=18\r"});
}

// Every final result code the reader knows ends the wait the same way: at once, whatever
// the budget.
TEST(ExecuteAtCommand, EveryFinalResultCodeEndsTheWaitAtOnce) {
    // The last answer uses bare carriage returns as line ends, and the reader must still recognise
    // it as a final code.
    const char* answers[] = {"\r\nCOMMAND NOT SUPPORT\r\n",
                             "\r\nTOO MANY PARAMETERS\r\n",
                             "\r\n+CME ERROR: 3\r\n",
                             "\r\n+CMS ERROR: 302\r\n",
                             "\r\nERROR\r\n",
                             "\r\nNO CARRIER\r\n",
                             "\rCOMMAND NOT SUPPORT\r"};
    for (const char* answer : answers) {
        ScriptedModem modem([answer](const std::string&) { return std::string(answer); });
        ASSERT_TRUE(modem.ok());
        CComPortBase link(modem.slavePath(), 9600);
        CPhone_QL44_RT_UP driver;
        const auto start = Clock::now();
        const ExchangeResult result = ExecuteAtCommand(AtCommandRequest{
            &driver, &link, driver.CmdUseMeStorage(), UseMeStorageHandler(), COMMAND_POLLS});
        EXPECT_EQ(result.end, EXCHANGE_REJECTED) << answer;
        EXPECT_EQ(result.verdict.end, REPLY_END_ERROR) << answer;
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3)) << answer;  // not the 7 s
    }
}

// One modem behaviour and the outcome it should give: prompt answers AT+CMGS, finalAnswer answers
// the payload, errorCode is -1 when the answer has no number, and commandsWritten counts the
// commands the modem received.
struct SendCase {
    const char* name;
    std::string prompt;
    std::string finalAnswer;
    SEND_OUTCOME_t result;
    std::vector<int32_t> references;
    std::string errorText;
    int32_t errorCode;
    bool retry;
    size_t commandsWritten;
};

class SendSequenceTest : public ::testing::TestWithParam<SendCase> {};

TEST_P(SendSequenceTest, TellsWhatBecameOfTheMessage) {
    const SendCase& c = GetParam();
    // A single final answer, repeated for any payload.
    ScriptedModem modem(GsmModem(c.prompt, {c.finalAnswer}));
    ASSERT_TRUE(modem.ok());
    CComPortBase link(modem.slavePath(), 9600);
    CPhone_QL44_RT_UP driver;

    // "AB" fits in one part, so partCount is 1 and the commands are the centre query, the mode
    // command, AT+CMGS and the payload.
    const SendOutcome outcome = RunSendSequence(&driver, &link, "13812345678", "AB");
    EXPECT_EQ(outcome.result, c.result);
    // For a single part, the cause is the same as the result.
    EXPECT_EQ(outcome.cause, c.result);
    EXPECT_EQ(outcome.partCount, 1);
    EXPECT_EQ(outcome.partsAccepted, c.result == SEND_OUTCOME_SENT ? 1 : 0);
    EXPECT_EQ(outcome.references, c.references);
    EXPECT_EQ(outcome.errorText, c.errorText);
    EXPECT_EQ(outcome.errorCode, c.errorCode);
    EXPECT_EQ(outcome.retryAdvised, c.retry);
    EXPECT_EQ(outcome.portError, 0);
    // Every case ends with an answer from the modem, so none leaves it open whether the message
    // went out.
    EXPECT_FALSE(outcome.MayHaveBeenSent());
    // The driver keeps the number from the +CSCA answer, without its quotes and type.
    EXPECT_EQ(driver.m_serviceCentre, "+8613800100500");

    const std::vector<std::string> commands = modem.commands();
    // Three commands when the prompt itself is refused, four when the payload goes out.
    ASSERT_EQ(commands.size(), c.commandsWritten);
    EXPECT_EQ(commands[0], "AT+CSCA?\r");
    EXPECT_EQ(commands[1], "at+cmgf=0\r");
    EXPECT_EQ(commands[2], "AT+CMGS=18\r");
    if (commands.size() > 3) {
        EXPECT_EQ(commands[3], PAYLOAD_AB);
    }
}

// Accepted cases report the reference from +CMGS, or -1 when only OK comes back. Refusals keep the
// answer's text and its number when it has one, and only the code 500 case advises a retry.
INSTANTIATE_TEST_SUITE_P(Answers, SendSequenceTest,
                         ::testing::Values(SendCase{"Accepted",
                                                    "\r\n> ",
                                                    "\r\n+CMGS: 7\r\n\r\nOK\r\n",
                                                    SEND_OUTCOME_SENT,
                                                    {7},
                                                    "",
                                                    -1,
                                                    false,
                                                    4},
                                           SendCase{"AcceptedByACrOnlyModem",
                                                    "\r> ",
                                                    "\r+CMGS: 7\r\rOK\r",
                                                    SEND_OUTCOME_SENT,
                                                    {7},
                                                    "",
                                                    -1,
                                                    false,
                                                    4},
                                           SendCase{"AcceptedWithoutReference",
                                                    "\r\n> ",
                                                    "\r\nOK\r\n",
                                                    SEND_OUTCOME_SENT,
                                                    {-1},
                                                    "",
                                                    -1,
                                                    false,
                                                    4},
                                           SendCase{"BusyAsksForRetry",
                                                    "\r\n> ",
                                                    "\r\n+CMS ERROR: 500\r\n",
                                                    SEND_OUTCOME_REFUSED,
                                                    {},
                                                    "+CMS ERROR: 500",
                                                    500,
                                                    true,
                                                    4},
                                           SendCase{"RefusedForGood",
                                                    "\r\n> ",
                                                    "\r\n+CMS ERROR: 304\r\n",
                                                    SEND_OUTCOME_REFUSED,
                                                    {},
                                                    "+CMS ERROR: 304",
                                                    304,
                                                    false,
                                                    4},
                                           SendCase{"RefusedByAModuleCode",
                                                    "\r\n> ",
                                                    "\r\nCOMMAND NOT SUPPORT\r\n",
                                                    SEND_OUTCOME_REFUSED,
                                                    {},
                                                    "COMMAND NOT SUPPORT",
                                                    -1,
                                                    false,
                                                    4},
                                           // No payload follows a refused prompt.
                                           SendCase{"PromptRefused",
                                                    "\r\n+CMS ERROR: 302\r\n",
                                                    "",
                                                    SEND_OUTCOME_REFUSED,
                                                    {},
                                                    "+CMS ERROR: 302",
                                                    302,
                                                    false,
                                                    3}),
                         [](const ::testing::TestParamInfo<SendCase>& param) {
                             // Each case's name becomes the suffix of its test name, so it must be
                             // a valid identifier.
                             return param.param.name;
                         });

// A 71-character text goes as two parts, each with its own prompt and answer; a refusal of
// the second leaves the message partly sent.
TEST(SendSequence, TwoPartsEachWithItsOwnPromptAndAnswer) {
    struct Case {
        const char* name;
        std::string secondAnswer;
        SEND_OUTCOME_t result;
        SEND_OUTCOME_t cause;
        std::vector<int32_t> references;
        std::string errorText;
        int32_t errorCode;
        bool retry;
    };
    // Both cases share a first answer with reference 8; only the answer to the second part
    // differs.
    const Case cases[] = {
        {"both accepted",
         "\r\n+CMGS: 9\r\n\r\nOK\r\n",
         SEND_OUTCOME_SENT,
         SEND_OUTCOME_SENT,
         {8, 9},
         "",
         -1,
         false},
        {"second refused",
         "\r\n+CMS ERROR: 512\r\n",
         SEND_OUTCOME_PARTLY_SENT,
         SEND_OUTCOME_REFUSED,
         {8},
         "+CMS ERROR: 512",
         512,
         true},
    };
    for (const Case& c : cases) {
        // The first payload gets reference 8, and the second gets the case's answer.
        ScriptedModem modem(GsmModem("\r\n> ", {"\r\n+CMGS: 8\r\n\r\nOK\r\n", c.secondAnswer}));
        ASSERT_TRUE(modem.ok());
        CComPortBase link(modem.slavePath(), 9600);
        CPhone_QL44_RT_UP driver;

        const SendOutcome outcome =
            RunSendSequence(&driver, &link, "13812345678", std::string(71, 'x'));
        EXPECT_EQ(outcome.result, c.result) << c.name;
        EXPECT_EQ(outcome.cause, c.cause) << c.name;
        EXPECT_EQ(outcome.partCount, 2) << c.name;
        // partsAccepted matches the number of references, one per accepted part.
        EXPECT_EQ(outcome.partsAccepted, static_cast<int32_t>(c.references.size())) << c.name;
        EXPECT_EQ(outcome.references, c.references) << c.name;
        EXPECT_EQ(outcome.errorText, c.errorText) << c.name;
        EXPECT_EQ(outcome.errorCode, c.errorCode) << c.name;
        EXPECT_EQ(outcome.retryAdvised, c.retry) << c.name;
        EXPECT_FALSE(outcome.MayHaveBeenSent()) << c.name;
        const std::vector<std::string> commands = modem.commands();
        // Six commands: the two setup commands, then a prompt request and a payload for each part.
        ASSERT_EQ(commands.size(), 6u) << c.name;
        EXPECT_EQ(commands[2], "AT+CMGS=154\r");
        EXPECT_EQ(commands[4], "AT+CMGS=28\r");
        for (size_t part : {3u, 5u}) {
            // Both payloads share the same 18-character header and end with Ctrl-Z.
            EXPECT_EQ(commands[part].substr(0, 18), "0891683108100005F0");
            EXPECT_EQ(commands[part].back(), '\x1A');
        }
    }
}

// The retry flag belongs to one message: a busy refusal of one message never makes a later
// message's failure ask for a retry.
TEST(SendSequence, ABusyRefusalOfOneMessageNeverRetriesTheNext) {
    // Counts messages by their centre queries: the first message's query succeeds, and the second
    // message's query is refused with 330.
    int message = 0;
    ScriptedModem modem([&message](const std::string& command) -> std::string {
        if (StartsWith(command, "AT+CSCA?")) {
            return ++message == 1 ? "\r\n+CSCA: \"+8613800100500\",145\r\n\r\nOK\r\n"
                                  : "\r\n+CMS ERROR: 330\r\n";
        }
        if (StartsWith(command, "at+cmgf=0")) return "\r\nOK\r\n";
        if (StartsWith(command, "AT+CMGS=")) return "\r\n> ";
        // Every payload is answered with 500, the code that advised a retry in the parameterised
        // cases.
        return "\r\n+CMS ERROR: 500\r\n";
    });
    ASSERT_TRUE(modem.ok());
    CComPortBase link(modem.slavePath(), 9600);
    CPhone_QL44_RT_UP driver;
    // The first message reaches its payload and is refused with 500, so it advises a retry.
    EXPECT_TRUE(RunSendSequence(&driver, &link, "13812345678", "AB").retryAdvised);
    const SendOutcome next = RunSendSequence(&driver, &link, "13812345678", "AB");
    EXPECT_EQ(next.result, SEND_OUTCOME_REFUSED);
    EXPECT_EQ(next.errorText, "+CMS ERROR: 330");
    // The second message fails at its first command with 330; neither its outcome nor the driver's
    // m_retryRequested keeps the first message's flag.
    EXPECT_FALSE(next.retryAdvised);
    EXPECT_FALSE(driver.m_retryRequested);
}

// The modem hangs up once it has the payload: its answer never comes, and the message may
// have gone out.
TEST(SendSequence, ALineLostAfterThePayloadMayHaveSentTheMessage) {
    // A pseudo-terminal is opened by hand here rather than through ScriptedModem, because this
    // modem must close its master side in the middle of an exchange.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    // Reads commands ending in a carriage return or Ctrl-Z and answers each one, until a payload
    // arrives and it hangs up.
    std::thread modem([master] {
        std::string pending;
        char buffer[256];
        while (true) {
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0) return;
            pending.append(buffer, static_cast<size_t>(got));
            for (size_t end; (end = pending.find_first_of("\r\x1A")) != std::string::npos;) {
                const std::string command = pending.substr(0, end + 1);
                pending.erase(0, end + 1);
                // A line feed right after the terminator is dropped, so "\r\n" counts as a single
                // end of command.
                if (!pending.empty() && pending[0] == '\n') pending.erase(0, 1);
                if (command.back() == '\x1A') {
                    close(master);  // hangs up
                    return;
                }
                // Only AT+CMGS gets the prompt; the setup commands get OK.
                const std::string reply = StartsWith(command, "AT+CMGS") ? "\r\n> " : "\r\nOK\r\n";
                if (write(master, reply.data(), reply.size()) < 0) return;
            }
        }
    });
    CComPortBase link(slave, 9600);
    ASSERT_TRUE(link.IsOpen());
    CPhone_QL44_RT_UP driver;
    const auto start = Clock::now();
    const SendOutcome outcome = RunSendSequence(&driver, &link, "13812345678", "AB");
    // The thread ends only after it has read the payload and hung up, so join waits for that to
    // happen.
    modem.join();
    EXPECT_EQ(outcome.result, SEND_OUTCOME_NO_ANSWER);
    // No answer came after the payload, so the message may have gone out even though no part
    // counts as accepted.
    EXPECT_TRUE(outcome.MayHaveBeenSent());
    EXPECT_EQ(outcome.partsAccepted, 0);
    EXPECT_NE(outcome.portError, 0);
    // The lost line ends the wait at once, not after the payload's two minutes.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
}

// A payload that did not go out leaves the modem's text entry open: ESC ends it before the
// next command. Here the line takes nothing (its output is stopped) until the first send has
// given up, so ESC goes out first of all in the next one.
TEST(SendSequence, TextEntryLeftOpenIsEndedWithEscBeforeAnythingElse) {
    // Holds the descriptor used to stop output; exchange(-1) later takes it away so that the
    // script stops pausing the line.
    std::atomic<int> lineFd{-1};
    ScriptedModem modem([&lineFd](const std::string& raw) -> std::string {
        // A leading ESC is stripped so that the second send's first command still matches the
        // centre query.
        const std::string command = (!raw.empty() && raw[0] == '\x1B') ? raw.substr(1) : raw;
        if (StartsWith(command, "AT+CSCA?"))
            return "\r\n+CSCA: \"+8613800100500\",145\r\n\r\nOK\r\n";
        if (StartsWith(command, "at+cmgf=0")) return "\r\nOK\r\n";
        if (StartsWith(command, "AT+CMGS=")) {
            const int fd = lineFd.load();
            if (fd >= 0) tcflow(fd, TCOOFF);  // the program's output stops here
            return "\r\n> ";
        }
        return "\r\n+CMGS: 3\r\n\r\nOK\r\n";
    });
    ASSERT_TRUE(modem.ok());
    // A descriptor of the program's line of our own, opened first, to stop its output.
    lineFd = open(modem.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(lineFd, 0);
    CComPortBase link(modem.slavePath(), 9600);
    ASSERT_TRUE(link.IsOpen());
    CPhone_QL44_RT_UP driver;

    // The payload cannot be written, so the send fails on the line and the driver records that
    // text entry was left open.
    const SendOutcome cut = RunSendSequence(&driver, &link, "13812345678", "AB");
    EXPECT_EQ(cut.result, SEND_OUTCOME_LINE_FAILED);
    EXPECT_NE(cut.portError, 0);
    // Nothing went out, so unlike a lost answer this failure cannot have sent the message.
    EXPECT_FALSE(cut.MayHaveBeenSent());
    EXPECT_TRUE(driver.m_textEntryOpen);

    // The descriptor is taken out of the script before output resumes, so the next AT+CMGS does
    // not stop the line again.
    const int stopped = lineFd.exchange(-1);
    tcflow(stopped, TCOON);
    EXPECT_EQ(RunSendSequence(&driver, &link, "13812345678", "AB").result, SEND_OUTCOME_SENT);
    EXPECT_FALSE(driver.m_textEntryOpen);
    close(stopped);
    const std::vector<std::string> commands = modem.commands();
    ASSERT_GE(commands.size(), 4u);
    EXPECT_EQ(commands[2], "AT+CMGS=18\r");
    // commands[2] is the first send's AT+CMGS, whose payload never arrived; the next logged
    // command is the second send's centre query with ESC in front of it.
    EXPECT_EQ(commands[3],
              "\x1B"
              "AT+CSCA?\r");
}

// A driver with two indexes to read one by one, noting what each read gathered.
class CIndexReader : public CPhoneCardBase {
  public:
    // Reads stay pending while indexes remain, and NextReadCommand takes them from the front, so
    // index 4 is read before 7.
    bool HasPendingReads() const override { return !m_pending.empty(); }
    std::string NextReadCommand() override {
        // The command ends in "\r\n", while the modem's log cuts each command at its carriage
        // return.
        std::string command = "AT+CMGR=" + m_pending.front() + "\r\n";
        m_pending.erase(m_pending.begin());
        return command;
    }
    // Keeps every reply and its end, error replies included, and returns true so that reading goes
    // on.
    bool OnReadMessageResponse(const AtReply& reply) override {
        m_gathered.push_back(reply.text);
        m_ends.push_back(reply.verdict.end);
        return true;
    }
    std::vector<std::string> m_pending{"4", "7"};
    std::vector<std::string> m_gathered;
    std::vector<REPLY_END_t> m_ends;
};

TEST(ReadSequence, ReadsEveryPendingIndexOnItsOwn) {
    // The mode command, AT and the list command get OK; the read of index 4 gets a message and the
    // read of index 7 gets an error.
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

    // The sequence writes the mode command, AT and AT+CMGL=4 before the driver's own reads, and
    // the error on index 7 does not make it fail.
    EXPECT_TRUE(RunReadSequence(&driver, &link));
    EXPECT_EQ(modem.commands(), (std::vector<std::string>{"at+cmgf=0\r", "AT\r", "AT+CMGL=4\r",
                                                          "AT+CMGR=4\r", "AT+CMGR=7\r"}));
    EXPECT_EQ(driver.m_gathered,
              (std::vector<std::string>{"\r\n+CMGR: 1,,3\r\n0011AA\r\n\r\nOK\r\n",
                                        "\r\n+CMS ERROR: 321\r\n"}));
    // Each reply's end is recorded: OK for the message, ERROR for the refused index.
    EXPECT_EQ(driver.m_ends, (std::vector<REPLY_END_t>{REPLY_END_OK, REPLY_END_ERROR}));
}

}  // namespace
