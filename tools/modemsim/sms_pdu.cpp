/*
 * Builds and parses SMS PDUs as hex text for the simulated modem's PDU mode. BuildStoredPdu
 * encodes a stored message as SMS-DELIVER or SMS-SUBMIT in 7-bit, 8-bit or UCS-2 coding,
 * BuildStatusReportPdu encodes a status report, and ParseSubmitPdu decodes what a client sends.
 * Numbers become swapped-nibble digits with a type octet, and times become swapped-digit
 * timestamps. 7-bit text is packed LSB first behind an optional concatenation header padded to a
 * septet boundary. SplitMessageText cuts long texts into parts that fit beside such a header, and
 * TextToSeptets and SeptetsToText map text through the alphabet tables.
 */
#include "sms_pdu.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "sim_text.h"

namespace modemsim {

namespace {

// The GSM 03.38 default alphabet, septet value to code point.
const uint16_t kGsmBasic[128] = {
    0x0040, 0x00A3, 0x0024, 0x00A5, 0x00E8, 0x00E9, 0x00F9, 0x00EC, 0x00F2, 0x00C7, 0x000A, 0x00D8,
    0x00F8, 0x000D, 0x00C5, 0x00E5, 0x0394, 0x005F, 0x03A6, 0x0393, 0x039B, 0x03A9, 0x03A0, 0x03A8,
    0x03A3, 0x0398, 0x039E, 0x001B, 0x00C6, 0x00E6, 0x00DF, 0x00C9, 0x0020, 0x0021, 0x0022, 0x0023,
    0x00A4, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x00A1, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x00C4, 0x00D6, 0x00D1, 0x00DC, 0x00A7,
    0x00BF, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x00E4, 0x00F6, 0x00F1, 0x00FC, 0x00E0};

// A character written as the escape septet 0x1B followed by `septet`; it costs two septets.
struct GsmExtension {
    unsigned char septet;
    uint16_t codePoint;
};
const GsmExtension kGsmExtension[] = {
    {0x0A, 0x000C}, {0x14, 0x005E}, {0x28, 0x007B}, {0x29, 0x007D}, {0x2F, 0x005C},
    {0x3C, 0x005B}, {0x3D, 0x007E}, {0x3E, 0x005D}, {0x40, 0x007C}, {0x65, 0x20AC}};

// The largest user data in octets, header included; building and parsing both reject more.
constexpr int kMaxUserData = 140;

// Swaps each pair of digit characters, padding an odd count with F, so the first digit of each
// pair lands in the octet's low nibble: "12345" gives "2143F5".
std::string EncodeAddressDigits(const std::string& digits) {
    std::string swapped;
    for (size_t i = 0; i < digits.size(); i += 2) {
        const char a = digits[i];
        const char b = i + 1 < digits.size() ? digits[i + 1] : 'F';
        swapped += b;
        swapped += a;
    }
    return swapped;
}

// A leading '+' is removed and selects type 0x91, otherwise 0x81. Only digits, '*' and '#' pass,
// and an empty number passes too. digits is set even when the check fails.
bool SplitNumber(const std::string& number, std::string& digits, int& type) {
    type = 0x81;
    digits = number;
    if (!digits.empty() && digits[0] == '+') {
        type = 0x91;
        digits.erase(0, 1);
    }
    for (char c : digits) {
        if (!((c >= '0' && c <= '9') || c == '*' || c == '#')) return false;
    }
    return true;
}

// The length octet counts the type octet plus the digit octets: "+4412" gives (4+1)/2+1 = 03, then
// 91, then "4421", so "03914421". A number with no digits gives "00". The result of SplitNumber is
// not checked here; BuildStoredPdu checks the service centre beforehand.
std::string SmscField(const std::string& smsc) {
    std::string digits;
    int type = 0;
    SplitNumber(smsc, digits, type);
    if (digits.empty()) return "00";
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X%02X", static_cast<int>((digits.size() + 1) / 2 + 1), type);
    return buf + EncodeAddressDigits(digits);
}

// The two decimal digits of value mod 100, with tens and units swapped: 25 gives "52" and 7 gives
// "70".
std::string SwappedOctet(int value) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02d", value % 100);
    return std::string() + buf[1] + buf[0];
}

// Seven swapped octets: year mod 100, month, day, hour, minute, second and the zone in quarter
// hours. For zone -36, SwappedOctet(36) is "63"; its tens digit 3 gets bit 3, giving 11, so the
// zone octet is "6B".
std::string Timestamp(const SmsTime& t) {
    std::string out = SwappedOctet(t.year % 100) + SwappedOctet(t.month) + SwappedOctet(t.day) +
                      SwappedOctet(t.hour) + SwappedOctet(t.minute) + SwappedOctet(t.second);
    const int zone = t.zone < 0 ? -t.zone : t.zone;
    std::string z = SwappedOctet(zone);
    if (t.zone < 0) {
        // The sign is bit 3 of the tens digit, which is the low nibble of the octet.
        const int tens = (z[1] - '0') | 0x08;
        z[1] = "0123456789ABCDEF"[tens];
    }
    return out + z;
}

// Packs a header (whole octets) and septets behind it, aligned to a septet boundary.
std::string PackSeptets(const std::string& header, const std::vector<unsigned char>& septets,
                        int& udl) {
    std::vector<bool> bits;
    for (unsigned char b : header) {
        for (int i = 0; i < 8; ++i) bits.push_back((b >> i) & 1);
    }
    while (bits.size() % 7 != 0) bits.push_back(false);
    const size_t headerSeptets = bits.size() / 7;
    for (unsigned char s : septets) {
        for (int i = 0; i < 7; ++i) bits.push_back((s >> i) & 1);
    }
    udl = static_cast<int>(headerSeptets + septets.size());
    std::string out((bits.size() + 7) / 8, '\0');
    for (size_t i = 0; i < bits.size(); ++i) {
        if (bits[i]) out[i / 8] = static_cast<char>(out[i / 8] | (1 << (i % 8)));
    }
    return out;
}

// Starts after the header rounded up to whole septets, matching the fill PackSeptets adds: 6
// header octets put the text at bit 49. Reads septets while a whole one fits in udl*7 bits, and
// stops early if ud runs out.
std::vector<unsigned char> UnpackSeptets(const std::string& ud, int headerOctets, int udl) {
    const int startBit = ((headerOctets * 8 + 6) / 7) * 7;
    std::vector<unsigned char> septets;
    for (int bit = startBit; bit + 7 <= udl * 7; bit += 7) {
        unsigned value = 0;
        for (int i = 0; i < 7; ++i) {
            const int b = bit + i;
            if (static_cast<size_t>(b / 8) >= ud.size()) return septets;
            if ((static_cast<unsigned char>(ud[b / 8]) >> (b % 8)) & 1) value |= 1u << i;
        }
        septets.push_back(static_cast<unsigned char>(value));
    }
    return septets;
}

// A UDH of length 5 holding one element, 00 with length 3: reference, part count and sequence
// number, each cut to its low octet.
std::string ConcatHeader(const ConcatInfo& concat) {
    std::string h;
    h += static_cast<char>(5);
    h += static_cast<char>(0);
    h += static_cast<char>(3);
    h += static_cast<char>(concat.ref & 0xFF);
    h += static_cast<char>(concat.count & 0xFF);
    h += static_cast<char>(concat.seq & 0xFF);
    return h;
}

// The low byte of value as two upper-case hex digits.
std::string Octet(int value) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", value & 0xFF);
    return buf;
}

}  // namespace

