#include "check/device_check.h"

#include <system_error>
#include <thread>

#include "check/port_probe.h"
#include "check/probe_exchange.h"
#include "codec/text_convert.h"

std::vector<DeviceCheckRecord> gCheckResults;
std::timed_mutex gCheckMutex;

namespace {

// The device path of a port name: "\\.\" in front of it.
std::string DevicePath(const std::string& portName) {
    return platform::DEVICE_PATH_PREFIX + portName;
}

}  // namespace

void CheckAllPorts(std::vector<DeviceCheckRecord>& results) {
    std::vector<std::string> paths;
    EnumSerialPorts(paths);
    for (std::string& path : paths) path = DevicePath(path);

    {
        std::lock_guard<std::timed_mutex> hold(gCheckMutex);
        gCheckResults.clear();
    }

    // `paths` outlives every thread: each thread reads its own element until it is joined.
    std::vector<std::thread> threads;
    threads.reserve(paths.size());
    std::vector<const std::string*> notStarted;
    for (const std::string& path : paths) {
        try {
            threads.emplace_back(ProbePort, std::cref(path));
        } catch (const std::system_error&) {
            // The system refused another thread: this port is probed once the others are done,
            // so it still gets its record.
            notStarted.push_back(&path);
        }
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string* path : notStarted) ProbePort(*path);

    // Every probe thread has ended: nothing else touches the list now.
    results.insert(results.end(), gCheckResults.begin(), gCheckResults.end());
}

bool EnumSerialPorts(std::vector<std::string>& names) {
    const std::vector<std::string> listed = platform::ListSerialPortNames();
    names.insert(names.end(), listed.begin(), listed.end());
    return !names.empty();
}

int32_t PortNumber(const std::string& portPath) {
    const std::size_t com = portPath.find("COM");
    if (com == std::string::npos) return 0;
    return LeadingNumber(portPath.substr(com + 3));
}

bool ComparePortNumber(const DeviceCheckRecord& a, const DeviceCheckRecord& b) {
    return PortNumber(a.portPath) < PortNumber(b.portPath);
}

void ClosePortHandles(std::vector<DeviceCheckRecord>& results) {
    for (DeviceCheckRecord& record : results) {
        if (record.portHandle == platform::INVALID_PORT_HANDLE) continue;
        platform::ClosePort(record.portHandle);
        record.portHandle = platform::INVALID_PORT_HANDLE;
    }
}
