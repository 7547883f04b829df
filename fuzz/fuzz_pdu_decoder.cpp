// libFuzzer target for the PDU decoders and the septet unpacker.
//
// Input: one control byte, then the payload. Control bit 0 picks the console code page
// (GBK or UTF-8); bit 1 says whether the payload is the PDU line as it stands (any bytes) or
// binary octets to be written as hex text first, which reaches the deeper fields far more
// often. The remaining bits pick how many septets UnpackSeptets is asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codec/pdu_decoder.h"
#include "codec/sms_pdu_record.h"
#include "fuzz_support.h"
#include "platform/posix/locale_code_page.h"

namespace {

// Every text field must keep its terminator inside its array.
void CheckTerminated(const char* field, size_t size) {
    if (strnlen(field, size) >= size) std::abort();
}

void CheckRecord(const SmsPduRecord& record) {
    CheckTerminated(record.scNumber, sizeof record.scNumber);
    CheckTerminated(record.number, sizeof record.number);
    CheckTerminated(record.scTimestamp, sizeof record.scTimestamp);
    CheckTerminated(record.text, sizeof record.text);
    CheckTerminated(record.rawUserData, sizeof record.rawUserData);
    if (record.rawUserDataLength < 0 ||
        static_cast<size_t>(record.rawUserDataLength) >= sizeof record.rawUserData) {
        std::abort();
    }
    const std::string time = ScTimestampText(record);
    if (!time.empty() && time.size() != 17) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    const uint8_t* payload = data + 1;
    const size_t payloadSize = size - 1;

    platform::SetConsoleCodePageName((control & 1) != 0 ? "UTF-8" : "CP936");

    const std::string line = fuzz::PduLineOf(payload, payloadSize, (control & 2) != 0);

    SmsPduRecord record;
    DecodeDeliverPdu(line, record);
    CheckRecord(record);
    DecodeStoredSubmitPdu(line, record);
    CheckRecord(record);
    if (record.concatenated != 0) std::abort();  // stored messages are never joined

    const size_t septetsWanted = static_cast<size_t>(control >> 2) * 3;
    const std::string text = UnpackSeptets(payload, payloadSize, septetsWanted);
    if (septetsWanted == 0 && !text.empty()) std::abort();
    return 0;
}
