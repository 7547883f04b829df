// What one device check learns about one serial port, and the module family codes: a plain
// record the check fills and the console, the documents and the gateway read.
#pragma once

#include <cstdint>
#include <string>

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

// One port's check result. A record does not own its handle: copies share the value, and the
// check closes it before it returns its records.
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

// The check read a signal that the modem knows: rssi from 0 to 98. 99 is the modems' "not
// known", and also what a record keeps when no signal was read.
inline bool HasKnownSignal(const DeviceCheckRecord& record) {
    return record.rssi >= 0 && record.rssi <= 98;
}
