// What one device check learns about one serial port, the module family codes, and the list
// that the probe threads share.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/serial_port.h"

// The radio module family found by identification. Not the driver's device type.
enum MODULE_KIND_t : int32_t {
    MODULE_UNKNOWN = 0,
    MODULE_HUAWEI_MG301 = 1,
    MODULE_SIEMENS = 2,
    MODULE_HUAWEI_MC323 = 3,
    MODULE_WISMOQ = 4,
    MODULE_Q2406B = 5,
    MODULE_HUAWEI_ME909S = 6,
    MODULE_YUGA_CLM920 = 7,
    MODULE_OTHER = -1,
};

// One port's check result. A record does not own its handle: copies share the value, and
// ClosePortHandles closes it once the check is over.
struct DeviceCheckRecord {
    platform::PortHandle portHandle = platform::INVALID_PORT_HANDLE;
    bool atOk = false;
    bool portPresent = false;
    std::string portPath;  // "\\.\COM3"
    std::string iccid;
    std::string baudText;
    std::string serialNumber;
    std::string signalText;
    std::string moduleLabel;
    MODULE_KIND_t moduleKind = MODULE_UNKNOWN;
    std::string identifyText;
    int32_t modeConfig = 0;
    int32_t rssi = 99;  // 99: not known, as a modem reports it
    int32_t ber = 99;
    std::string operatorText;
    int32_t openErrorCode = 0;  // the system's error code when the port could not be opened
};

// The records of the running check, in the order the probe threads appended them. Emptied at
// the start of every check; changed only while gCheckMutex is held.
extern std::vector<DeviceCheckRecord> gCheckResults;
extern std::timed_mutex gCheckMutex;
