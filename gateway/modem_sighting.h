// What the gateway makes of one port's device check record: the modem row it records, whether
// a worker can use the modem, and with which driver and speed.
#pragma once

#include <cstdint>
#include <string>

#include "records/check_record.h"
#include "store/store_types.h"

struct ModemFinding {
    // The row: IMEI (the check's serial number), ICCID, port ("COM3"), module, signal and
    // operator, and the state: ready (a worker can send through it), no_sim (a modem the
    // drivers know, without a SIM card number), not_modem (anything else: a port that could
    // not be opened or is held by another program, no answer to AT, a module no driver knows).
    ModemSighting sighting;
    int32_t phoneType = 0;  // PHONE_TYPE_t of the driver
    uint32_t baudRate = 0;  // the speed the check found
    std::string detail;     // for the log: why it is not ready
};

ModemFinding FindingOf(const DeviceCheckRecord& record);

// "HuaWeiMG301, IMEI 861234567890123, ICCID 8986..., signal 23, CHINA MOBILE, sent today 3"
std::string DescribeModem(const ModemRecord& modem);
