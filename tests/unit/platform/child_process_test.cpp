// Running a child: its input, its arguments whole, how it ended, the limit and the stop that
// kill it with what it started, and nothing of the program's own open files in it. The
// children here are small shell scripts run as programs (sh -c); RunChild itself never uses
// a shell.
#include "platform/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using platform::ChildOutcome;
using platform::RunChild;

constexpr uint32_t LIMIT_MS = 20000;

class ChildProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vlcheck-child-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_directory = pattern;
    }
    void TearDown() override { ASSERT_EQ(system(("rm -rf '" + m_directory + "'").c_str()), 0); }

    std::string Path(const std::string& name) const { return m_directory + "/" + name; }

    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string m_directory;
};

TEST_F(ChildProcessTest, TheInputAndEveryArgumentArriveWhole) {
    // More than a pipe holds, so the input goes out while the child reads it.
    std::string input;
    for (int i = 0; input.size() < 1000000; ++i) input += "{\"id\":" + std::to_string(i) + "}\n";
    const std::string arguments = Path("arguments");
    const ChildOutcome outcome =
        RunChild({"sh", "-c", "cat > \"$1\"; shift; printf '%s\\n' \"$@\" > \"$1\"", "sh",
                  Path("input"), arguments, "two words", "\"quoted\"", "$HOME", "*", ""},
                 input, LIMIT_MS);
    ASSERT_TRUE(outcome.Succeeded()) << platform::DescribeChildOutcome(outcome, LIMIT_MS);
    EXPECT_EQ(Read(Path("input")), input);
    EXPECT_EQ(Read(arguments), arguments + "\ntwo words\n\"quoted\"\n$HOME\n*\n\n");
}

TEST_F(ChildProcessTest, HowItEnded) {
    const struct {
        std::vector<std::string> arguments;
        platform::CHILD_END_t end;
        int32_t exitCode;
        const char* described;
    } cases[] = {
        {{"sh", "-c", "exit 3"}, platform::CHILD_EXITED, 3, "exit code 3"},
        // A child that ends without reading a large input: no failure, no SIGPIPE here.
        {{"true"}, platform::CHILD_EXITED, 0, "exit code 0"},
        {{"sh", "-c", "kill -9 $$"}, platform::CHILD_SIGNALLED, 9, "killed by signal 9"},
        {{"/nonexistent/vlcheck-hook"},
         platform::CHILD_NOT_STARTED,
         -1,
         "could not start: No such file or directory"},
        {{}, platform::CHILD_NOT_STARTED, -1, "could not start"},
    };
    const std::string input(1 << 20, 'x');
    for (const auto& c : cases) {
        const ChildOutcome outcome = RunChild(c.arguments, input, LIMIT_MS);
        const std::string described = platform::DescribeChildOutcome(outcome, LIMIT_MS);
        EXPECT_EQ(outcome.end, c.end) << described;
        EXPECT_EQ(outcome.exitCode, c.exitCode) << described;
        EXPECT_EQ(described.find(c.described), 0u) << described;
    }
}

TEST_F(ChildProcessTest, TheLimitAndTheStopKillItWithWhatItStarted) {
    for (const bool atTheStop : {false, true}) {
        SCOPED_TRACE(atTheStop ? "the stop" : "the limit");
        const std::string pidFile = Path(atTheStop ? "stop.pid" : "limit.pid");
        std::atomic<bool> cancel{false};
        std::thread stopper;
        if (atTheStop) {
            stopper = std::thread([&cancel] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                cancel = true;
            });
        }
        const auto started = std::chrono::steady_clock::now();
        // It starts a grandchild that would outlive it, and never reads its input.
        const ChildOutcome outcome =
            RunChild({"sh", "-c", "sleep 30 & echo $! > \"$0\"; wait", pidFile},
                     std::string(1 << 20, 'x'), atTheStop ? LIMIT_MS : 300, &cancel);
        if (stopper.joinable()) stopper.join();
        EXPECT_EQ(outcome.end, atTheStop ? platform::CHILD_CANCELLED : platform::CHILD_TIMED_OUT);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        const pid_t grandchild = static_cast<pid_t>(std::atol(Read(pidFile).c_str()));
        ASSERT_GT(grandchild, 0);
        // Killed with it (it may take a moment to be reaped by init).
        bool gone = false;
        for (int i = 0; i < 200 && !gone; ++i) {
            gone = kill(grandchild, 0) != 0 ||
                   Read("/proc/" + std::to_string(grandchild) + "/stat").find(") Z") !=
                       std::string::npos;
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(gone) << "the grandchild " << grandchild << " still runs";
    }
    EXPECT_EQ(platform::DescribeChildOutcome({platform::CHILD_TIMED_OUT, -1, ""}, 30000),
              "killed after 30 s");
}

TEST_F(ChildProcessTest, NothingTheProgramHasOpenStaysOpenInIt) {
    // A descriptor without close-on-exec, as the HTTP library's sockets are.
    const int fd = open(Path("held").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const int high = dup2(fd, 57);
    ASSERT_EQ(high, 57);
    const ChildOutcome outcome =
        RunChild({"sh", "-c", "test ! -e /proc/$$/fd/57"}, std::string(), LIMIT_MS);
    close(high);
    close(fd);
    EXPECT_TRUE(outcome.Succeeded()) << platform::DescribeChildOutcome(outcome, LIMIT_MS);
}

}  // namespace
