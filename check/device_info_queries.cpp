#include "check/device_info_queries.h"

#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <thread>

#include "at/at_reply.h"
#include "at/reply_values.h"
#include "codec/text_convert.h"
#include "platform/clock.h"

namespace {

const char* const PHONE_BOOK_ENTRY_NAME = "WMSN";
constexpr char PHONE_BOOK_ENTRY_TAG[] = "^CPBR:";
constexpr char SIGNAL_TAG[] = "+CSQ:";
constexpr char WMSN_LABEL[] = "Serial Number";
// The codes of the SIM card number's line: "+CCID:", "^ICCID:", "+ICCID:", "+QCCID:" hold
// the first, Siemens' "+CXXCID:" the second.
const char* const ICCID_CODE_WORDS[] = {"CCID", "CXXCID"};
// "AT^RSSIREP=0\r" is repeated until its reply ends with OK, at most this many times.
constexpr int SIGNAL_REPORT_OFF_ATTEMPTS = 3;

// Reads one "%d" from text[pos...]: blanks, an optional sign and at least one digit.
bool ReadDecimal(const std::string& text, std::size_t& pos, int32_t& value) {
    std::size_t i = pos;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    std::size_t digits = i;
    if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
    if (digits >= text.size() || text[digits] < '0' || text[digits] > '9') return false;
    std::size_t end = digits;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    value = LeadingNumber(text.substr(i, end - i));
    pos = end;
    return true;
}

// The number of a phone-book entry on its line: from two characters past the first ","
// (the comma and the opening quote) to one character before the next "," (the closing
// quote). Empty when the commas are missing or too close together.
std::string PhoneBookNumber(const std::string& line) {
    const std::size_t first = line.find(',');
    if (first == std::string::npos) return std::string();
    const std::size_t second = line.find(',', first + 1);
    if (second == std::string::npos || second < first + 3) return std::string();
    return line.substr(first + 2, second - 1 - (first + 2));
}

std::string PhoneBookEntryLine(const AtReply& reply) {
    std::string line;
    FindPrefixedLine(reply.text, PHONE_BOOK_ENTRY_TAG, line);
    return line;
}

// The line that carries the SIM card number: a code line whose code names the ICCID.
bool FindIccidLine(const std::string& text, std::string& found) {
    for (const std::string& line : ReplyLines(text)) {
        if (!IsCodeLine(line)) continue;
        const std::string code = line.substr(0, line.find(':'));
        for (const char* word : ICCID_CODE_WORDS) {
            if (code.find(word) != std::string::npos) {
                found = line;
                return true;
            }
        }
    }
    return false;
}

// Entry 1 of the device's phone book, kept by the check as the serial number of an MC323.
void QueryPhoneBookSerial(DeviceCheckRecord& record, CProbeLine& line) {
    // The phone-book selection is not read on its own: the read of entry 1 takes both answers.
    line.Write("AT+CPBS=\"ME\"\r");
    AtReply reply = line.Exchange("AT^CPBR=1\r");
    if (reply.verdict.end == REPLY_END_ERROR) {
        // No entry 1 yet: write the stamp now; it is read back on the next check.
        reply = line.Exchange(PhoneBookWriteCommand(MakeSerialStamp()));
    } else if (PhoneBookEntryName(reply) != PHONE_BOOK_ENTRY_NAME) {
        // Entry 1 is empty or holds another name: claim it and read it back at once.
        line.Write(PhoneBookWriteCommand(MakeSerialStamp()));
        reply = line.Exchange("AT^CPBR=1\r");
    }

    if (!PhoneBookSerial(reply, record.serialNumber)) return;

    // The phone-book commands may have switched signal reports on; they must not mix into
    // later replies.
    for (int attempt = 0; attempt < SIGNAL_REPORT_OFF_ATTEMPTS; ++attempt) {
        if (line.Exchange("AT^RSSIREP=0\r").verdict.end == REPLY_END_OK) break;
    }
}

// A per-thread generator, seeded from the clock and the thread, so that two modems stamped in
// the same second do not get the same number.
std::minstd_rand& StampGenerator() {
    thread_local std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        std::hash<std::thread::id>()(std::this_thread::get_id())));
    return generator;
}

}  // namespace

std::string ValueAfterColon(const std::string& line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) return std::string();
    if (line.size() - colon > 1) return line.substr(colon + 1);
    return line.substr(colon);
}

std::string SerialFromCgsnReply(const AtReply& reply) {
    if (reply.verdict.end != REPLY_END_OK) return std::string();
    return SerialNumberLine(reply.text);
}