// Each UTF-16 unit is looked up first in the basic table, skipping its escape slot, and then in
// the extension table, which emits the escape septet and its partner. A unit found in neither
// fails the whole text.
bool TextToSeptets(const std::string& text, std::vector<unsigned char>& septets) {
    std::vector<uint16_t> units;
    if (!Utf8ToUtf16(text, units)) return false;
    septets.clear();
    for (uint16_t u : units) {
        bool found = false;
        for (int s = 0; s < 128 && !found; ++s) {
            if (kGsmBasic[s] == u && s != 0x1B) {
                septets.push_back(static_cast<unsigned char>(s));
                found = true;
            }
        }
        for (const auto& e : kGsmExtension) {
            if (!found && e.codePoint == u) {
                septets.push_back(0x1B);
                septets.push_back(e.septet);
                found = true;
            }
        }
        if (!found) return false;
    }
    return true;
}

// An escape followed by a septet not in the extension table gives a space, and that following
// septet is then read on its own as a basic character. An escape in the last position is looked up
// in the basic table.
std::string SeptetsToText(const std::vector<unsigned char>& septets) {
    std::vector<uint16_t> units;
    for (size_t i = 0; i < septets.size(); ++i) {
        const unsigned char s = septets[i] & 0x7F;
        if (s == 0x1B && i + 1 < septets.size()) {
            uint16_t cp = 0;
            for (const auto& e : kGsmExtension) {
                if (e.septet == septets[i + 1]) cp = e.codePoint;
            }
            if (cp != 0) {
                units.push_back(cp);
                ++i;
                continue;
            }
            units.push_back(0x20);  // an unknown escape shows as a space
            continue;
        }
        units.push_back(kGsmBasic[s]);
    }
    return Utf16ToUtf8(units);
}

