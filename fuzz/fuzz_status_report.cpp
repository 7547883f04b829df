// libFuzzer target for the status report decoder.
//
// Input: one control byte, then the payload. Control bit 0 picks the console code page (GBK or
// UTF-8); bit 1 says whether the payload is the PDU line as it stands (any bytes) or binary
// octets to be written as hex text first, which reaches the fields behind the addresses far
// more often. The remaining bits choose the TPDU length the line is announced with: none, the
// line's own octets (no service centre field), or a number of octets around it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "codec/pdu_decoder.h"
#include "codec/sms_status_report.h"
#include "fuzz_support.h"
#include "platform/posix/locale_code_page.h"

namespace {

int32_t AnnouncedLength(uint8_t control, size_t lineSize) {
    const int32_t octets = static_cast<int32_t>(lineSize / 2);
    switch ((control >> 2) & 0x03) {
        case 0:
            return -1;
        case 1:
            return octets;
        case 2:
            return octets - static_cast<int32_t>(control >> 4);
        default:
            return static_cast<int32_t>(control >> 4);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    const uint8_t* payload = data + 1;
    const size_t payloadSize = size - 1;

    platform::SetConsoleCodePageName((control & 1) != 0 ? "UTF-8" : "CP936");

    const std::string line = fuzz::PduLineOf(payload, payloadSize, (control & 2) != 0);

    SmsStatusReport report;
    const bool complete =
        DecodeStatusReportPdu(line, AnnouncedLength(control, line.size()), report);
    // Every field stays within what its PDU field can hold.
    fuzz::Require(report.serviceCentre.size() <= 15);
    fuzz::Require(report.recipient.size() <= 33);
    fuzz::Require(report.scTimestamp.size() <= 14 && report.dischargeTime.size() <= 14);
    const std::string time = SmsTimestampText(report.dischargeTime);
    fuzz::Require(time.empty() || time.size() == 17);
    // A complete report is a status report, and its outcome is its status's.
    if (complete) {
        fuzz::Require((report.firstOctet & 0x03) == 0x02);
        fuzz::Require(report.outcome == ClassifyDeliveryStatus(report.status));
    } else {
        fuzz::Require(report.status == 0 || (report.firstOctet & 0x03) != 0x02);
    }
    return 0;
}
