#include "check/device_check_record.h"

#include "codec/text_convert.h"

namespace {

bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// A byte of a multi-byte character in GBK or UTF-8 is never below 0x20 or 0x7F, so no
// character of the console code page loses a byte here.
void KeepPrintable(std::string& value) {
    const std::size_t lineEnd = value.find_first_of("\r\n");
    if (lineEnd != std::string::npos) value.resize(lineEnd);
    std::string kept;
    kept.reserve(value.size());
    for (const char c : value) {
        if (!IsControl(c)) kept += c;
    }
    value.swap(kept);
}

}  // namespace

void KeepValuesPrintable(DeviceCheckRecord& record) {
    for (std::string* value : {&record.iccid, &record.baudText, &record.serialNumber,
                               &record.signalText, &record.moduleLabel, &record.operatorText}) {
        KeepPrintable(*value);
    }
}

void TidyCheckValues(DeviceCheckRecord& record) {
    for (int pass = 0; pass < 3; ++pass) {
        record.iccid = TrimChar(record.iccid, '"');
        record.iccid = TrimChar(record.iccid, ' ');
        record.iccid = TrimChar(record.iccid, '"');
        record.signalText = TrimChar(record.signalText, '"');
        record.signalText = TrimChar(record.signalText, ' ');
        record.serialNumber = TrimChar(record.serialNumber, '"');
        record.serialNumber = TrimChar(record.serialNumber, ' ');
    }
}