// Validates the number and the service centre (at most 20 digits each), builds the user data for
// the chosen coding, rejects more than 140 octets, and appends the TPDU after the SMSC field. In
// 7-bit coding udl counts septets; in 8-bit and UCS-2 it counts octets. Both counts include the
// header.
bool BuildStoredPdu(const StoredSmsFields& fields, std::string& pduHex, std::string& error) {
    std::string digits;
    int type = 0;
    if (!SplitNumber(fields.number, digits, type)) {
        error = "number \"" + fields.number + "\" holds characters other than digits";
        return false;
    }
    std::string smscDigits;
    int smscType = 0;
    if (!SplitNumber(fields.smsc, smscDigits, smscType) || smscDigits.size() > 20) {
        error = "service centre \"" + fields.smsc + "\" is not a phone number";
        return false;
    }
    if (digits.size() > 20) {
        error = "number \"" + fields.number + "\" is longer than 20 digits";
        return false;
    }
    const std::string header = fields.concat.present ? ConcatHeader(fields.concat) : "";
    std::string ud;
    int udl = 0;
    int dcs = 0x08;
    switch (fields.coding) {
        case SMS_CODING_7BIT: {
            std::vector<unsigned char> septets;
            if (!TextToSeptets(fields.text, septets)) {
                error = "text has characters outside the GSM 7-bit alphabet";
                return false;
            }
            ud = PackSeptets(header, septets, udl);
            dcs = 0x00;
            if (udl > 160) {
                error = "text needs more than 160 septets; use split_ref";
                return false;
            }
            break;
        }
        case SMS_CODING_8BIT:
            ud = header + fields.text;
            udl = static_cast<int>(ud.size());
            dcs = 0x04;
            break;
        case SMS_CODING_UCS2: {
            std::vector<uint16_t> units;
            if (!Utf8ToUtf16(fields.text, units)) {
                error = "text is not valid UTF-8";
                return false;
            }
            ud = header + Utf16ToBe(units);
            udl = static_cast<int>(ud.size());
            dcs = 0x08;
            break;
        }
    }
    if (static_cast<int>(ud.size()) > kMaxUserData) {
        error = "text needs more than 140 octets of user data; use split_ref";
        return false;
    }
    std::string tpdu;
    // UDHI, bit 0x40 of the first octet, announces the concatenation header.
    const int udhi = fields.concat.present ? 0x40 : 0;
    // The address length octet counts digits, not octets: "+4412" gives 04. DELIVER then has PID
    // 00, the DCS and a timestamp; SUBMIT has message reference 00 before the address, and after
    // PID and DCS a one-octet validity period.
    if (fields.deliver) {
        tpdu += Octet(0x04 | udhi);  // SMS-DELIVER, no more messages waiting
        tpdu += Octet(static_cast<int>(digits.size())) + Octet(type) + EncodeAddressDigits(digits);
        tpdu += "00" + Octet(dcs) + Timestamp(fields.time);
    } else {
        tpdu += Octet(0x11 | udhi);  // SMS-SUBMIT, relative validity period
        tpdu += "00";
        tpdu += Octet(static_cast<int>(digits.size())) + Octet(type) + EncodeAddressDigits(digits);
        tpdu += "00" + Octet(dcs) + "AA";
    }
    tpdu += Octet(udl) + ToHex(ud);
    pduHex = SmscField(fields.smsc) + tpdu;
    return true;
}

