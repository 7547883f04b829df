// The device check: which serial ports this machine has, and what is attached to each.
//
// CheckDevices probes the chosen ports all at once, one thread per port (port_probe.h), and
// returns one record per port, sorted by port number, with every port closed again. A check
// keeps nothing between calls and shares nothing with another check, so checks on several
// threads at once (a gateway's rescan beside its modem workers) never meet.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "records/check_record.h"

// Starts `body` on a thread of its own, kept in `thread`; false when the system refuses one.
using ProbeThreadStarter =
    std::function<bool(const std::function<void()>& body, std::thread& thread)>;

// The system's thread start.
bool StartProbeThread(const std::function<void()>& body, std::thread& thread);

struct DeviceCheckRequest {
    // True: every serial port of the machine. False: only the machine's ports whose names
    // (as the port list gives them, "COM3") are listed in portNames; a listed name the machine
    // does not have gets no record, and no other port is opened.
    bool everyPort = true;
    std::vector<std::string> portNames;
    // How long a port that another VLCheck holds is waited for (see OpenPortExclusive).
    uint32_t portWaitMs = 0;
    // How the probe threads are started. A port whose thread is refused is probed on the
    // calling thread, so it still gets its record.
    ProbeThreadStarter startThread = StartProbeThread;
};

// One whole check. Every chosen port gets exactly one record, whatever its probe found.
std::vector<DeviceCheckRecord> CheckDevices(const DeviceCheckRequest& request);

// Appends the machine's serial port names ("COM3"); true when `names` is not empty afterwards.
bool EnumSerialPorts(std::vector<std::string>& names);

// The port number of a device path: the leading number after its first "COM"; 0 without one.
int32_t PortNumber(const std::string& portPath);

// The order of the records: ascending port number (COM2 before COM10, names without "COM"
// first); records with the same number by path, so two checks of the same ports come out in
// the same order.
bool ComparePortNumber(const DeviceCheckRecord& a, const DeviceCheckRecord& b);
