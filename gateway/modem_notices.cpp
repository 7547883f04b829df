// Reading a modem's notices, settings and storages for the gateway.
#include "gateway/modem_notices.h"

#include <algorithm>
#include <cstring>

#include "at/reply_values.h"
#include "codec/pdu_decoder.h"
#include "codec/sms_pdu_record.h"
#include "codec/text_convert.h"
#include "drivers/gsm_reading.h"
#include "platform/code_page.h"

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// `"SM",5` or `"SM", 5` or `SM,5` after a notice's colon: the storage and the index.
bool ReadStorageAndIndex(const std::string& values, std::string& storage, int32_t& index) {
    // The last comma splits the values, so `"SM", 5` gives storage SM and index 5. The index is
    // written before the storage's length is checked, and a storage longer than eight characters
    // still returns false.
    const std::size_t comma = values.rfind(',');
    if (comma == std::string::npos) return false;
    storage = TrimWhiteSpace(values.substr(0, comma));
    storage.erase(std::remove(storage.begin(), storage.end(), '"'), storage.end());
    const std::string number = TrimWhiteSpace(values.substr(comma + 1));
    int64_t parsed = 0;
    if (!ParseDecimal(number, 6, parsed)) return false;
    index = static_cast<int32_t>(parsed);
    return storage.size() <= 8;
}

// The number after the last comma, or after the colon when there is no comma: the announced
// length of +CMT: [<alpha>],<length> and +CDS: <length>; -1 when there is none.
int32_t AnnouncedLength(const std::string& values) {
    // For example "+CMT: ,24" gives 24 and "+CDS: 25" gives 25. More than three digits, or no
    // number at all, gives -1.
    const std::size_t comma = values.rfind(',');
    int64_t parsed = 0;
    if (!ParseDecimal(
            TrimWhiteSpace(comma == std::string::npos ? values : values.substr(comma + 1)), 3,
            parsed)) {
        return -1;
    }
    return static_cast<int32_t>(parsed);
}

// An empty line does not count as hex.
bool IsHexLine(const std::string& line) {
    return !line.empty() && std::all_of(line.begin(), line.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
}

// The values of one parenthesised list of AT+CNMI=?: "(0-2)" or "(0,2)" or "0".
std::vector<int32_t> ReadValueList(const std::string& list) {
    // Each item is a number or a range of up to two digits: "(0-2)" gives 0, 1, 2 and "(0,2)"
    // gives 0, 2. Items that do not parse, and reversed ranges, are dropped without a word.
    std::vector<int32_t> values;
    std::string item;
    const auto flush = [&values, &item] {
        const std::string text = TrimWhiteSpace(item);
        item.clear();
        const std::size_t dash = text.find('-');
        int64_t low = 0;
        int64_t high = 0;
        if (dash == std::string::npos) {
            if (ParseDecimal(text, 2, low)) values.push_back(static_cast<int32_t>(low));
        } else if (ParseDecimal(text.substr(0, dash), 2, low) &&
                   ParseDecimal(text.substr(dash + 1), 2, high) && low <= high) {
            for (int64_t v = low; v <= high; ++v) values.push_back(static_cast<int32_t>(v));
        }
    };
    for (char c : list) {
        if (c == '(' || c == ')') continue;
        if (c == ',') {
            flush();
        } else {
            item += c;
        }
    }
    flush();
    return values;
}

// The lists of "+CNMI: (0-2),(0-3),(0,2),(0-2),(0,1)": split at the commas outside brackets.
std::vector<std::vector<int32_t>> ReadCnmiLists(const std::string& line) {
    // The bracket depth keeps commas inside a list from splitting it, so the example gives five
    // lists. The text after the last top-level comma is always added, even when it is empty.
    std::vector<std::vector<int32_t>> lists;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) return lists;
    std::string current;
    int32_t depth = 0;
    for (std::size_t i = colon + 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == ',' && depth == 0) {
            lists.push_back(ReadValueList(current));
            current.clear();
        } else {
            current += c;
        }
    }
    lists.push_back(ReadValueList(current));
    return lists;
}

bool Holds(const std::vector<int32_t>& list, int32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The TPDU's first octet: behind the service centre field, whose first octet is its length.
int32_t FirstOctet(const std::string& pduLine) {
    // The first octet gives the service centre field's length in octets, and the TPDU starts after
    // it at hex character 2 + 2 * length. For example "07..." puts the first octet at character
    // 16. The result is -1 for a line too short or not hex there.
    const auto octet = [&pduLine](std::size_t at) -> int32_t {
        if (at + 2 > pduLine.size()) return -1;
        int32_t value = 0;
        for (std::size_t i = at; i < at + 2; ++i) {
            const char c = pduLine[i];
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= c - '0';
            } else if (c >= 'A' && c <= 'F') {
                value |= c - 'A' + 10;
            } else if (c >= 'a' && c <= 'f') {
                value |= c - 'a' + 10;
            } else {
                return -1;
            }
        }
        return value;
    };
    const int32_t scLength = octet(0);
    if (scLength < 0) return -1;
    return octet(2 + 2 * static_cast<std::size_t>(scLength));
}

}  // namespace

