// The serial map: the POSIX stand-in for the registry's serial device map.
#include "platform/posix/serial_map.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include "platform/serial_port.h"

namespace platform {
namespace posix {
namespace {

// The kernel's serial device families in the order Wine numbers them, 32 ports each.
constexpr const char* KERNEL_FAMILIES[] = {"ttyS", "ttyUSB", "ttyACM"};
constexpr int PORTS_PER_FAMILY = 32;
constexpr char DEVICE_PREFIX[] = "\\\\.\\";

const char* MapDirectoryFromEnvironment() {
    const char* directory = std::getenv(SERIAL_MAP_VARIABLE);
    return (directory != nullptr && directory[0] != '\0') ? directory : nullptr;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Reads a decimal number of 1 to 2 digits that makes up the whole text; -1 otherwise.
int SmallNumber(const std::string& text) {
    if (text.empty() || text.size() > 2) return -1;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The COM number of a kernel device name ("ttyUSB1" -> 34), 0 when it is none of ours.
int WineComNumber(const std::string& kernelName) {
    int family = 0;
    for (const char* prefix : KERNEL_FAMILIES) {
        const size_t length = std::strlen(prefix);
        if (kernelName.compare(0, length, prefix) == 0) {
            const int index = SmallNumber(kernelName.substr(length));
            if (index >= 0 && index < PORTS_PER_FAMILY)
                return family * PORTS_PER_FAMILY + index + 1;
            return 0;
        }
        ++family;
    }
    return 0;
}

// A legacy 8250 port that the kernel registers whether or not a UART answers: its "type" reads
// 0 (PORT_UNKNOWN) when none does, and such a port cannot be opened.
bool IsUnknownUart(const std::string& deviceDirectory) {
    std::ifstream typeFile(deviceDirectory + "/type");
    int type = -1;
    return (typeFile >> type) && type == 0;
}

bool PathExists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// A map directory that cannot be listed means no ports, as a missing registry key does. It is
// most likely a typo in the variable, so it is said once per run, on standard error: standard
// output stays exactly as it is, and a script still reads only the program's own output there.
void WarnUnreadableMapDirectory(const char* directory, int error) {
    static std::atomic<bool> warned{false};
    if (warned.exchange(true)) return;
    if (error == ENOENT || error == ENOTDIR) {
        std::fprintf(stderr, "vlcheck: the serial map directory %s=%s does not exist\n",
                     SERIAL_MAP_VARIABLE, directory);
    } else {
        std::fprintf(stderr, "vlcheck: the serial map directory %s=%s cannot be read: %s\n",
                     SERIAL_MAP_VARIABLE, directory, std::strerror(error));
    }
    std::fflush(stderr);
}

}  // namespace

bool ReadMapDirectory(const std::string& directory, std::vector<std::string>& names) {
    names.clear();
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return false;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;  // ".", ".." and files the writer keeps hidden
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

std::vector<std::string> ListMapDirectory(const std::string& directory) {
    std::vector<std::string> names;
    ReadMapDirectory(directory, names);
    return names;
}

std::vector<std::string> ListKernelSerialPorts(const std::string& sysClassTty) {
    std::vector<std::pair<int, std::string>> ports;
    DIR* dir = opendir(sysClassTty.c_str());
    if (dir == nullptr) return {};
    while (const dirent* entry = readdir(dir)) {
        const std::string kernelName = entry->d_name;
        const int number = WineComNumber(kernelName);
        if (number == 0) continue;
        const std::string deviceDirectory = sysClassTty + "/" + kernelName;
        // Virtual terminals and the like have no device behind them.
        if (!PathExists(deviceDirectory + "/device")) continue;
        if (number <= PORTS_PER_FAMILY && IsUnknownUart(deviceDirectory)) continue;
        ports.emplace_back(number, "COM" + std::to_string(number));
    }
    closedir(dir);
    std::sort(ports.begin(), ports.end());
    std::vector<std::string> names;
    names.reserve(ports.size());
    for (auto& port : ports) names.push_back(std::move(port.second));
    return names;
}

bool KernelDeviceForPortName(const std::string& portName, std::string& devicePath) {
    if (portName.size() < 4 || strncasecmp(portName.c_str(), "COM", 3) != 0) return false;
    const int number = SmallNumber(portName.substr(3));
    if (number < 1 || number > PORTS_PER_FAMILY * 3) return false;
    const int family = (number - 1) / PORTS_PER_FAMILY;
    const int index = (number - 1) % PORTS_PER_FAMILY;
    devicePath = std::string("/dev/") + KERNEL_FAMILIES[family] + std::to_string(index);
    return true;
}

bool ResolveDevicePath(const std::string& devicePath, std::string& openPath) {
    const size_t prefixLength = sizeof(DEVICE_PREFIX) - 1;
    if (devicePath.compare(0, prefixLength, DEVICE_PREFIX) != 0) {
        openPath = devicePath;
        return true;
    }
    const std::string name = devicePath.substr(prefixLength);
    // A name is one entry of the map, never a path into or out of it.
    const bool plainName =
        !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
    if (plainName) {
        if (const char* directory = MapDirectoryFromEnvironment()) {
            const std::string exact = std::string(directory) + "/" + name;
            if (PathExists(exact)) {
                openPath = exact;
                return true;
            }
            // Windows port names are case-insensitive: \\.\com3 is COM3.
            for (const std::string& listed : ListMapDirectory(directory)) {
                if (EqualsIgnoringCase(listed, name)) {
                    openPath = std::string(directory) + "/" + listed;
                    return true;
                }
            }
        } else if (KernelDeviceForPortName(name, openPath)) {
            return true;
        }
    }
    errno = ENOENT;
    return false;
}

}  // namespace posix

std::vector<std::string> ListSerialPortNames() {
    if (const char* directory = posix::MapDirectoryFromEnvironment()) {
        std::vector<std::string> names;
        if (!posix::ReadMapDirectory(directory, names)) {
            posix::WarnUnreadableMapDirectory(directory, errno);
        }
        return names;
    }
    return posix::ListKernelSerialPorts("/sys/class/tty");
}

}  // namespace platform
