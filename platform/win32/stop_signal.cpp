// Stop requests on Windows: a console control handler (it runs on a thread the system starts)
// sets the flag and a manual-reset event that the waiters wait on. When the console window is
// closed or the session ends, Windows ends the process a few seconds after the handler
// returns, whatever the program is doing then.
#include "platform/stop_signal.h"

#include <atomic>
#include <mutex>

#include "platform/win32/windows_api.h"

namespace platform {
namespace {

std::atomic<bool> gStopRequested{false};
std::atomic<HANDLE> gStopEvent{nullptr};

BOOL WINAPI OnConsoleControl(DWORD controlType) {
    switch (controlType) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            RequestStop();
            return TRUE;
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
