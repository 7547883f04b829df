// Stopping a long-running command from outside: SIGINT and SIGTERM on POSIX; Ctrl-C,
// Ctrl-Break, closing the console window and the end of the session on Windows. The handler
// only records the request; the program asks for it, or waits for it, and stops in its own
// time (finishing what is in progress).
#pragma once

#include <cstdint>

namespace platform {

// Installs the handlers for the whole process; false when the system refused. Calling it
// again changes nothing.
bool InstallStopHandlers();

// True once a stop was asked, by a signal or by RequestStop. It stays asked.
bool StopRequested();

// Asks for a stop from inside the program, as the signals do.
void RequestStop();

// Returns true as soon as a stop is asked (at once when it already was), false when
// `timeoutMs` passed without one.
bool WaitForStop(uint32_t timeoutMs);

}  // namespace platform
