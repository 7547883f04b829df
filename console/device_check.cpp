// CCheckConsole::RunDeviceCheck: one whole device check, its records sorted by port number and
// its duration noted for the status table.
#include "check/device_check.h"

#include <algorithm>
#include <cstdio>

#include "console/check_console.h"
#include "platform/clock.h"

void CCheckConsole::RunDeviceCheck() {
    m_checkResults.clear();

    // Wall time from a monotonic clock: the check spends its time waiting on the ports, which
    // a processor-time clock would not count.
    const uint64_t start = platform::MonotonicMs();
    CheckAllPorts(m_checkResults);
    const uint64_t end = platform::MonotonicMs();

    // Ascending port number; records with the same number (names without "COM") keep a fixed
    // order by path, so two checks of the same ports print the same table.
    std::sort(m_checkResults.begin(), m_checkResults.end(),
              [](const DeviceCheckRecord& a, const DeviceCheckRecord& b) {
                  if (ComparePortNumber(a, b)) return true;
                  if (ComparePortNumber(b, a)) return false;
                  return a.portPath < b.portPath;
              });
    ClosePortHandles(m_checkResults);

    m_checkCostMs = end - start;
    char text[64];
    std::snprintf(text, sizeof(text), "cost time %d ms\n", static_cast<int>(m_checkCostMs));
    m_checkCostText = text;
}
