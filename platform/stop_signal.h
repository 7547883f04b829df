// Stopping a command from outside: SIGINT and SIGTERM on POSIX; Ctrl-C, Ctrl-Break, closing the
// console window and the end of the session on Windows. Once InstallStopHandlers has run, the
// first of them ends nothing: it is only recorded, and the program asks for it (StopRequested,
// StopSignal) or waits for it (WaitForStop) and stops in its own time, finishing what is in
// progress and reporting what it did. A second SIGINT or SIGTERM (Ctrl-C, Ctrl-Break) ends the
// program at once, as it would have without the handlers.
#pragma once

#include <cstdint>

namespace platform {

// The signal numbers a stop is reported as, on both platforms.
constexpr int STOP_SIGINT = 2;    // SIGINT, Ctrl-C
constexpr int STOP_SIGTERM = 15;  // SIGTERM, Ctrl-Break, a closed console, the session's end

// Installs the handlers for the whole process; false when the system refused. Calling it
// again changes nothing.
bool InstallStopHandlers();

// True once a stop was asked, by a signal or by RequestStop. It stays asked. Safe from any
// thread.
bool StopRequested();

// The signal that asked for the stop: STOP_SIGINT or STOP_SIGTERM; 0 when none came (also
// when only RequestStop asked).
int StopSignal();

// Asks for a stop from inside the program, as the signals do.
void RequestStop();

// Returns true as soon as a stop is asked (at once when it already was), false when
// `timeoutMs` passed without one.
bool WaitForStop(uint32_t timeoutMs);

// The exit code of a program that a signal cut short: 128 plus the signal number, as a shell
// reports it (130 for SIGINT, 143 for SIGTERM).
inline int StopExitCode(int signalNumber) {
    return 128 + signalNumber;
}

}  // namespace platform