// First octet 06, then the message reference (its low octet), the recipient address, the time
// taken, the time discharged and the status. The recipient's check result is ignored, and its
// characters are written as given.
std::string BuildStatusReportPdu(const std::string& smsc, int reference,
                                 const std::string& recipient, const SmsTime& taken,
                                 const SmsTime& discharged, int status) {
    std::string digits;
    int type = 0;
    SplitNumber(recipient, digits, type);
    return SmscField(smsc) + "06" + Octet(reference) + Octet(static_cast<int>(digits.size())) +
           Octet(type) + EncodeAddressDigits(digits) + Timestamp(taken) + Timestamp(discharged) +
           Octet(status);
}

// Shifts by zone quarter hours and breaks the result down as UTC, which yields the wall-clock
// fields of that zone: zone 8 adds 7200 s, so epoch 0 gives hour 2.
SmsTime SmsTimeAt(int64_t epochSeconds, int zone) {
    const time_t local = static_cast<time_t>(epochSeconds + int64_t{zone} * 15 * 60);
    struct tm fields {};
    gmtime_r(&local, &fields);
    SmsTime t;
    t.year = fields.tm_year + 1900;
    t.month = fields.tm_mon + 1;
    t.day = fields.tm_mday;
    t.hour = fields.tm_hour;
    t.minute = fields.tm_min;
    t.second = fields.tm_sec;
    t.zone = zone;
    return t;
}

// Part sizes leave room for the 6-octet concatenation header: UCS-2 takes 67 units (134 octets),
// 8-bit takes 134 octets, and 7-bit takes 153 septets (160 minus the header's 7 padded septets). A
// UCS-2 cut that would split a surrogate pair ends one unit earlier, and 7-bit never splits a
// two-septet character. Empty text gives one empty part.
bool SplitMessageText(SMS_CODING_t coding, const std::string& text, std::vector<std::string>& parts,
                      std::string& error) {
    parts.clear();
    switch (coding) {
        case SMS_CODING_UCS2: {
            std::vector<uint16_t> units;
            if (!Utf8ToUtf16(text, units)) {
                error = "text is not valid UTF-8";
                return false;
            }
            size_t pos = 0;
            while (pos < units.size()) {
                size_t end = std::min(units.size(), pos + 67);
                if (end < units.size() && units[end - 1] >= 0xD800 && units[end - 1] <= 0xDBFF) {
                    --end;
                }
                parts.push_back(
                    Utf16ToUtf8(std::vector<uint16_t>(units.begin() + pos, units.begin() + end)));
                pos = end;
            }
            break;
        }
        case SMS_CODING_7BIT: {
            std::vector<uint16_t> units;
            Utf8ToUtf16(text, units);
            std::string current;
            size_t used = 0;
            for (uint16_t u : units) {
                std::vector<unsigned char> septets;
                const std::string ch = Utf16ToUtf8({u});
                if (!TextToSeptets(ch, septets)) {
                    error = "text has characters outside the GSM 7-bit alphabet";
                    return false;
                }
                if (used + septets.size() > 153) {
                    parts.push_back(current);
                    current.clear();
                    used = 0;
                }
                current += ch;
                used += septets.size();
            }
            if (!current.empty()) parts.push_back(current);
            break;
        }
        case SMS_CODING_8BIT:
            for (size_t pos = 0; pos < text.size(); pos += 134)
                parts.push_back(text.substr(pos, 134));
            break;
    }
    if (parts.empty()) parts.push_back(std::string());
    return true;
}

