/*
 * Lists the machine's serial ports, keeps the chosen ones as device paths, and probes each path on
 * its own thread, or on the calling thread when a thread is refused. Once all threads are joined,
 * it sorts the records by port number, strips control characters from their values and closes
 * every handle a probe left open.
 */
#include "check/device_check.h"

#include <algorithm>
#include <cstddef>
#include <system_error>

#include "check/device_check_record.h"
#include "check/port_probe.h"
#include "codec/text_convert.h"

namespace {

// The device paths ("\\.\COM3") of the ports the request chooses, in the machine's order.
std::vector<std::string> ChosenDevicePaths(const DeviceCheckRequest& request) {
    std::vector<std::string> names;
    // EnumSerialPorts appends, so `names` starts empty here; its result is ignored, and an empty
    // list just gives no paths.
    EnumSerialPorts(names);
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const std::string& name : names) {
        const bool chosen = request.everyPort ||
                            std::find(request.portNames.begin(), request.portNames.end(), name) !=
                                request.portNames.end();
        if (chosen) paths.push_back(platform::DEVICE_PATH_PREFIX + name);
    }
    return paths;
}

void ClosePortHandles(std::vector<DeviceCheckRecord>& records) {
    for (DeviceCheckRecord& record : records) {
        if (record.portHandle == platform::INVALID_PORT_HANDLE) continue;
        platform::ClosePort(record.portHandle);
        record.portHandle = platform::INVALID_PORT_HANDLE;
    }
}

}  // namespace

bool StartProbeThread(const std::function<void()>& body, std::thread& thread) {
    try {
        // The std::thread constructor throws std::system_error when the system cannot start a
        // thread; that becomes false.
        thread = std::thread(body);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

std::vector<DeviceCheckRecord> CheckDevices(const DeviceCheckRequest& request) {
    const std::vector<std::string> paths = ChosenDevicePaths(request);

    // Each probe writes its own element and nothing else; the list is read once every probe
    // thread has been joined.
    std::vector<DeviceCheckRecord> records(paths.size());
    // The lambda refers to locals of this call, so every thread must be joined before CheckDevices
    // returns.
    const auto probe = [&paths, &records, &request](std::size_t i) {
        records[i] = ProbePort(paths[i], request.portWaitMs);
    };
    std::vector<std::thread> threads;
    threads.reserve(paths.size());
    std::vector<std::size_t> refused;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::thread thread;
        // `i` is copied into the body, because the loop variable changes before the thread runs.
        if (request.startThread([&probe, i] { probe(i); }, thread)) {
            threads.push_back(std::move(thread));
        } else {
            refused.push_back(i);
        }
    }
    // The calling thread would only wait: it probes the ports whose threads were refused.
    for (const std::size_t i : refused) probe(i);
    for (std::thread& thread : threads) thread.join();

    // Sorting moves elements, so it waits until no thread still writes to the list.
    std::sort(records.begin(), records.end(), ComparePortNumber);
    for (DeviceCheckRecord& record : records) KeepValuesPrintable(record);
    // Closing after the sort keeps each handle with its own record; the reset handle prevents a
    // second close.
    ClosePortHandles(records);
    return records;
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
    const int32_t left = PortNumber(a.portPath);
    const int32_t right = PortNumber(b.portPath);
    // COM2 against COM10 compares 2 with 10, so COM2 comes first, where a text comparison would
    // put COM10 first.
    if (left != right) return left < right;
    return a.portPath < b.portPath;
}
