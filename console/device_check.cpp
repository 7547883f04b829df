// CCheckConsole::RunDeviceCheck and RunListedPortsCheck: one whole device check, of every port
// or of the listed ones, its records kept in port order and its duration noted for the status
// table.
#include "check/device_check.h"

#include <cstdio>

#include "console/check_console.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace {

DeviceCheckRequest CheckRequest() {
    DeviceCheckRequest request;
    request.portWaitMs = platform::ConfiguredPortWaitMs();
    return request;
}

}  // namespace

void CCheckConsole::RunDeviceCheck() {
    RunCheck(CheckRequest());
}

void CCheckConsole::RunListedPortsCheck(const std::vector<std::string>& portNumbers) {
    DeviceCheckRequest request = CheckRequest();
    request.everyPort = false;
    // A port number is the number after "COM", the name SelectTargets finds it by.
    for (const std::string& number : portNumbers) request.portNames.push_back("COM" + number);
    RunCheck(request);
}

void CCheckConsole::RunCheck(const DeviceCheckRequest& request) {
    m_checkResults.clear();

    // Wall time from a monotonic clock: the check spends its time waiting on the ports, which
    // a processor-time clock would not count.
    const uint64_t start = platform::MonotonicMs();
    m_checkResults = CheckDevices(request);
    const uint64_t end = platform::MonotonicMs();

    m_checkCostMs = end - start;
    char text[64];
    std::snprintf(text, sizeof(text), "cost time %d ms\n", static_cast<int>(m_checkCostMs));
    m_checkCostText = text;
}
