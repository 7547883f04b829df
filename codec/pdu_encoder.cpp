#include "codec/pdu_encoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "codec/text_convert.h"
#include "platform/clock.h"
#include "platform/code_page.h"

ConcatReferenceState gConcatReference;
std::mutex gConcatReferenceMutex;

namespace {

// Octets of UCS-2 text in one concatenated part: 140 minus the 6-octet header.
constexpr size_t PART_UNITS = 67;
constexpr size_t MAX_PARTS = 255;
constexpr char CTRL_Z = 0x1A;

std::string FieldText(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

std::string HexOctet(unsigned value) {
    char text[3] = {HEX_DIGITS[(value >> 4) & 0x0F], HEX_DIGITS[value & 0x0F], '\0'};
    return text;
}

// The digits of an address, without a leading "+" and anything else that is not a digit.
std::string AddressDigits(const std::string& number) {
    std::string digits;
    for (char c : number) {
        if (c >= '0' && c <= '9') digits += c;
    }
    return digits;
}

std::string SwappedDigits(const std::string& digits) {
    std::string swapped(digits.size() + 2, '\0');
    const int written = SwapSemiOctets(digits.data(), static_cast<int>(digits.size()), &swapped[0]);
    swapped.resize(static_cast<size_t>(written));
    return swapped;
}

std::string ServiceCentreField(const SmsPduRecord& record) {
    const std::string digits = AddressDigits(FieldText(record.scNumber, sizeof record.scNumber));
    if (digits.empty()) return "00";
    return HexOctet(static_cast<unsigned>((digits.size() + 1) / 2 + 1)) + "91" +
           SwappedDigits(digits);
}

// Destination length, type of address and swapped digits.
std::string DestinationField(const SmsPduRecord& record, const char* nationalType) {
    const std::string number = FieldText(record.number, sizeof record.number);
    const bool plusWritten = !number.empty() && number[0] == '+';
    const std::string digits = AddressDigits(number);
    const char* type = (record.nationalNumber != 0 && !plusWritten) ? nationalType : "91";
    return HexOctet(static_cast<unsigned>(digits.size())) + type + SwappedDigits(digits);
}

std::string UnitsToHex(const char16_t* units, size_t count) {
    std::string hex;
    hex.reserve(count * 4);
    for (size_t i = 0; i < count; ++i) {
        hex += HexOctet(units[i] >> 8);
        hex += HexOctet(units[i] & 0xFF);
    }
    return hex;
}

}  // namespace

uint8_t NextConcatReference() {
    std::lock_guard<std::mutex> hold(gConcatReferenceMutex);
    if (!gConcatReference.seeded) {
        gConcatReference.value = static_cast<uint16_t>(platform::MonotonicMs() % 255);
        gConcatReference.seeded = true;
    }
    gConcatReference.value =
        gConcatReference.value > 254 ? 1 : static_cast<uint16_t>(gConcatReference.value + 1);
    return static_cast<uint8_t>(gConcatReference.value);
}

SubmitPduText EncodeSubmitPdu(const SmsPduRecord& record) {
    unsigned char userData[SMS_MAX_USER_DATA_OCTETS];
    const std::string text = FieldText(record.text, sizeof record.text);
    const int octets = AnsiToUcs2Be(text.data(), static_cast<int>(text.size()), userData,
                                    SMS_MAX_USER_DATA_OCTETS);
    char userDataHex[2 * SMS_MAX_USER_DATA_OCTETS + 1];
    BytesToHex(userData, octets, userDataHex);

    // First octet 11 (SMS-SUBMIT, relative validity period), message reference 00, the
    // destination, protocol identifier 00, data coding 08 (UCS-2), validity AA (4 days).
    const std::string tpdu = "1100" + DestinationField(record, "81") + "0008AA" +
                             HexOctet(static_cast<unsigned>(octets)) + userDataHex;
    SubmitPduText result;
    result.pduText = ServiceCentreField(record) + tpdu + CTRL_Z;
    result.commandText = "AT+CMGS=" + std::to_string(tpdu.size() / 2) + "\r";
    return result;
}

std::string BuildSubmitHeader(const SmsPduRecord& record) {
    return ServiceCentreField(record) + "5100" + DestinationField(record, "A1") + "0008A7";
}

std::vector<std::string> EncodeConcatenatedPdus(const SmsPduRecord& record) {
    const unsigned reference = NextConcatReference();
    const std::string header = BuildSubmitHeader(record);
    const std::u16string units =
        platform::AnsiToUtf16(record.fullText.data(), record.fullText.size());

    // Cut the text into parts first: the part count goes into every header.
    std::vector<std::pair<size_t, size_t>> parts;  // first unit, unit count
    size_t start = 0;
    while (start < units.size() && parts.size() < MAX_PARTS) {
        size_t count = std::min(PART_UNITS, units.size() - start);
        if (count == PART_UNITS && count < units.size() - start &&
            platform::IsHighSurrogate(units[start + count - 1])) {
            --count;  // keep the pair together in the next part
        }
        parts.emplace_back(start, count);
        start += count;
    }

    std::vector<std::string> pdus;
    pdus.reserve(parts.size());
    for (size_t k = 0; k < parts.size(); ++k) {
        const unsigned octets = static_cast<unsigned>(parts[k].second * 2 + 6);
        pdus.push_back(header + HexOctet(octets) + "050003" + HexOctet(reference) +
                       HexOctet(static_cast<unsigned>(parts.size())) +
                       HexOctet(static_cast<unsigned>(k + 1)) +
                       UnitsToHex(units.data() + parts[k].first, parts[k].second));
    }
    return pdus;
}
