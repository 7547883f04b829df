#include "check/device_info_queries.h"

#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <thread>

#include "at/at_reply.h"
#include "codec/text_convert.h"
#include "platform/clock.h"

namespace {

const char* const PHONE_BOOK_ENTRY_NAME = "WMSN";
// "AT^RSSIREP=0\r" is repeated until a reply holds "OK", at most this many times.
constexpr int SIGNAL_REPORT_OFF_ATTEMPTS = 3;

// Cuts `text` just before the first occurrence of `word`, when there is one.
void CutBefore(std::string& text, const char* word) {
    const std::size_t at = text.find(word);
    if (at != std::string::npos) text.resize(at);
}

// SerialAfterFirstLine and SerialFromSecondLine share everything but the cut at the end of
// the first remaining line.
std::string SerialAfterFirstLineOf(const std::string& reply, bool cutAtLineEnd) {
    if (!ReplyHolds(reply, "OK")) return std::string();
    std::string text = reply;
    if (ReplyHolds(text, "AT+CGSN")) text.erase(0, 7);  // the echoed command
    std::size_t cr = text.find('\r');
    if (!text.empty() && cr != std::string::npos) text.erase(0, cr + 1);
    cr = text.find('\r');
    if (cutAtLineEnd && !text.empty() && cr != std::string::npos) text.resize(cr);
    CutBefore(text, "OK");
    return TrimWhiteSpace(text);
}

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

// The number of a phone-book entry in a trimmed reply: from two characters past the first
// "," (the comma and the opening quote) to one character before the next "," (the closing
// quote). Empty when the commas are missing or too close together.
std::string PhoneBookNumber(const std::string& trimmed) {
    const std::size_t first = trimmed.find(',');
    if (first == std::string::npos) return std::string();
    const std::size_t second = trimmed.find(',', first + 1);
    if (second == std::string::npos || second < first + 3) return std::string();
    return trimmed.substr(first + 2, second - 1 - (first + 2));
}

// Entry 1 of the device's phone book, kept by the check as the serial number of an MC323.
void QueryPhoneBookSerial(DeviceCheckRecord& record, CProbeLine& line) {
    // The phone-book selection is not read on its own: the read of entry 1 takes both answers.
    line.Write("AT+CPBS=\"ME\"\r");
    std::string reply = line.Exchange("AT^CPBR=1\r");
    if (ReplyHolds(reply, "ERROR")) {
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
        if (ReplyHolds(line.Exchange("AT^RSSIREP=0\r"), "OK")) break;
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

std::string ValueAfterColon(const std::string& reply) {
    const std::size_t colon = reply.find(':');
    if (colon == std::string::npos) return std::string();
    std::size_t end = reply.find('\r', colon);
    if (end == std::string::npos) end = reply.size();
    if (end - colon > 1) return reply.substr(colon + 1, end - colon - 1);
    return reply.substr(colon, end - colon);
}

std::string SerialAfterFirstLine(const std::string& reply) {
    return SerialAfterFirstLineOf(reply, false);
}

std::string SerialFromSecondLine(const std::string& reply) {
    return SerialAfterFirstLineOf(reply, true);
}

std::string SerialFromWmsnReply(const std::string& reply) {
    const std::size_t at = reply.find("Serial Number");
    if (at == std::string::npos) return std::string();
    // Skip the 13 letters of "Serial Number" and the character after them.
    std::string text = reply;
    text.erase(0, at + 14 < text.size() ? at + 14 : text.size());
    const std::size_t cr = text.find('\r');
    if (cr == std::string::npos) return std::string();
    text.resize(cr);
    return TrimWhiteSpace(text);
}

std::string SerialBeforeOk(const std::string& reply) {
    if (!ReplyHolds(reply, "OK")) return std::string();
    std::string text = reply;
    CutBefore(text, "OK");
    return TrimWhiteSpace(text);
}

std::string PhoneBookEntryName(const std::string& reply) {
    const std::size_t last = reply.rfind('"');
    if (last == std::string::npos || last == 0) return std::string();
    const std::size_t before = reply.rfind('"', last - 1);
    if (before == std::string::npos) return std::string();
    return reply.substr(before + 1, last - before - 1);
}

bool PhoneBookSerial(const std::string& reply, std::string& number) {
    const std::string trimmed = TrimWhiteSpace(reply);
    if (ReplyHolds(reply, "ERROR") || trimmed.empty() ||
        PhoneBookEntryName(reply) != PHONE_BOOK_ENTRY_NAME) {
        return false;
    }
    number = PhoneBookNumber(trimmed);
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
            record.serialNumber = SerialFromSecondLine(line.Exchange("AT+CGSN\r"));
            return;
        case MODULE_HUAWEI_MC323:
            record.serialNumber = SerialAfterFirstLine(line.Exchange("AT+CGSN\r"));
            if (record.serialNumber.empty()) QueryPhoneBookSerial(record, line);
            return;
        case MODULE_WISMOQ:
            return;
        case MODULE_UNKNOWN:
        case MODULE_OTHER:
        case MODULE_YUGA_CLM920:
        default: {
            const std::string reply = line.Exchange("AT+WMSN\r");
            if (ReplyHolds(reply, "Serial Number")) {
                record.serialNumber = SerialFromWmsnReply(reply);
            } else {
                record.serialNumber = SerialBeforeOk(line.Exchange("AT+CGSN\r"));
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
    const std::string reply = line.Exchange(command);
    if (ReplyHolds(reply, "ERROR")) return;
    if (!ReplyHolds(reply, "CCID") && !ReplyHolds(reply, "CXXCID")) return;
    if (!ReplyHolds(reply, ":")) return;
    record.iccid = ValueAfterColon(reply);
}

void QuerySignal(DeviceCheckRecord& record, CProbeLine& line) {
    record.identifyText = line.Exchange("ATI\r");
    const std::string reply = line.Exchange("AT+CSQ\r");
    if (!ReplyHolds(reply, ":")) return;
    record.signalText = ValueAfterColon(reply);
    ParseSignalNumbers(record.signalText, record.rssi, record.ber);
}
