// Interrupts on Windows: a console control handler that notes the first Ctrl-C or Ctrl-Break
// and lets the second one through to the system's handler, which ends the program.
#include "platform/interrupt.h"

#include <atomic>

#include "platform/win32/windows_api.h"

namespace platform {
namespace {

std::atomic<int> gInterruptSignal{0};

BOOL WINAPI NoteInterrupt(DWORD event) {
    int signalNumber = 0;
    switch (event) {
        case CTRL_C_EVENT:
            signalNumber = INTERRUPT_SIGINT;
            break;
        case CTRL_BREAK_EVENT:
            signalNumber = INTERRUPT_SIGTERM;
            break;
        default:
            return FALSE;
    }
    int none = 0;
    return gInterruptSignal.compare_exchange_strong(none, signalNumber) ? TRUE : FALSE;
}

}  // namespace

void CatchInterrupts() {
    SetConsoleCtrlHandler(NoteInterrupt, TRUE);
}

int InterruptSignal() {
    return gInterruptSignal.load();
}

}  // namespace platform
