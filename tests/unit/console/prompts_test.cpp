/*
 * Drives the console's interactive prompts with answers fed through a pipe on standard input, and
 * checks what PromptNumbers, PromptPorts and SendMenu print and return. The fixture points
 * VLCHECK_SERIAL_MAP at a path that does not exist and seeds one checked device on COM3 that
 * answered AT at 9600, so port answers and the automatic choice have a device to match. Each test
 * builds a StdinFeed before capturing standard output, and the feed puts the saved standard input
 * back when it goes out of scope. Output is judged by counting program texts with Count, so
 * retries and give-ups are checked by number rather than by exact layout.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "codec/program_texts.h"
#include "console/check_console.h"

namespace {

// Feeds the operator's answers to standard input for the life of the object.
class StdinFeed {
  public:
    // All answers are written up front and the write end is closed, so a reader sees the answers
    // followed by end of input; the whole text must fit in the pipe's buffer, since nothing reads
    // the pipe while this write runs.
    explicit StdinFeed(const std::string& answers) {
        int fds[2];
        if (pipe(fds) != 0) std::abort();
        if (write(fds[1], answers.data(), answers.size()) != static_cast<ssize_t>(answers.size())) {
            std::abort();
        }
        close(fds[1]);
        // A duplicate of the current standard input is kept before dup2 makes descriptor 0 the
        // pipe's read end; the destructor restores it from this copy.
        m_saved = dup(STDIN_FILENO);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
    }
    ~StdinFeed() {
        dup2(m_saved, STDIN_FILENO);
        close(m_saved);
    }
    // Copying is deleted so that only one object restores the saved descriptor and closes it.
    StdinFeed(const StdinFeed&) = delete;
    StdinFeed& operator=(const StdinFeed&) = delete;

  private:
    int m_saved = -1;
};

// Counts non-overlapping occurrences and returns the count as a string, so a failed EXPECT_EQ
// prints a readable number; "aaaa" with "aa" gives "2", because each search resumes after the
// previous match.
std::string Count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + piece.size())) {
        ++n;
    }
    return std::to_string(n);
}

class Prompts : public ::testing::Test {
  protected:
    void SetUp() override {
        // No serial map exists at this path, so no real mapping is read during the test; TearDown
        // removes the variable again.
        setenv("VLCHECK_SERIAL_MAP", "/nonexistent/vlcheck-serial-map", 1);
        DeviceCheckRecord record;
        // The checked port keeps its "\\.\" prefix, while report lines show only the COM3 part.
        record.portPath = "\\\\.\\COM3";
        record.atOk = true;
        record.baudText = "9600";
        m_console.m_checkResults = {record};
    }
    void TearDown() override { unsetenv("VLCHECK_SERIAL_MAP"); }

    CCheckConsole m_console;
};

// Three bad answers in a row: a four-digit number, one with a dash, and two numbers joined by a
// full-width comma. The valid lines after them do not rescue the dialogue, so the prompt and the
// wrong-answer line each appear three times and the output ends with the give-up text followed by
// blank lines.
TEST_F(Prompts, ThreeWrongDestinationAnswersGiveUp) {
    StdinFeed feed(
        "1234\n138-0000\n13800000000\xef\xbc\x8c"
        "10086\n13800000000\n");
    std::vector<std::string> numbers;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(m_console.PromptNumbers(numbers));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(numbers.empty());
    EXPECT_EQ(Count(out, ConsoleText(TEXT_PROMPT_NUMBERS)), "3");
    EXPECT_EQ(Count(out, ConsoleText(TEXT_PROMPT_NUMBERS_WRONG) + "\n"), "3");
    const std::string tail = ConsoleText(TEXT_PROMPT_TOO_MANY_ERRORS) + "\n\n\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

// The first answer fails, and the second mixes space and semicolon separators and is split into
// three destinations in the order given.
TEST_F(Prompts, DestinationsAcceptedOnTheSecondAttempt) {
    StdinFeed feed("abc\n13800000000 10086;10010\n");
    std::vector<std::string> numbers;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(m_console.PromptNumbers(numbers));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(numbers, (std::vector<std::string>{"13800000000", "10086", "10010"}));
    EXPECT_EQ(Count(out, ConsoleText(TEXT_PROMPT_NUMBERS_WRONG)), "1");
    EXPECT_EQ(Count(out, ConsoleText(TEXT_PROMPT_TOO_MANY_ERRORS)), "0");
}

// The end of input at any prompt cancels the dialogue: nothing is sent, no retry or give-up
// line is written, and the menu learns that it must quit.
TEST_F(Prompts, EndOfInputAtAnyPromptCancelsAndSendsNothing) {
    // Input ends at a different point in each case: before the destinations, before the port
    // answer, before the text, and after a text line with no line end. A fresh console per case
    // keeps m_inputEnded from carrying over from one case to the next.
    for (const char* answers : {"", "10086\n", "10086\n\n", "10086\n\nhello"}) {
        StdinFeed feed(answers);
        CCheckConsole console;
        console.m_checkResults = m_console.m_checkResults;
        testing::internal::CaptureStdout();
        console.SendMenu();
        const std::string out = testing::internal::GetCapturedStdout();
        // Only the last case supplies a text, so only it reaches a send and prints a report line.
        const bool lastLineSends = std::string(answers).find("hello") != std::string::npos;
        // A last answer without its line end is still an answer.
        EXPECT_EQ(console.m_inputEnded, !lastLineSends) << answers;
        EXPECT_EQ(out.find(ConsoleText(TEXT_REPORT_PORT)) != std::string::npos, lastLineSends)
            << answers;
        EXPECT_EQ(out.find(ConsoleText(TEXT_PROMPT_TOO_MANY_ERRORS)), std::string::npos);
        EXPECT_EQ(out.find(ConsoleText(TEXT_PROMPT_NUMBERS_WRONG)), std::string::npos);
    }
}

// "COM3" and "3." are refused; "3,9" is then accepted as two targets, and port 9 was not in the
// check, so its target is marked as absent.
TEST_F(Prompts, PortAnswersMustBeDigitsAndNameACheckedPort) {
    StdinFeed feed("COM3\n3.\n3,9\n");
    std::vector<SendTarget> targets;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(m_console.PromptPorts(targets));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Count(out, ConsoleText(TEXT_PROMPT_PORTS_WRONG)), "2");
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_FALSE(targets[1].portExists);

    // A second dialogue on the same console: "9" names no checked port, "x" is not digits, and
    // "03" does not match COM3 exactly, so three refusals end it with one give-up.
    StdinFeed again("9\nx\n03\n");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(m_console.PromptPorts(targets));
    EXPECT_EQ(Count(testing::internal::GetCapturedStdout(),
                    ConsoleText(TEXT_PROMPT_TOO_MANY_ERRORS) + "\n\n\n"),
              "1");
}

// Destinations, an empty port answer (automatic choice), an empty text: the device found has
// no SIM card number, so its message is reported red with that reason.
TEST_F(Prompts, SendMenuRunsTheWholeDialogue) {
    // Three lines: a destination, an empty port answer and an empty text.
    StdinFeed feed("10086\n\n\n");
    testing::internal::CaptureStdout();
    m_console.SendMenu();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(ConsoleText(TEXT_PROMPT_MESSAGE)), std::string::npos);
    EXPECT_NE(out.find(ConsoleText(TEXT_REPORT_PORT) + "COM3" + ConsoleText(TEXT_REPORT_SENT_TO) +
                       "10086" + ConsoleText(TEXT_REPORT_SEND_FAILED) +
                       ConsoleText(TEXT_RESULT_NO_SIM_CARD) + "\n"),
              std::string::npos)
        << out;
}

// A text with a byte that is not valid in the console code page (UTF-8 here) is asked for
// again, naming the byte; it never goes out.
TEST_F(Prompts, TextNotValidInTheCodePageIsAskedForAgain) {
    // The first text has a stray byte after two letters, and the second starts with an incomplete
    // multi-byte sequence; each refusal carries the offset of its bad byte, 2 and then 0, and
    // input ends before a valid text arrives.
    StdinFeed feed("10086\n\nab\xff\n\xe4\xbd\n");
    testing::internal::CaptureStdout();
    m_console.SendMenu();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(ConsoleTextWithNumber(TEXT_PROMPT_TEXT_WRONG, 2)), std::string::npos);
    EXPECT_NE(out.find(ConsoleTextWithNumber(TEXT_PROMPT_TEXT_WRONG, 0)), std::string::npos);
    EXPECT_EQ(out.find(ConsoleText(TEXT_REPORT_PORT)), std::string::npos);
    EXPECT_TRUE(m_console.m_inputEnded);
}

TEST_F(Prompts, SendMenuStopsWhenThePortsAreRefused) {
    // Three refused port answers end the dialogue, so the text line that follows is never asked
    // for and no message prompt is printed.
    StdinFeed feed("10086\n7\n8\n9\nnot a text\n");
    testing::internal::CaptureStdout();
    m_console.SendMenu();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find(ConsoleText(TEXT_PROMPT_MESSAGE)), std::string::npos);
    EXPECT_EQ(Count(out, ConsoleText(TEXT_PROMPT_PORTS_WRONG)), "3");
}

}  // namespace
