// The serial map: which serial ports this machine has, named as on Windows ("COM3"), and the
// device node behind each name.
//
// With VLCHECK_SERIAL_MAP set, the map is that directory: every entry is a link named after a
// port that points at the device node. Without it, the map is the kernel's serial devices under
// /sys/class/tty, numbered as Wine numbers them: ttyS0-31 are COM1-32, ttyUSB0-31 COM33-64 and
// ttyACM0-31 COM65-96.
#pragma once

#include <string>
#include <vector>

namespace platform {
namespace posix {

constexpr char SERIAL_MAP_VARIABLE[] = "VLCHECK_SERIAL_MAP";

// The port names of a map directory in name order; false, with errno set and no names, when
// the directory cannot be listed (it does not exist, or may not be read).
bool ReadMapDirectory(const std::string& directory, std::vector<std::string>& names);

// The port names of a map directory in name order; a missing directory has none.
std::vector<std::string> ListMapDirectory(const std::string& directory);

// The port names of the kernel's serial devices found under `sysClassTty` (normally
// /sys/class/tty), in port number order.
std::vector<std::string> ListKernelSerialPorts(const std::string& sysClassTty);

// The device node of a port name under Wine's numbering ("COM33" -> "/dev/ttyUSB0"); false for
// a name outside COM1-COM96.
bool KernelDeviceForPortName(const std::string& portName, std::string& devicePath);

// Turns a device path into the path to open. "\\.\NAME" is looked up in the serial map (in the
// map directory when VLCHECK_SERIAL_MAP is set, else by Wine's numbering); any other path
// stands as it is. False, with errno set to ENOENT, when NAME is not a port of the map.
bool ResolveDevicePath(const std::string& devicePath, std::string& openPath);

}  // namespace posix
}  // namespace platform
