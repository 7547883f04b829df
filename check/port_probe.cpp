#include "check/port_probe.h"

#include "at/at_reply.h"
#include "check/device_info_queries.h"
#include "check/module_identification.h"
#include "codec/text_convert.h"

namespace {

constexpr uint32_t FIRST_BAUD_RATE = 9600;
constexpr uint32_t SECOND_BAUD_RATE = 115200;

// Sets the speed and tries "AT\r" at it; true when the reply ended with OK.
bool HandshakeAt(DeviceCheckRecord& record, CProbeLine& line, uint32_t baudRate) {
    ConfigureProbeLine(record, baudRate);  // a failure leaves the line as it was; try anyway
    record.baudText = std::to_string(baudRate);
    record.atOk = line.Exchange("AT\r").verdict.end == REPLY_END_OK;
    return record.atOk;
}

void ProbeOpenPort(DeviceCheckRecord& record) {
    CHandleProbeLine line(record.portHandle);
    if (!HandshakeAt(record, line, FIRST_BAUD_RATE) &&
        !HandshakeAt(record, line, SECOND_BAUD_RATE)) {
        return;
    }
    line.Exchange("ATE0\r");
    line.Exchange("AT+CMEE=1\r");

    IdentifyModule(record, line);
    QueryModeConfig(record, line);
    QuerySerialNumber(record, line);
    QueryIccid(record, line);
    if (record.iccid.empty()) return;  // no SIM card: no signal, operator or mode to read

    QuerySignal(record, line);
    QueryOperator(record, line);
    AdjustModeConfig(record, line);
}

}  // namespace

DeviceCheckRecord ProbePort(const std::string& devicePath, uint32_t portWaitMs) {
    DeviceCheckRecord record;
    record.portPath = devicePath;
    record.portHandle = platform::OpenPortExclusive(devicePath, portWaitMs);
    if (record.portHandle != platform::INVALID_PORT_HANDLE) {
        record.portPresent = true;
        ProbeOpenPort(record);
    } else {
        // The last error belongs to this thread: it is taken here or never.
        record.openErrorCode = platform::LastErrorCode();
    }
    return record;
}

void QueryModeConfig(DeviceCheckRecord& record, CProbeLine& line) {
    if (record.moduleKind != MODULE_YUGA_CLM920) return;
    const std::string value =
        ExtractReplyValue(line.Exchange("AT^MODECONFIG?\r").text, "^MODECONFIG");
    record.modeConfig = value.empty() ? 0 : LeadingNumber(value);
}

void QueryOperator(DeviceCheckRecord& record, CProbeLine& line) {
    record.operatorText = ExtractReplyValue(line.Exchange("AT+COPS?\r").text, "+COPS");
}

std::string ModeConfigCommand(const DeviceCheckRecord& record) {
    if (record.moduleKind != MODULE_YUGA_CLM920 || record.iccid.empty()) return std::string();
    switch (record.modeConfig) {
        case 22:
            // Mode 22 without a usable signal: fall back to mode 2.
            return record.rssi >= 99 ? "AT^MODECONFIG=2\r" : std::string();
        case 2: {
            // Mode 2 with a signal on a China Telecom network: mode 22 serves it.
            const bool telecom = ReplyHolds(record.operatorText, "CT\"") ||
                                 ReplyHolds(record.operatorText, "TELECOM\"");
            return HasKnownSignal(record) && telecom ? "AT^MODECONFIG=22\r" : std::string();
        }
        default:
            return "AT^MODECONFIG=2\r";
    }
}

void AdjustModeConfig(DeviceCheckRecord& record, CProbeLine& line) {
    const std::string command = ModeConfigCommand(record);
    if (!command.empty()) line.Write(command);
}