// Lines end at CR or LF, and a partial line is kept in m_partial across calls. Characters past
// MAX_NOTICE_LINE are dropped, but the line still ends at its CR or LF. Only notices completed by
// this text are returned.
std::vector<ModemNotice> CNoticeReader::Feed(const std::string& text) {
    std::vector<ModemNotice> notices;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            if (!m_partial.empty()) Line(m_partial, notices);
            m_partial.clear();
        } else if (m_partial.size() < MAX_NOTICE_LINE) {
            m_partial += c;
        }
    }
    return notices;
}

// A +CMT or +CDS header is held in m_header until the next non-empty line. If that line is hex, it
// becomes the PDU and the header is returned; otherwise the flag is already cleared, the header is
// dropped, and the line is read as a line of its own.
void CNoticeReader::Line(const std::string& raw, std::vector<ModemNotice>& notices) {
    const std::string line = TrimWhiteSpace(raw);
    if (line.empty()) return;
    if (m_awaitingPdu) {
        m_awaitingPdu = false;
        if (IsHexLine(line)) {
            m_header.pdu = line;
            notices.push_back(m_header);
            return;
        }
        // Not the PDU the header announced: the line is read as a line of its own.
    }
    const std::size_t colon = line.find(':');
    const std::string values = colon == std::string::npos ? std::string() : line.substr(colon + 1);
    ModemNotice notice;
    if (StartsWith(line, "+CMTI:") || StartsWith(line, "+CDSI:")) {
        notice.kind = StartsWith(line, "+CMTI:") ? NOTICE_MESSAGE_STORED : NOTICE_REPORT_STORED;
        // A stored notice whose storage or index cannot be read is dropped.
        if (ReadStorageAndIndex(values, notice.storage, notice.index)) notices.push_back(notice);
    } else if (StartsWith(line, "+CMT:") || StartsWith(line, "+CDS:")) {
        m_header = ModemNotice();
        m_header.kind = StartsWith(line, "+CMT:") ? NOTICE_MESSAGE_SHOWN : NOTICE_REPORT_SHOWN;
        m_header.length = AnnouncedLength(values);
        m_awaitingPdu = true;
    } else if (StartsWith(line, "^SMMEMFULL") || StartsWith(line, "^SMGO:")) {
        notice.kind = NOTICE_STORAGE_FULL;
        notices.push_back(notice);
    }
}

// For example {2, 1, 0, 2, 0} gives "AT+CNMI=2,1,0,2,0\r".
std::string NoticeSetting::Command() const {
    return "AT+CNMI=" + std::to_string(mode) + "," + std::to_string(mt) + "," + std::to_string(bm) +
           "," + std::to_string(ds) + "," + std::to_string(bfr) + "\r";
}

std::vector<NoticeSetting> NoticeSettingsToTry(const std::string& testReply) {
    std::string line;
    std::vector<std::vector<int32_t>> lists;
    if (FindPrefixedLine(testReply, "+CNMI:", line)) lists = ReadCnmiLists(line);
    // Without five lists, or without mt 1, the three fixed settings are tried in order.
    if (lists.size() < 5 || !Holds(lists[1], 1)) {
        return {{2, 1, 0, 2, 0}, {2, 1, 0, 1, 0}, {1, 1, 0, 0, 0}};
    }
    std::vector<NoticeSetting> settings;
    // bm, like bfr below, is 0 where the modem allows it, else its first listed value, else 0.
    const int32_t bm = Holds(lists[2], 0) ? 0 : lists[2].empty() ? 0 : lists[2].front();
    const int32_t bfr = Holds(lists[4], 0) ? 0 : lists[4].empty() ? 0 : lists[4].front();
    // Modes are tried in the order 2, 1, 3 and report settings in the order 2, 1, 0. For
    // "(0-2),(0-3),(0,2),(0-2),(0,1)" this gives six settings, from {2,1,0,2,0} to {1,1,0,0,0};
    // mode 3 is left out.
    for (int32_t mode : {2, 1, 3}) {
        if (!Holds(lists[0], mode)) continue;
        for (int32_t ds : {2, 1, 0}) {
            if (Holds(lists[3], ds)) settings.push_back({mode, 1, bm, ds, bfr});
        }
    }
    if (settings.empty()) settings.push_back({2, 1, 0, 0, 0});
    return settings;
}

