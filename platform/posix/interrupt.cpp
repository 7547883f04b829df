// Interrupts on POSIX: a handler that notes SIGINT or SIGTERM and then gives the signal back
// its default action (SA_RESETHAND), so that a second one ends the program.
#include "platform/interrupt.h"

#include <signal.h>

namespace platform {
namespace {

volatile sig_atomic_t gInterruptSignal = 0;

void NoteInterrupt(int signalNumber) {
    gInterruptSignal = signalNumber == SIGTERM ? INTERRUPT_SIGTERM : INTERRUPT_SIGINT;
}

}  // namespace

void CatchInterrupts() {
    struct sigaction noting {};
    noting.sa_handler = NoteInterrupt;
    sigemptyset(&noting.sa_mask);
    // SA_RESTART: reads and writes that the signal met go on; the waits in poll() come back
    // early and look at the clock again, as they do for any early wake.
    noting.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &noting, nullptr);
    sigaction(SIGTERM, &noting, nullptr);
}

int InterruptSignal() {
    return gInterruptSignal;
}

}  // namespace platform
