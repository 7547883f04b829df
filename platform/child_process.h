// Running another program: its arguments given one by one (never through a shell), a text on
// its standard input, a time limit, and how it ended. The gateway's --on-receive command runs
// this way.
//
// The child:
//   - is found on PATH when its name has no directory in it (and, on Windows, in the places
//     CreateProcess looks);
//   - gets `input` on its standard input, then the end of it; a child that does not read it
//     all (or ends early) is no failure of the writing;
//   - shares standard output and standard error with the program, and inherits nothing else:
//     no port, socket or database file of the program stays open in it;
//   - runs in its own process group (a job object on Windows), so that when it is killed, at
//     the limit or when `cancel` becomes true, whatever it started is killed with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum CHILD_END_t : int32_t {
    CHILD_EXITED = 0,       // it ended on its own; exitCode holds its exit code
    CHILD_SIGNALLED = 1,    // it was ended by a signal it did not catch (POSIX); exitCode holds it
    CHILD_TIMED_OUT = 2,    // still running at the limit: killed
    CHILD_CANCELLED = 3,    // `cancel` was set: killed
    CHILD_NOT_STARTED = 4,  // it could not be started; error says why
};

struct ChildOutcome {
    CHILD_END_t end = CHILD_NOT_STARTED;
    int32_t exitCode = -1;
    std::string error;  // why it could not be started, the system's text

    bool Succeeded() const { return end == CHILD_EXITED && exitCode == 0; }
};

// Runs `arguments` (the program first; UTF-8) and waits for its end, at most `limitMs`
// milliseconds, or until `cancel` (when given) becomes true; a child still running then is
// killed. Safe from any thread; several may run at once.
ChildOutcome RunChild(const std::vector<std::string>& arguments, const std::string& input,
                      uint32_t limitMs, const std::atomic<bool>* cancel = nullptr);

// One line about how it ended, for a log: "exit code 3", "killed by signal 9", "killed after
// 30 s", "killed at the stop", "could not start: No such file or directory".
std::string DescribeChildOutcome(const ChildOutcome& outcome, uint32_t limitMs);

}  // namespace platform