// Each header must be followed by its PDU line, so the loop stops before the last line. Both
// prefixes are six characters, and ++i skips the PDU line once it is used. A header whose next
// line is not hex is passed over, and that next line is examined as a header itself.
std::vector<StoredPdu> ParseStoredPdus(const std::string& text) {
    std::vector<StoredPdu> stored;
    const std::vector<std::string> lines = ReplyLines(text);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        StoredPdu entry;
        if (StartsWith(line, "+CMGL:")) {
            entry.index = ParseListHeader(line).index;
            if (entry.index < 0) continue;
        } else if (!StartsWith(line, "+CMGR:")) {
            continue;
        }
        entry.length = AnnouncedLength(line.substr(6));
        const std::string pdu = TrimWhiteSpace(lines[i + 1]);
        if (!IsHexLine(pdu)) continue;
        entry.pdu = pdu;
        stored.push_back(entry);
        ++i;
    }
    return stored;
}

std::vector<std::string> ParseStorages(const std::string& cpmsReply) {
    std::vector<std::string> storages;
    std::string line;
    if (!FindPrefixedLine(cpmsReply, "+CPMS:", line)) return storages;
    // Every quoted word is a storage; the numbers between them are counts.
    std::size_t at = 0;
    // At most three quoted words are taken, each cut to eight characters, and an unmatched quote
    // ends the scan. For example `+CPMS: "SM",3,50,"ME",0,100` gives SM and ME.
    while ((at = line.find('"', at)) != std::string::npos && storages.size() < 3) {
        const std::size_t close = line.find('"', at + 1);
        if (close == std::string::npos) break;
        storages.push_back(line.substr(at + 1, std::min<std::size_t>(close - at - 1, 8)));
        at = close + 1;
    }
    return storages;
}

bool IsStatusReportPdu(const std::string& pduLine) {
    const int32_t first = FirstOctet(pduLine);
    // The two low bits of the first octet are the message type indicator, and 0x02 means
    // SMS-STATUS-REPORT.
    return first >= 0 && (first & 0x03) == 0x02;
}

bool ReceivedPartOf(const std::string& pduLine, ReceivedPart& part) {
    const int32_t first = FirstOctet(pduLine);
    // Only SMS-DELIVER (type bits 00) is read. The whole PDU text becomes the part's key, so a PDU
    // longer than MAX_RECEIVED_KEY_BYTES is refused.
    if (first < 0 || (first & 0x03) != 0x00 || pduLine.size() > MAX_RECEIVED_KEY_BYTES) {
        return false;
    }
    SmsPduRecord record;
    DecodeDeliverPdu(pduLine, record);
    // strnlen bounds the read to the array, even if the number fills it with no terminator.
    std::string sender(record.number, strnlen(record.number, sizeof record.number));
    if (IsInternationalNumberType(record.numberType) && !sender.empty() && sender[0] != '+') {
        sender = "+" + sender;
    }
    part.sender = sender;
    part.text = record.units;
    part.time = FourDigitYearTime(ScTimestampText(record));
    part.key = pduLine;
    // A part counts as concatenated only with the flag set and at least two parts. Anything else
    // becomes a single part with reference -1.
    if (record.concatenated != 0 && record.partCount >= 2) {
        part.reference = record.reference;
        part.partCount = record.partCount;
        part.partSequence = record.partSequence;
    } else {
        part.reference = -1;
        part.partCount = 1;
        part.partSequence = 1;
    }
    return true;
}

bool ReceivedPartOfCdma(const CdmaStoredMessage& message, ReceivedPart& part) {
    const std::string sender = TrimWhiteSpace(message.number);
    const std::u16string text = CdmaBodyUnits(message);
    // The key is the identity, a newline, and the body's bytes as two hex digits each. It is built
    // before the checks, so its length can be refused along with an empty sender or text.
    std::string key = message.identity + "\n";
    for (const char byte : message.body) {
        const auto value = static_cast<unsigned char>(byte);
        key += HEX_DIGITS[value >> 4];
        key += HEX_DIGITS[value & 0x0F];
    }
    if (sender.empty() || text.empty() || key.size() > MAX_RECEIVED_KEY_BYTES) return false;
    part.sender = sender;
    part.text = text;
    part.time = FourDigitYearTime(message.time);
    part.key = key;
    part.reference = -1;
    part.partCount = 1;
    part.partSequence = 1;
    return true;
}

bool DeliveryReportOf(const std::string& pduLine, int32_t tpduOctets, DeliveryReport& report) {
    SmsStatusReport decoded;
    // A PDU that does not decode returns false before any field of `report` is written.
    if (!DecodeStatusReportPdu(pduLine, tpduOctets, decoded)) return false;
    report.reference = decoded.messageReference;
    report.recipient = decoded.recipient;
    report.status = decoded.status;
    report.dischargeTime = FourDigitYearTime(SmsTimestampText(decoded.dischargeTime));
    return true;
}
