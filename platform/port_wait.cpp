// Waiting for a port that another VLCheck holds, and how long to wait.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/port_open_once.h"
#include "platform/serial_port.h"
#include "platform/stop_signal.h"

namespace platform {
namespace {

constexpr char PORT_WAIT_VARIABLE[] = "VLCHECK_PORT_WAIT";
constexpr uint32_t DEFAULT_PORT_WAIT_SECONDS = 30;
constexpr uint32_t MAX_PORT_WAIT_SECONDS = 3600;
// How often a held port is tried again: a run that waits starts within this much of the
// other run's close.
constexpr uint64_t PORT_WAIT_STEP_MS = 50;

}  // namespace

PortHandle OpenPortExclusive(const std::string& devicePath, uint32_t waitForVlcheckMs) {
    const uint64_t deadline = MonotonicMs() + waitForVlcheckMs;
    for (;;) {
        bool heldByVlcheck = false;
        const PortHandle handle = OpenPortOnce(devicePath, heldByVlcheck);
        if (handle != INVALID_PORT_HANDLE || !heldByVlcheck) return handle;
        const int32_t error = LastErrorCode();
        const uint64_t now = MonotonicMs();
        // An interrupted run stops waiting: it is about to report and end.
        if (now >= deadline || StopRequested()) {
            SetLastErrorCode(error);
            return handle;
        }
        SleepMs(static_cast<uint32_t>(std::min(PORT_WAIT_STEP_MS, deadline - now)));
    }
}

uint32_t ConfiguredPortWaitMs() {
    const char* text = std::getenv(PORT_WAIT_VARIABLE);
    uint32_t seconds = DEFAULT_PORT_WAIT_SECONDS;
    if (text != nullptr && text[0] != '\0') {
        uint32_t value = 0;
        const char* c = text;
        for (; *c >= '0' && *c <= '9' && value <= MAX_PORT_WAIT_SECONDS; ++c) {
            value = value * 10 + static_cast<uint32_t>(*c - '0');
        }
        if (*c == '\0' && value <= MAX_PORT_WAIT_SECONDS) seconds = value;
    }
    return seconds * 1000;
}

}  // namespace platform
