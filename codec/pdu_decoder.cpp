#include "codec/pdu_decoder.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "codec/gsm7_alphabet.h"
#include "codec/text_convert.h"
#include "platform/code_page.h"

namespace {

// Most septets of user data: 140 octets packed.
constexpr size_t MAX_SEPTETS = 160;

enum ALPHABET_t { ALPHABET_GSM7, ALPHABET_8BIT, ALPHABET_UCS2, ALPHABET_F5_EXTRACT };

// The alphabet of a data coding scheme (3GPP TS 23.038 clause 4). 0xF5 (8-bit data, class
// 1) has its own text extraction. Compressed text cannot be shown and is kept as bytes;
// reserved values are read as the default alphabet, as the standard asks.
ALPHABET_t AlphabetOf(uint8_t dcs) {
    if (dcs == 0xF5) return ALPHABET_F5_EXTRACT;
    if ((dcs & 0x80) == 0) {  // general data coding, with or without automatic deletion
        if ((dcs & 0x20) != 0) return ALPHABET_8BIT;
        switch ((dcs >> 2) & 0x03) {
            case 1:
                return ALPHABET_8BIT;
            case 2:
                return ALPHABET_UCS2;
            default:
                return ALPHABET_GSM7;
        }
    }
    switch (dcs & 0xF0) {
        case 0xE0:
            return ALPHABET_UCS2;  // message waiting, UCS-2 text
        case 0xF0:
            return (dcs & 0x04) != 0 ? ALPHABET_8BIT : ALPHABET_GSM7;
        default:
            return ALPHABET_GSM7;  // message waiting groups and reserved groups
    }
}

// The hex text of one PDU line, up to its first zero. Every read is checked against its
// end: octets past it read as 0, slices are cut at it.
class CPduText {
  public:
    explicit CPduText(const std::string& line)
        : m_text(line.data(), strnlen(line.data(), line.size())) {}

    size_t Size() const { return m_text.size(); }

    uint8_t OctetAt(size_t pos) const {
        if (pos >= m_text.size() || m_text.size() - pos < 2) return 0;
        unsigned char octet = 0;
        HexToBytes(m_text.data() + pos, 2, &octet);
        return octet;
    }

    std::string_view Slice(size_t pos, size_t count) const {
        if (pos >= m_text.size()) return std::string_view();
        return m_text.substr(pos, count);
    }

    // Up to maxCount octets from pos; fewer when the line ends.
    std::vector<uint8_t> Octets(size_t pos, size_t maxCount) const {
        const std::string_view hex = Slice(pos, 2 * maxCount);
        std::vector<uint8_t> octets(hex.size() / 2);
        HexToBytes(hex.data(), static_cast<int>(octets.size() * 2), octets.data());
        return octets;
    }

