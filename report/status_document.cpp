// The status document of the device check.
#include "report/status_document.h"

#include "codec/text_convert.h"
#include "platform/serial_port.h"
#include "report/document_values.h"

namespace {

// Only an absent port gets "reason"; every other field is written for every record, so an absent
// port still shows its defaults, such as rssi and ber 99.
Json::Value PortObject(const DeviceCheckRecord& record) {
    Json::Value port(Json::objectValue);
    port["com"] = JsonText(platform::PortNameOf(record.portPath));
    port["available"] = record.portPresent;
    if (!record.portPresent) {
        port["reason"] = JsonText(OpenErrorText(record.openErrorCode));
    }
    port["baud"] = JsonText(record.baudText);
    port["at"] = record.atOk;
    port["module"] = JsonText(record.moduleLabel);
    port["iccid"] = JsonText(record.iccid);
    port["rssi"] = record.rssi;
    port["ber"] = record.ber;
    port["serial"] = JsonText(record.serialNumber);
    port["operator"] = JsonText(record.operatorText);
    return port;
}

}  // namespace

// A code the system has no text for, say 1234, gives "Code:1234"; otherwise the text is trimmed of
// the spaces and line ends around it.
std::string OpenErrorText(int32_t errorCode) {
    std::string text;
    if (!platform::SystemErrorText(errorCode, text)) {
        return "Code:" + std::to_string(errorCode);
    }
    return TrimWhiteSpace(text);
}

// The cast hands jsoncpp its own 64-bit unsigned type so the duration is not narrowed; "ports" is
// made an array first, so an empty check still writes "ports": [].
std::string StatusDocumentText(const std::vector<DeviceCheckRecord>& records, uint64_t costMs,
                               const std::string& time) {
    Json::Value root(Json::objectValue);
    root["code"] = 0;
    root["message"] = "param is ok";
    root["cost_ms"] = static_cast<Json::UInt64>(costMs);
    root["time"] = JsonText(time);
    Json::Value& ports = root["ports"] = Json::Value(Json::arrayValue);
    for (const DeviceCheckRecord& record : records) {
        ports.append(PortObject(record));
    }
    return StyledDocumentText(root);
}

// The records are used as the caller passed them, in that order.
void PrintStatusDocument(const std::vector<DeviceCheckRecord>& records, uint64_t costMs,
                         const std::string& time) {
    WriteDocument(StatusDocumentText(records, costMs, time));
}