// The octets after the SMSC field: total minus the length octet minus the SMSC length it states,
// e.g. "00" followed by 10 octets gives 10. Returns -1 for bad hex, empty input, or an SMSC length
// past the end.
int TpduLength(const std::string& pduHex) {
    std::string bytes;
    if (!FromHex(pduHex, bytes) || bytes.empty()) return -1;
    const int smscLength = static_cast<unsigned char>(bytes[0]);
    const int tpdu = static_cast<int>(bytes.size()) - 1 - smscLength;
    return tpdu < 0 ? -1 : tpdu;
}

// Walks the bytes with pos; need() reports "PDU ends early" before any read past the end. Fields
// are filled as they are read, so info may be partly filled on failure.
bool ParseSubmitPdu(const std::string& pduHex, SubmitPduInfo& info, std::string& error) {
    std::string b;
    if (!FromHex(pduHex, b)) {
        error = "not hex text";
        return false;
    }
    size_t pos = 0;
    auto need = [&](size_t n) {
        if (pos + n > b.size()) {
            error = "PDU ends early";
            return false;
        }
        return true;
    };
    auto byteAt = [&](size_t i) { return static_cast<int>(static_cast<unsigned char>(b[i])); };
    if (!need(1)) return false;
    const int smscLength = byteAt(0);
    pos = 1;
    if (!need(smscLength)) return false;
    // Byte 1 is the type octet and the remaining octets hold swapped digits, with F filler
    // dropped. A length of 0 or 1 leaves info.smsc untouched.
    if (smscLength > 1) {
        std::string hex = ToHex(b.substr(2, smscLength - 1));
        std::string digits;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            digits += hex[i + 1];
            if (hex[i] != 'F') digits += hex[i];
        }
        info.smsc = (byteAt(1) == 0x91 ? "+" : "") + digits;
    }
    pos += smscLength;
    // Counts everything after the SMSC field, whether or not the rest parses.
    info.tpduLength = static_cast<int>(b.size() - pos);
    if (!need(2)) return false;
    info.firstOctet = byteAt(pos);
    // The message type bits, the low two of the first octet, must be 01.
    if ((info.firstOctet & 0x03) != 0x01) {
        error = "not an SMS-SUBMIT (first octet " + Octet(info.firstOctet) + ")";
        return false;
    }
    pos += 2;  // first octet, message reference
    if (!need(2)) return false;
    // The length counts digits, so 11 digits take 6 octets; resize then cuts off the F filler
    // digit.
    const int daDigits = byteAt(pos);
    const int daType = byteAt(pos + 1);
    pos += 2;
    const size_t daOctets = static_cast<size_t>((daDigits + 1) / 2);
    if (!need(daOctets)) return false;
    const std::string daHex = ToHex(b.substr(pos, daOctets));
    std::string digits;
    for (size_t i = 0; i + 1 < daHex.size(); i += 2) {
        digits += daHex[i + 1];
        digits += daHex[i];
    }
    digits.resize(static_cast<size_t>(daDigits));
    info.destination = (daType == 0x91 ? "+" : "") + digits;
    pos += daOctets;
    if (!need(2)) return false;
    info.pid = byteAt(pos);
    info.dcs = byteAt(pos + 1);
    pos += 2;
    // Bits 3-4 give the validity period format: 0 means none, 2 means one octet, and 1 or 3 mean
    // seven octets. The extra octet in the check is the UDL.
    const int vpf = (info.firstOctet >> 3) & 0x03;
    const size_t vpLength = vpf == 0 ? 0 : (vpf == 2 ? 1 : 7);
    if (!need(vpLength + 1)) return false;
    pos += vpLength;
    info.udl = byteAt(pos);
    pos += 1;
    const std::string ud = b.substr(pos);
    // Data coding: the general coding groups give the alphabet in bits 2-3.
    const int alphabet = (info.dcs & 0x80) == 0      ? (info.dcs >> 2) & 0x03
                         : (info.dcs & 0xF0) == 0xF0 ? ((info.dcs & 0x04) ? 1 : 0)
                                                     : 2;
    // Any alphabet value other than 0 and 1 is decoded as UCS-2.
    info.coding = alphabet == 0   ? SMS_CODING_7BIT
                  : alphabet == 1 ? SMS_CODING_8BIT
                                  : SMS_CODING_UCS2;
    // In 7-bit coding udl counts septets, so udl 160 needs (1120+7)/8 = 140 octets. The user data
    // must fill the rest of the PDU exactly.
    const size_t udOctets = info.coding == SMS_CODING_7BIT
                                ? static_cast<size_t>((info.udl * 7 + 7) / 8)
                                : static_cast<size_t>(info.udl);
    if (ud.size() != udOctets) {
        error = "user data length " + std::to_string(info.udl) + " does not match " +
                std::to_string(ud.size()) + " octets of user data";
        return false;
    }
    if (udOctets > static_cast<size_t>(kMaxUserData)) {
        error = "more than 140 octets of user data";
        return false;
    }
    int headerOctets = 0;
    if (info.firstOctet & 0x40) {
        if (ud.empty()) {
            error = "user data header announced but absent";
            return false;
        }
        // The header length octet does not count itself, hence the +1.
        headerOctets = static_cast<unsigned char>(ud[0]) + 1;
        if (static_cast<size_t>(headerOctets) > ud.size()) {
            error = "user data header longer than the user data";
            return false;
        }
        // Elements are read as id, length, data; one that overruns the header ends the walk. Id 00
        // with length 3 carries an 8-bit reference, id 08 with length 4 a 16-bit one with its high
        // octet first. A later concatenation element overwrites an earlier one.
        for (int i = 1; i + 1 < headerOctets;) {
            const int id = static_cast<unsigned char>(ud[i]);
            const int len = static_cast<unsigned char>(ud[i + 1]);
            if (i + 2 + len > headerOctets) break;
            const auto at = [&](int k) {
                return static_cast<int>(static_cast<unsigned char>(ud[k]));
            };
            if (id == 0x00 && len == 3) {
                info.concat = {true, at(i + 2), at(i + 3), at(i + 4)};
            } else if (id == 0x08 && len == 4) {
                info.concat = {true, at(i + 2) * 256 + at(i + 3), at(i + 4), at(i + 5)};
            }
            i += 2 + len;
        }
    }
    switch (info.coding) {
        case SMS_CODING_7BIT:
            // Text starts after the header rounded up to whole septets, as UnpackSeptets computes.
            info.text = SeptetsToText(UnpackSeptets(ud, headerOctets, info.udl));
            break;
        case SMS_CODING_8BIT:
            info.text = SanitizeUtf8(ud.substr(static_cast<size_t>(headerOctets)));
            break;
        case SMS_CODING_UCS2:
            info.text = Ucs2BeToUtf8(ud.substr(static_cast<size_t>(headerOctets)));
            break;
    }
    return true;
}

}  // namespace modemsim