  private:
    std::string_view m_text;
};

// UTF-16 to console text in a field; a text too long for it is cut between characters.
void WriteConsoleText(char* field, size_t size, const std::u16string& units) {
    const std::string whole = platform::Utf16ToAnsi(units.data(), units.size());
    if (whole.size() < size) {
        CopyBounded(field, size, whole);
        return;
    }
    size_t written = 0;
    for (size_t i = 0; i < units.size();) {
        size_t step = 1;
        if (platform::IsHighSurrogate(units[i]) && i + 1 < units.size()) step = 2;
        const std::string piece = platform::Utf16ToAnsi(units.data() + i, step);
        if (written + piece.size() > size - 1) break;
        std::memcpy(field + written, piece.data(), piece.size());
        written += piece.size();
        i += step;
    }
    field[written] = '\0';
}

// Swapped semi-octets in reading order. Digits come in whole octets: half of one, where a
// line is cut, is left out rather than shown as a digit in the wrong place.
void WriteUnswapped(char* field, size_t size, std::string_view swapped) {
    swapped = swapped.substr(0, swapped.size() - swapped.size() % 2);
    std::string digits(swapped.size() + 1, '\0');
    const int kept = UnswapSemiOctets(swapped.data(), static_cast<int>(swapped.size()), &digits[0]);
    CopyBounded(field, size, std::string_view(digits.data(), static_cast<size_t>(kept)));
}

// Service centre field at the start of the line, its digits written into a field of `size`
// bytes. Returns where the TPDU starts.
size_t ReadServiceCentre(const CPduText& pdu, char* field, size_t size) {
    const size_t length = pdu.OctetAt(0);
    if (length > 1) WriteUnswapped(field, size, pdu.Slice(4, 2 * (length - 1)));
    return 2 + 2 * length;
}

size_t DecodeServiceCentre(const CPduText& pdu, SmsPduRecord& record) {
    return ReadServiceCentre(pdu, record.scNumber, sizeof record.scNumber);
}

// An address field (length in digits, type of address, digits) at pos: the digits as they
// stand (an alphanumeric address decoded from its 7-bit characters to console text), at most
// `size` - 1 bytes of them. Returns the position behind the field.
size_t ReadAddress(const CPduText& pdu, size_t pos, size_t size, std::string& text, uint8_t& type) {
    const size_t digitCount = pdu.OctetAt(pos);
    type = pdu.OctetAt(pos + 2);
    const size_t chars = digitCount + (digitCount % 2);
    pos += 4;
    std::vector<char> field(size, '\0');
    if ((type & 0x70) == 0x50) {
        // Alphanumeric: GSM 7-bit characters packed into the address octets.
        const std::vector<uint8_t> octets = pdu.Octets(pos, chars / 2);
        const std::vector<uint8_t> septets =
            UnpackSeptetValues(octets.data(), octets.size(), digitCount * 4 / 7);
        WriteConsoleText(field.data(), size, Gsm7ToUtf16(septets.data(), septets.size()));
    } else {
        WriteUnswapped(field.data(), size, pdu.Slice(pos, chars));
    }
    text = field.data();
    return pos + chars;
}

// The address field at pos written into record.number. Returns the position behind it.
size_t DecodeAddress(const CPduText& pdu, size_t pos, SmsPduRecord& record) {
    std::string text;
    pos = ReadAddress(pdu, pos, sizeof record.number, text, record.numberType);
    CopyBounded(record.number, sizeof record.number, text);
    return pos;
}

// A time stamp field (7 octets of swapped semi-octets) at pos, in reading order.
std::string ReadTimestamp(const CPduText& pdu, size_t pos) {
    char digits[SMS_TIMESTAMP_SIZE] = {};
    WriteUnswapped(digits, sizeof digits, pdu.Slice(pos, 14));
    return digits;
}

// The user data header announced by the first octet: its size in octets (length octet
// included) and the concatenation element, if it holds one.
struct UserDataHeader {
    size_t octets = 0;
    bool concatenated = false;
    int32_t reference = 0;
    int16_t partCount = 0;
    int16_t partSequence = 0;
};

UserDataHeader ParseUserDataHeader(const std::vector<uint8_t>& userData) {
    UserDataHeader header;
    if (userData.empty()) return header;
    header.octets = std::min(static_cast<size_t>(userData[0]) + 1, userData.size());
    size_t i = 1;
    while (i + 2 <= header.octets) {
        const uint8_t id = userData[i];
        const size_t length = userData[i + 1];
        const size_t data = i + 2;
        if (data + length > header.octets) break;
        if (id == 0x00 && length == 3) {
            header.concatenated = true;
            header.reference = userData[data];
            header.partCount = userData[data + 1];
            header.partSequence = userData[data + 2];
        } else if (id == 0x08 && length == 4) {
            header.concatenated = true;
            header.reference = (userData[data] << 8) | userData[data + 1];
            header.partCount = userData[data + 2];
            header.partSequence = userData[data + 3];
        }
        i = data + length;
    }
    // A part count or sequence number of 0, or a sequence number beyond the count, makes the
    // element void (3GPP TS 23.040 9.2.3.24.1).
    if (header.partCount == 0 || header.partSequence == 0 ||
        header.partSequence > header.partCount) {
        header = UserDataHeader{header.octets};
    }
    return header;
}

std::string Ucs2Hex(const std::u16string& units) {
    std::string hex;
    hex.reserve(units.size() * 4);
    for (char16_t unit : units) {
        hex += HEX_DIGITS[(unit >> 12) & 0x0F];
        hex += HEX_DIGITS[(unit >> 8) & 0x0F];
        hex += HEX_DIGITS[(unit >> 4) & 0x0F];
        hex += HEX_DIGITS[unit & 0x0F];
    }
    return hex;
}

// The fields in front of the text of a 0xF5 message, in hex characters (two per octet).
constexpr size_t F5_LEAD_CHARS = 16;           // the first 8 octets
constexpr size_t F5_LEAD_REST_CHARS = 18;      // 9 more octets up to the marker
constexpr uint8_t F5_TEXT_MARKER = 5;          // a message that carries text has it here
constexpr size_t F5_MARKER_FIELD_CHARS = 6;    // the marker and 2 octets behind it
constexpr size_t F5_FIXED_FIELDS_CHARS = 10;   // 5 octets up to the zero-terminated name
constexpr uint8_t F5_KIND_TEXT_NEXT = 1;       // the kind octet: text right after one octet
constexpr size_t F5_OCTET_CHARS = 2;           // one octet
constexpr uint8_t F5_LONG_FIELD_LENGTH = 7;    // a length octet that announces 7 octets
constexpr size_t F5_LONG_FIELD_CHARS = 14;     // a field of 7 octets
constexpr size_t F5_SHORT_FIELD_CHARS = 8;     // a field of 4 octets (any other length)
constexpr size_t F5_BETWEEN_FIELDS_CHARS = 4;  // 2 octets between the two fields

// The UTF-8 text of a 0xF5 message, at fixed places of the user data hex text: a lead of 17
// octets, the text marker, fixed fields, a zero-terminated name, a kind octet and, unless the
// kind says the text comes next, one or two fields whose length octets say 7 or 4 octets.
// Every step moves on only while more than its size remains, so a short user data leaves the
// cursor where it is and reads no further.
std::u16string ExtractF5Text(std::string_view ud) {
    auto octetAt = [ud](size_t at) -> uint8_t {
        if (at >= ud.size() || ud.size() - at < 2) return 0;
        unsigned char octet = 0;
        HexToBytes(ud.data() + at, 2, &octet);
        return octet;
    };
    // at + size when more than size characters remain at `at`, `at` otherwise.
    auto advance = [ud](size_t at, size_t size) -> size_t {
        return (at < ud.size() && ud.size() - at > size) ? at + size : at;
    };

    size_t cursor = advance(advance(0, F5_LEAD_CHARS), F5_LEAD_REST_CHARS);
    if (octetAt(cursor) != F5_TEXT_MARKER) return std::u16string();
    cursor = advance(advance(cursor, F5_MARKER_FIELD_CHARS), F5_FIXED_FIELDS_CHARS);
    if (octetAt(cursor) != 0) {  // skip the zero-terminated name
        for (;;) {
            const uint8_t octet = octetAt(cursor);
            if (cursor >= ud.size() || ud.size() - cursor <= F5_OCTET_CHARS) break;
            cursor += F5_OCTET_CHARS;
            if (octet == 0) break;
        }
    }
    const uint8_t kind = octetAt(cursor);
    const size_t afterKind = advance(cursor, F5_OCTET_CHARS);
    size_t textStart = 0;
    if (kind == F5_KIND_TEXT_NEXT) {
        textStart = advance(afterKind, F5_OCTET_CHARS);
    } else {
        const size_t firstLengthAt = advance(afterKind, F5_OCTET_CHARS);
        const uint8_t firstLength = octetAt(firstLengthAt);
        const size_t firstField = advance(firstLengthAt, F5_OCTET_CHARS);
        size_t afterFields = 0;
        if (firstLength == F5_LONG_FIELD_LENGTH) {
            const size_t secondLengthAt =
                advance(advance(firstField, F5_LONG_FIELD_CHARS), F5_BETWEEN_FIELDS_CHARS);
            const uint8_t secondLength = octetAt(secondLengthAt);
            const size_t secondField = advance(secondLengthAt, F5_OCTET_CHARS);
            afterFields =
                advance(secondField, secondLength == F5_LONG_FIELD_LENGTH ? F5_LONG_FIELD_CHARS
                                                                          : F5_SHORT_FIELD_CHARS);
        } else {
            afterFields = advance(firstField, F5_SHORT_FIELD_CHARS);
        }
        textStart = advance(advance(afterFields, F5_OCTET_CHARS), F5_OCTET_CHARS);
    }
    std::string utf8;
    for (size_t i = textStart; i + 2 <= ud.size(); i += 2) {
        const uint8_t octet = octetAt(i);
        if (octet == 0) break;
        utf8 += static_cast<char>(octet);
    }
    return platform::Utf8ToUtf16(utf8.data(), utf8.size());
}

// The user data at pos (UDL octet first): the text and, when wanted and present, the
// concatenation fields.
void DecodeUserData(const CPduText& pdu, size_t pos, uint8_t firstOctet, bool readConcatenation,
                    SmsPduRecord& record) {
    const size_t udl = pdu.OctetAt(pos);
    const size_t udStart = pos + 2;
    const ALPHABET_t alphabet = AlphabetOf(record.dataCoding);
    const size_t septets = std::min(udl, MAX_SEPTETS);
    const size_t octetsWanted = alphabet == ALPHABET_GSM7
                                    ? (septets * 7 + 7) / 8
                                    : std::min(udl, static_cast<size_t>(SMS_MAX_USER_DATA_OCTETS));
    const std::vector<uint8_t> ud = pdu.Octets(udStart, octetsWanted);

    UserDataHeader header;
    if ((firstOctet & 0x40) != 0) header = ParseUserDataHeader(ud);

    std::u16string units;
    switch (alphabet) {
        case ALPHABET_GSM7: {
            const std::vector<uint8_t> values = UnpackSeptetValues(ud.data(), ud.size(), septets);
            // Text starts at the first septet boundary behind the header (fill bits skipped).
            const size_t skip = std::min((header.octets * 8 + 6) / 7, values.size());
            units = Gsm7ToUtf16(values.data() + skip, values.size() - skip);
            WriteConsoleText(record.text, sizeof record.text, units);
            break;
        }
        case ALPHABET_8BIT: {
            const std::string_view bytes(reinterpret_cast<const char*>(ud.data()) + header.octets,
                                         ud.size() - header.octets);
            CopyBounded(record.text, sizeof record.text, bytes);
            units = platform::AnsiToUtf16(bytes.data(), bytes.size());
            break;
        }
        case ALPHABET_UCS2: {
            const size_t unitCount = (ud.size() - header.octets) / 2;
            units.resize(unitCount);
            for (size_t i = 0; i < unitCount; ++i) {
                const size_t at = header.octets + 2 * i;
                units[i] = static_cast<char16_t>((ud[at] << 8) | ud[at + 1]);
            }
            WriteConsoleText(record.text, sizeof record.text, units);
            break;
        }
        case ALPHABET_F5_EXTRACT:
            units = ExtractF5Text(pdu.Slice(udStart, 2 * ud.size()));
            WriteConsoleText(record.text, sizeof record.text, units);
            break;
    }

    record.units = units;
    if (!readConcatenation || !header.concatenated) return;
    record.concatenated = 1;
    record.reference = header.reference;
    record.referenceCopy = static_cast<uint16_t>(header.reference);
    record.partCount = header.partCount;
    record.partSequence = header.partSequence;
    const std::string raw =
        alphabet == ALPHABET_UCS2
            ? std::string(pdu.Slice(udStart + 2 * header.octets, 2 * (ud.size() - header.octets)))
            : Ucs2Hex(units);
    CopyBounded(record.rawUserData, sizeof record.rawUserData, raw);
    record.rawUserDataLength =
        static_cast<int32_t>(strnlen(record.rawUserData, sizeof record.rawUserData));
}

}  // namespace

