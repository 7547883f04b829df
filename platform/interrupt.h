// Interrupts that a run finishes its work for: SIGINT and SIGTERM on POSIX; Ctrl-C and
// Ctrl-Break on Windows. Once CatchInterrupts has run, the first
// interrupt ends nothing: it is only noted, and the work asks InterruptSignal() where it can
// stop cleanly and report what it did. A second one ends the program at once, as it would have
// without this.
#pragma once

namespace platform {

// The signal numbers an interrupt is reported as, on both platforms.
constexpr int INTERRUPT_SIGINT = 2;    // SIGINT, Ctrl-C
constexpr int INTERRUPT_SIGTERM = 15;  // SIGTERM, Ctrl-Break

// From now on, note the first interrupt instead of ending the program.
void CatchInterrupts();

// The noted interrupt: INTERRUPT_SIGINT, INTERRUPT_SIGTERM, or 0 when none came. Safe from
// any thread.
int InterruptSignal();

// The exit code of a program that an interrupt cut short: 128 plus the signal number, as a
// shell reports it (130 for SIGINT, 143 for SIGTERM).
inline int InterruptExitCode(int signalNumber) {
    return 128 + signalNumber;
}

}  // namespace platform
