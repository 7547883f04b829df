// Check records as modem rows: the status table's rules and drivers.
#include "gateway/modem_sighting.h"

#include <algorithm>

#include "check/device_check_record.h"
#include "codec/program_texts.h"
#include "codec/text_convert.h"
#include "drivers/driver_factory.h"
#include "platform/serial_port.h"

namespace {

// The operator's name: the quoted field of the AT+COPS? value ("0,0,\"CHINA MOBILE\",7"),
// else the value as it stands.
std::string OperatorName(const std::string& value) {
    // An unmatched opening quote leaves close at npos, so the value comes back whole. With
    // 0,0,"CHINA MOBILE",7 the quotes sit at 4 and 17, and substr(5, 12) gives CHINA MOBILE.
    const std::size_t open = value.find('"');
    const std::size_t close = open == std::string::npos ? open : value.find('"', open + 1);
    if (close == std::string::npos) return value;
    return value.substr(open + 1, close - open - 1);
}

}  // namespace

ModemFinding FindingOf(const DeviceCheckRecord& checked) {
    // The tidying works on a copy, because the caller's record is const.
    DeviceCheckRecord record = checked;
    TidyCheckValues(record);
    ModemFinding finding;
    ModemSighting& sighting = finding.sighting;
    sighting.port = platform::PortNameOf(record.portPath);
    // The state starts as not_modem, so every early return below reports a modem that is not
    // ready.
    sighting.state = MODEM_NOT_MODEM;
    if (!record.portPresent) {
        finding.detail =
            platform::IsPortBusyError(record.openErrorCode)
                ? "the port is held by another program"
                : "cannot open the port: " + AnsiToUtf8(PortErrorText(record.openErrorCode));
        return finding;
    }
    if (!record.atOk) {
        finding.detail = "no answer to AT";
        return finding;
    }
    sighting.imei = record.serialNumber;
    sighting.iccid = record.iccid;
    sighting.module = AnsiToUtf8(record.moduleLabel);
    sighting.rssi = record.rssi;
    sighting.operatorName = AnsiToUtf8(OperatorName(record.operatorText));
    // A negative leading number is clamped to 0 before the unsigned cast, so -1 gives a speed of
    // 0, not a huge value.
    finding.baudRate = static_cast<uint32_t>(std::max(LeadingNumber(record.baudText), 0));
    const PHONE_TYPE_t type = IdentifyPhoneType(record.identifyText, PHONE_TYPE_GENERIC);
    // The driver made here is only tested for existence and then dropped; the worker builds its
    // own from phoneType.
    if (!CreatePhoneDriver(type)) {
        finding.detail = "no driver knows the module " + sighting.module;
        return finding;
    }
    // The phone type is kept even when no SIM is found, so no_sim findings still carry a driver.
    finding.phoneType = type;
    if (record.iccid.empty()) {
        sighting.state = MODEM_NO_SIM;
        finding.detail = sighting.module + " without a SIM card";
        return finding;
    }
    sighting.state = MODEM_READY;
    return finding;
}

std::string DescribeModem(const ModemRecord& modem) {
    // The signal and the sent-today count always appear; the other parts are left out when empty.
    std::string text = modem.module.empty() ? std::string("module unknown") : modem.module;
    if (!modem.imei.empty()) text += ", IMEI " + modem.imei;
    if (!modem.iccid.empty()) text += ", ICCID " + modem.iccid;
    text += ", signal " + std::to_string(modem.rssi);
    if (!modem.operatorName.empty()) text += ", " + modem.operatorName;
    text += ", sent today " + std::to_string(modem.sentToday);
    return text;
}