void DecodeDeliverPdu(const std::string& pduLine, SmsPduRecord& record) {
    record = SmsPduRecord{};
    const CPduText pdu(pduLine);
    size_t pos = DecodeServiceCentre(pdu, record);
    const uint8_t firstOctet = pdu.OctetAt(pos);
    pos = DecodeAddress(pdu, pos + 2, record);
    record.protocolId = pdu.OctetAt(pos);
    record.dataCoding = pdu.OctetAt(pos + 2);
    pos += 4;
    CopyBounded(record.scTimestamp, sizeof record.scTimestamp, ReadTimestamp(pdu, pos));
    pos += 14;
    DecodeUserData(pdu, pos, firstOctet, true, record);
}

void DecodeStoredSubmitPdu(const std::string& pduLine, SmsPduRecord& record) {
    record = SmsPduRecord{};
    const CPduText pdu(pduLine);
    size_t pos = DecodeServiceCentre(pdu, record);
    const uint8_t firstOctet = pdu.OctetAt(pos);
    pos = DecodeAddress(pdu, pos + 4, record);  // behind the first octet and message reference
    record.protocolId = pdu.OctetAt(pos);
    record.dataCoding = pdu.OctetAt(pos + 2);
    pos += 4;
    // Validity period format, bits 3-4 of the first octet: absent, enhanced (7 octets),
    // relative (1 octet), absolute (7 octets).
    static constexpr size_t VALIDITY_CHARS[4] = {0, 14, 2, 14};
    pos += VALIDITY_CHARS[(firstOctet >> 3) & 0x03];
    DecodeUserData(pdu, pos, firstOctet, false, record);
}

