// The device check driver: lists the serial ports, probes all of them at once (one thread per
// port), and collects one record per port. The console's RunDeviceCheck sorts the records by
// port number and closes the ports.
#pragma once

#include <string>
#include <vector>

#include "check/device_check_record.h"

// Probes every listed port in parallel and appends one record per port to `results`, in the
// order the probe threads finished. Every port is probed, however many there are.
void CheckAllPorts(std::vector<DeviceCheckRecord>& results);

// Appends the machine's serial port names ("COM3"); true when `names` is not empty afterwards.
bool EnumSerialPorts(std::vector<std::string>& names);

// The port number of a device path: the leading number after its first "COM"; 0 without one.
int32_t PortNumber(const std::string& portPath);

// The sort order of the records: ascending port number (COM2 before COM10, names without
// "COM" first).
bool ComparePortNumber(const DeviceCheckRecord& a, const DeviceCheckRecord& b);

// Closes every record's open port and marks the handle invalid.
void ClosePortHandles(std::vector<DeviceCheckRecord>& results);