std::string SerialFromWmsnReply(const AtReply& reply) {
    for (const std::string& line : ReplyLines(reply.text)) {
        const std::size_t at = line.find(WMSN_LABEL);
        if (at == std::string::npos) continue;
        // Skip the words and the character after them (a blank or a colon).
        const std::size_t start = at + sizeof WMSN_LABEL;
        return start < line.size() ? TrimWhiteSpace(line.substr(start)) : std::string();
    }
    return std::string();
}

std::string PhoneBookEntryName(const AtReply& reply) {
    const std::string line = PhoneBookEntryLine(reply);
    const std::size_t last = line.rfind('"');
    if (last == std::string::npos || last == 0) return std::string();
    const std::size_t before = line.rfind('"', last - 1);
    if (before == std::string::npos) return std::string();
    return line.substr(before + 1, last - before - 1);
}

bool PhoneBookSerial(const AtReply& reply, std::string& number) {
    if (reply.verdict.end == REPLY_END_ERROR ||
        PhoneBookEntryName(reply) != PHONE_BOOK_ENTRY_NAME) {
        return false;
    }
    number = PhoneBookNumber(TrimWhiteSpace(PhoneBookEntryLine(reply)));
    return true;
}

std::string PhoneBookWriteCommand(const std::string& stamp) {
    return "AT^CPBW=1,\"" + stamp + "\",129,\"" + PHONE_BOOK_ENTRY_NAME + "\"\r";
}

std::string MakeSerialStamp() {
    const int seconds = platform::LocalTimeNow().second;
    const uint64_t offset = seconds < 0 ? 0 : static_cast<uint64_t>(seconds);
    std::minstd_rand& generator = StampGenerator();
    std::string stamp;
    for (int i = 0; i < SERIAL_STAMP_LENGTH; ++i) {
        const uint64_t r = generator();
        stamp += SERIAL_STAMP_DIGITS[(r + offset) % 10];
    }
    return stamp;
}

void ParseSignalNumbers(const std::string& signalText, int32_t& rssi, int32_t& ber) {
    std::size_t pos = 0;
    int32_t value = 0;
    if (!ReadDecimal(signalText, pos, value)) return;
    rssi = value;
    if (pos >= signalText.size() || signalText[pos] != ',') return;
    ++pos;
    if (ReadDecimal(signalText, pos, value)) ber = value;
}

void QuerySerialNumber(DeviceCheckRecord& record, CProbeLine& line) {
    switch (record.moduleKind) {
        case MODULE_HUAWEI_MG301:
        case MODULE_SIEMENS:
        case MODULE_Q2406B:
        case MODULE_HUAWEI_ME909S:
            record.serialNumber = SerialFromCgsnReply(line.Exchange("AT+CGSN\r"));
            return;
        case MODULE_HUAWEI_MC323:
            record.serialNumber = SerialFromCgsnReply(line.Exchange("AT+CGSN\r"));
            if (record.serialNumber.empty()) QueryPhoneBookSerial(record, line);
            return;
        case MODULE_WISMOQ:
            return;
        case MODULE_UNKNOWN:
        case MODULE_OTHER:
        case MODULE_YUGA_CLM920:
        default: {
            const AtReply reply = line.Exchange("AT+WMSN\r");
            if (ReplyHolds(reply.text, WMSN_LABEL)) {
                record.serialNumber = SerialFromWmsnReply(reply);
            } else {
                record.serialNumber = SerialFromCgsnReply(line.Exchange("AT+CGSN\r"));
            }
            return;
        }
    }
}

void QueryIccid(DeviceCheckRecord& record, CProbeLine& line) {
    const char* command = "AT+CCID\r";
    if (record.moduleKind == MODULE_HUAWEI_MG301 || record.moduleKind == MODULE_HUAWEI_ME909S) {
        command = "AT^ICCID?\r";
    } else if (record.moduleKind == MODULE_SIEMENS) {
        command = "AT+CXXCID\r";
    }
    const AtReply reply = line.Exchange(command);
    std::string iccidLine;
    if (reply.verdict.end == REPLY_END_ERROR || !FindIccidLine(reply.text, iccidLine)) return;
    record.iccid = ValueAfterColon(iccidLine);
}

void QuerySignal(DeviceCheckRecord& record, CProbeLine& line) {
    record.identifyText = line.Exchange("ATI\r").text;
    std::string signalLine;
    if (!FindPrefixedLine(line.Exchange("AT+CSQ\r").text, SIGNAL_TAG, signalLine)) return;
    record.signalText = ValueAfterColon(signalLine);
    ParseSignalNumbers(record.signalText, record.rssi, record.ber);
}
