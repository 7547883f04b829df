// Stop requests on Windows: a console control handler (it runs on a thread the system starts)
// records the event and sets a manual-reset event that the waiters wait on. A second Ctrl-C or
// Ctrl-Break is let through to the system's handler, which ends the program. When the console
// window is closed or the session ends, Windows ends the process a few seconds after the
// handler returns, whatever the program is doing then.
#include "platform/stop_signal.h"

#include <atomic>
#include <mutex>

#include "platform/win32/windows_api.h"

namespace platform {
namespace {

std::atomic<bool> gStopRequested{false};
std::atomic<int> gStopSignal{0};
std::atomic<HANDLE> gStopEvent{nullptr};

BOOL WINAPI OnConsoleControl(DWORD controlType) {
    switch (controlType) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT: {
            int none = 0;
            const int signalNumber = controlType == CTRL_C_EVENT ? STOP_SIGINT : STOP_SIGTERM;
            // The second one goes on to the system's handler, which ends the program.
            if (!gStopSignal.compare_exchange_strong(none, signalNumber)) return FALSE;
            RequestStop();
            return TRUE;
        }
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: {
            int none = 0;
            gStopSignal.compare_exchange_strong(none, STOP_SIGTERM);
            RequestStop();
            return TRUE;
        }
        default:
            return FALSE;
    }
}

}  // namespace

bool InstallStopHandlers() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (event == nullptr) return;
        gStopEvent.store(event);
        if (gStopRequested.load()) SetEvent(event);
        installed = SetConsoleCtrlHandler(OnConsoleControl, TRUE) != FALSE;
    });
    return installed;
}

bool StopRequested() {
    return gStopRequested.load();
}

int StopSignal() {
    return gStopSignal.load();
}

void RequestStop() {
    gStopRequested.store(true);
    const HANDLE event = gStopEvent.load();
    if (event != nullptr) SetEvent(event);
}

bool WaitForStop(uint32_t timeoutMs) {
    if (gStopRequested.load()) return true;
    const HANDLE event = gStopEvent.load();
    if (event != nullptr) {
        WaitForSingleObject(event, timeoutMs);
    } else {
        // Without the handlers only RequestStop can ask; look again now and then.
        for (uint32_t waited = 0; waited < timeoutMs && !gStopRequested.load(); waited += 50) {
            Sleep(timeoutMs - waited < 50 ? timeoutMs - waited : 50);
        }
    }
    return gStopRequested.load();
}

}  // namespace platform
