#include "codec/pdu_encoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "codec/number_rules.h"
#include "codec/septet_packing.h"
#include "codec/text_convert.h"
#include "platform/clock.h"
#include "platform/code_page.h"

ConcatReferenceState gConcatReference;
std::mutex gConcatReferenceMutex;

namespace {

constexpr size_t MAX_PARTS = 255;
constexpr char CTRL_Z = 0x1A;

// First octet: SMS-SUBMIT with a relative validity period, and the flags added to it.
constexpr unsigned FIRST_OCTET_SUBMIT = 0x11;
constexpr unsigned FIRST_OCTET_STATUS_REPORT = 0x20;
constexpr unsigned FIRST_OCTET_HEADER = 0x40;
constexpr unsigned CODING_GSM7 = 0x00;
constexpr unsigned CODING_UCS2 = 0x08;
constexpr unsigned TYPE_INTERNATIONAL = 0x91;
constexpr unsigned TYPE_UNKNOWN = 0x81;
constexpr unsigned TYPE_NATIONAL = 0xA1;
constexpr unsigned VALIDITY_24_HOURS = 0xA7;
constexpr unsigned VALIDITY_4_DAYS = 0xAA;
// The concatenation element with an 8-bit reference, as a whole user data header: its length
// (5), element 00, element length 3, then reference, count and sequence.
constexpr size_t CONCAT_HEADER_OCTETS = 6;
// The septet places that header takes in 7-bit user data, its fill bit included.
constexpr size_t CONCAT_HEADER_SEPTETS = (CONCAT_HEADER_OCTETS * 8 + 6) / 7;
// Most digits an address field carries (3GPP TS 23.040 9.1.2.5; TS 24.011 8.2.5.1).
constexpr size_t MAX_ADDRESS_DIGITS = 20;

std::string FieldText(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

std::string HexOctet(unsigned value) {
    char text[3] = {HEX_DIGITS[(value >> 4) & 0x0F], HEX_DIGITS[value & 0x0F], '\0'};
    return text;
}

std::string HexOctets(const std::vector<uint8_t>& octets) {
    std::string hex;
    hex.reserve(octets.size() * 2);
    for (const uint8_t octet : octets) hex += HexOctet(octet);
    return hex;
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

// The service centre field: length of what follows, type 91 and the swapped digits; "00" (the
// modem's own service centre) without digits.
std::string ServiceCentreField(const std::string& digits) {
    if (digits.empty()) return "00";
    return HexOctet(static_cast<unsigned>((digits.size() + 1) / 2 + 1)) + "91" +
           SwappedDigits(digits);
}

// An address field of the TPDU: digit count, type of address, swapped digits.
std::string AddressField(const std::string& digits, unsigned type) {
    return HexOctet(static_cast<unsigned>(digits.size())) + HexOctet(type) + SwappedDigits(digits);
}

// The record's destination: a "+" marks it international whatever nationalNumber says.
std::string DestinationField(const SmsPduRecord& record, unsigned nationalType) {
    const std::string number = FieldText(record.number, sizeof record.number);
    const bool plusWritten = !number.empty() && number[0] == '+';
    const unsigned type =
        (record.nationalNumber != 0 && !plusWritten) ? nationalType : TYPE_INTERNATIONAL;
    return AddressField(AddressDigits(number), type);
}

std::string RecordServiceCentre(const SmsPduRecord& record) {
    return ServiceCentreField(AddressDigits(FieldText(record.scNumber, sizeof record.scNumber)));
}

// Everything in front of the user data length: service centre field, first octet, message
// reference 00, destination, protocol identifier 00, data coding and validity period.
std::string SubmitHeader(const std::string& serviceCentreField, unsigned firstOctet,
                         const std::string& destinationField, unsigned coding, unsigned validity) {
    return serviceCentreField + HexOctet(firstOctet) + "00" + destinationField + "00" +
           HexOctet(coding) + HexOctet(validity);
}

std::vector<uint8_t> ConcatHeader(unsigned reference, size_t count, size_t sequence) {
    return {0x05,
            0x00,
            0x03,
            static_cast<uint8_t>(reference),
            static_cast<uint8_t>(count),
            static_cast<uint8_t>(sequence)};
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

// User data length and user data of one piece of text, with the header when given.
std::string UserData(const std::u16string& piece, SMS_ALPHABET_t alphabet,
                     const std::vector<uint8_t>& header) {
    if (alphabet == SMS_ALPHABET_UCS2) {
        const size_t octets = header.size() + 2 * piece.size();
        return HexOctet(static_cast<unsigned>(octets)) + HexOctets(header) +
               UnitsToHex(piece.data(), piece.size());
    }
    std::vector<uint8_t> septets;
    Utf16ToGsm7(piece, septets);
    const size_t skip = header.empty() ? 0 : CONCAT_HEADER_SEPTETS;
    std::vector<uint8_t> packed = PackSeptets(septets, skip);
    std::copy(header.begin(), header.end(), packed.begin());
    return HexOctet(static_cast<unsigned>(skip + septets.size())) + HexOctets(packed);
}

// An optional "+" and 1 to MAX_ADDRESS_DIGITS digits.
bool FitsAddressField(const std::string& number) {
    const size_t first = (!number.empty() && number[0] == '+') ? 1 : 0;
    const size_t digits = number.size() - first;
    return digits >= 1 && digits <= MAX_ADDRESS_DIGITS &&
           std::all_of(number.begin() + static_cast<std::ptrdiff_t>(first), number.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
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

    // National destinations typed 81 (unknown), validity four days.
    const std::string serviceCentre = RecordServiceCentre(record);
    const std::string pdu =
        SubmitHeader(serviceCentre, FIRST_OCTET_SUBMIT, DestinationField(record, TYPE_UNKNOWN),
                     CODING_UCS2, VALIDITY_4_DAYS) +
        HexOctet(static_cast<unsigned>(octets)) + userDataHex;
    SubmitPduText result;
    result.pduText = pdu + CTRL_Z;
    result.commandText =
        "AT+CMGS=" + std::to_string((pdu.size() - serviceCentre.size()) / 2) + "\r";
    return result;
}

std::string BuildSubmitHeader(const SmsPduRecord& record) {
    // National destinations typed A1 (national number), validity 24 hours.
    return SubmitHeader(RecordServiceCentre(record), FIRST_OCTET_SUBMIT | FIRST_OCTET_HEADER,
                        DestinationField(record, TYPE_NATIONAL), CODING_UCS2, VALIDITY_24_HOURS);
}

std::vector<std::string> EncodeConcatenatedPdus(const SmsPduRecord& record) {
    const unsigned reference = NextConcatReference();
    const std::string header = BuildSubmitHeader(record);
    const std::u16string units =
        platform::AnsiToUtf16(record.fullText.data(), record.fullText.size());
    std::vector<std::u16string> pieces = CutIntoParts(units, SMS_ALPHABET_UCS2);
    if (pieces.size() > MAX_PARTS) pieces.resize(MAX_PARTS);  // the count is one octet

    std::vector<std::string> pdus;
    pdus.reserve(pieces.size());
    for (size_t k = 0; k < pieces.size(); ++k) {
        pdus.push_back(header + UserData(pieces[k], SMS_ALPHABET_UCS2,
                                         ConcatHeader(reference, pieces.size(), k + 1)));
    }
    return pdus;
}

bool EncodeSubmitParts(const std::u16string& text, const SubmitOptions& options,
                       std::vector<SubmitPart>& parts) {
    parts.clear();
    const SMS_ALPHABET_t alphabet = ChooseSmsAlphabet(text);
    if (CountSmsParts(text, alphabet) > MAX_PARTS) return false;
    if (!FitsAddressField(options.destination)) return false;
    const bool hasCountryCode = ClassifyDestination(options.destination);
    const std::string destination = StripInternationalPrefix(options.destination, hasCountryCode);
    const std::string digits = AddressDigits(destination);
    if (digits.empty()) return false;
    const bool international = hasCountryCode || options.destination[0] == '+';
    const std::string centreDigits = AddressDigits(options.serviceCentre);
    if (centreDigits.size() > MAX_ADDRESS_DIGITS) return false;

    std::vector<std::u16string> pieces = SplitSmsText(text, alphabet);
    if (pieces.empty()) pieces.emplace_back();  // an empty text: one PDU without user data
    const bool concatenated = pieces.size() > 1;
    unsigned firstOctet = FIRST_OCTET_SUBMIT;
    if (options.statusReport) firstOctet |= FIRST_OCTET_STATUS_REPORT;
    if (concatenated) firstOctet |= FIRST_OCTET_HEADER;
    const std::string serviceCentre = ServiceCentreField(centreDigits);
    const std::string header =
        SubmitHeader(serviceCentre, firstOctet,
                     AddressField(digits, international ? TYPE_INTERNATIONAL : TYPE_UNKNOWN),
                     alphabet == SMS_ALPHABET_GSM7 ? CODING_GSM7 : CODING_UCS2, VALIDITY_24_HOURS);

    parts.reserve(pieces.size());
    for (size_t k = 0; k < pieces.size(); ++k) {
        const std::vector<uint8_t> concat =
            concatenated ? ConcatHeader(options.reference, pieces.size(), k + 1)
                         : std::vector<uint8_t>();
        SubmitPart part;
        part.pdu = header + UserData(pieces[k], alphabet, concat);
        part.tpduOctets = static_cast<int32_t>((part.pdu.size() - serviceCentre.size()) / 2);
        parts.push_back(std::move(part));
    }
    return true;
}