std::string UnpackSeptets(const uint8_t* octets, size_t octetCount, size_t septetsWanted) {
    const std::vector<uint8_t> septets = UnpackSeptetValues(octets, octetCount, septetsWanted);
    const std::u16string units = Gsm7ToUtf16(septets.data(), septets.size());
    return platform::Utf16ToAnsi(units.data(), units.size());
}

bool DecodeStatusReportPdu(const std::string& pduLine, int32_t tpduOctets,
                           SmsStatusReport& report) {
    report = SmsStatusReport{};
    const CPduText pdu(pduLine);
    size_t pos = 0;
    // A line of exactly the announced TPDU has no service centre field in front.
    const bool serviceCentreLeftOut =
        tpduOctets > 0 && pdu.Size() == 2 * static_cast<size_t>(tpduOctets);
    if (!serviceCentreLeftOut) {
        char centre[SMS_SC_NUMBER_SIZE] = {};
        pos = ReadServiceCentre(pdu, centre, sizeof centre);
        report.serviceCentre = centre;
    }
    report.firstOctet = pdu.OctetAt(pos);
    report.messageReference = pdu.OctetAt(pos + 2);
    pos = ReadAddress(pdu, pos + 4, SMS_NUMBER_SIZE, report.recipient, report.recipientType);
    // Type of number 001: international, written with "+" as dialling does.
    if ((report.recipientType & 0x70) == 0x10 && !report.recipient.empty()) {
        report.recipient.insert(0, 1, '+');
    }
    report.scTimestamp = ReadTimestamp(pdu, pos);
    report.dischargeTime = ReadTimestamp(pdu, pos + 14);
    pos += 28;
    const bool reachesStatus = pos < pdu.Size() && pdu.Size() - pos >= 2;
    if (!reachesStatus) return false;
    report.status = pdu.OctetAt(pos);
    report.outcome = ClassifyDeliveryStatus(report.status);
    return (report.firstOctet & 0x03) == 0x02;
}

std::string ScTimestampText(const SmsPduRecord& record) {
    return SmsTimestampText(
        std::string(record.scTimestamp, strnlen(record.scTimestamp, sizeof record.scTimestamp)));
}

std::string SmsTimestampText(const std::string& digits) {
    if (digits.size() < 13) return std::string();
    const char* t = digits.data();
    std::string text;
    text.reserve(17);
    text.append(t, 2).append("-").append(t + 2, 2).append("-").append(t + 4, 2);
    text.append(" ").append(t + 6, 2).append(":").append(t + 8, 2).append(":").append(t + 10, 2);
    return text;
}

std::string FourDigitYearTime(const std::string& time) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (time.size() != 17 || !digit(time[0]) || !digit(time[1]) || time[2] != '-') return time;
    return (time[0] == '9' ? "19" : "20") + time;
}
