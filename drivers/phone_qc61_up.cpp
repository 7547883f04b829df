// CPhone_QC61_UP: the CDMA module's own message commands.
//
// Sending, per part:  AT^HCMGS="<number>"\r  ">"  raw UCS-2 text, then the unit 0x001A
//                     "^HCMGSS:<ref>" sent, "^HCMGSF:<cause>" or an error refused
// Reading:            AT^HCMGL=4  a "^HCMGL: <index>,<stat>" line per message, then OK
//                     AT^HCMGR=<index>  "^HCMGR:<number>,<year>,<month>,<day>,<hour>,
//                     <minute>,<second>,<lang>,<format>,<length>,...", the body (format 6:
//                     UCS-2, format 1: ASCII), closed by 0x00 0x1A, then OK; the body is
//                     the reply reader's (at/at_reply.h), which also ends a body that lacks
//                     its closing at the OK behind it
//
// A long text goes out as parts of at most 138 bytes of text and marker, each marked
// "(k/n)" at its end; n is chosen so that it is also the number of parts the markers leave
// room for.
#include "drivers/phone_qc61_up.h"

#include <cstdio>
#include <vector>

#include "at/reply_values.h"
#include "codec/text_convert.h"
#include "platform/code_page.h"

namespace {

// Text and marker of one part, in bytes; the closing unit 0x001A comes on top.
constexpr int PART_ROOM_BYTES = 138;
// A body of at most this many bytes goes out as one message, without a marker.
constexpr int SINGLE_MESSAGE_BYTES = 140;
// More parts than this are not sent: the text would be far beyond anything a network takes.
constexpr int MAX_PARTS = 9999;
const std::string PAYLOAD_END("\0\x1A", 2);

constexpr char LIST_MARKER[] = "^HCMGL:";
constexpr char READ_MARKER[] = "^HCMGR:";
constexpr size_t MARKER_LENGTH = sizeof LIST_MARKER - 1;
// The read header's fields: number, year, month, day, hour, minute, second, language, format.
constexpr size_t READ_HEADER_MIN_FIELDS = 9;
constexpr size_t FIELD_NUMBER = 0;
constexpr size_t FIELD_YEAR = 1;
constexpr size_t FIELD_HOUR = 4;
constexpr size_t FIELD_FORMAT = 8;
// The fields up to the body's length name a stored message; the status behind them changes
// once it is read.
constexpr size_t IDENTITY_FIELDS = 10;

std::string Ucs2Of(const std::string& text) {
    if (text.empty()) return std::string();
    std::vector<unsigned char> units(text.size() * 2 + 2);
    const int count = AnsiToUcs2Be(text.data(), static_cast<int>(text.size()), units.data(),
                                   static_cast<int>(units.size()));
    return std::string(reinterpret_cast<const char*>(units.data()),
                       static_cast<size_t>(count > 0 ? count : 0));
}

std::string MarkerOf(int part, int count) {
    char marker[32];
    std::snprintf(marker, sizeof marker, "(%d/%d)", part, count);
    return Ucs2Of(marker);
}

// The big-endian UCS-2 unit that starts at `unitStart` opens a surrogate pair.
bool StartsSurrogatePair(const std::string& units, size_t unitStart) {
    const char16_t unit =
        static_cast<char16_t>((static_cast<unsigned char>(units[unitStart]) << 8) |
                              static_cast<unsigned char>(units[unitStart + 1]));
    return platform::IsHighSurrogate(unit);
}

// The payloads of `body` cut into parts marked "(k/count)"; as many as the text needs,
// whatever `count` says. A part never ends between the two halves of a surrogate pair.
std::vector<std::string> MarkedPayloads(const std::string& body, int count) {
    std::vector<std::string> payloads;
    size_t offset = 0;
    for (int part = 1; offset < body.size() && part <= MAX_PARTS + 1; ++part) {
        const std::string marker = MarkerOf(part, count);
        const size_t room = static_cast<size_t>(PART_ROOM_BYTES) - marker.size();
        size_t chunk = body.size() - offset;
        if (chunk > room) {
            chunk = room;
            if (chunk >= 4 && StartsSurrogatePair(body, offset + chunk - 2)) chunk -= 2;
        }
        payloads.push_back(body.substr(offset, chunk) + marker + PAYLOAD_END);
        offset += chunk;
    }
    return payloads;
}

// The parts of a body too long for one message, each behind `command`. The announced count
// must be the number of parts its own markers leave room for. A longer count never gives fewer
// parts, so the first count that is not below the parts it gives is that number.
std::vector<SendStep> MarkedSteps(const std::string& command, const std::string& body) {
    for (int count = 1; count <= MAX_PARTS;) {
        const std::vector<std::string> payloads = MarkedPayloads(body, count);
        const int parts = static_cast<int>(payloads.size());
        if (parts == count) {
            std::vector<SendStep> steps;
            for (const std::string& payload : payloads) steps.push_back(SendStep{command, payload});
            return steps;
        }
        count = parts > count ? parts : count + 1;
    }
    return {};
}

// A body's bytes as the reading command writes them: format 6 converted from UCS-2 without a
// length bound, format 1 the bytes themselves; a closing that is still there (a body that was
// cut at its line end) is dropped.
std::string BodyText(const CdmaStoredMessage& message) {
    if (message.format == "6") {
        const std::u16string units = CdmaBodyUnits(message);
        return platform::Utf16ToAnsi(units.data(), units.size());
    }
    std::string body;
    if (message.format == "1") {
        body = message.body;
        if (!body.empty() && body.back() == CTRL_Z) body.pop_back();
        if (!body.empty() && body.back() == '\0') body.pop_back();
    }
    return body;
}

}  // namespace

CPhone_QC61_UP::~CPhone_QC61_UP() = default;

std::string CPhone_QC61_UP::SampleIdentifyText() const {
    return "\r\nManufacturer:HUAWEI TECHNOLOGIES CO., LTD\r\nModel:MC323-a\r\n"
           "Revision:12.102.29.00.00\r\nESN:80ABCDEF\r\n\r\nOK\r\n";
}

bool CPhone_QC61_UP::MatchIdentifyText(std::string text) const {
    return text.find("MC323") != std::string::npos;
}

std::string CPhone_QC61_UP::CmdDial(std::string number) const {
    return "AT+CDV" + number + "\r\n";
}
bool CPhone_QC61_UP::OnDialResponse(const AtReply& reply) {
    return HasText(reply);
}
std::string CPhone_QC61_UP::CmdHangUp() const {
    return "AT+CHV\r\n";
}
bool CPhone_QC61_UP::OnHangUpResponse(const AtReply& reply) {
    return HasText(reply);
}
std::string CPhone_QC61_UP::CmdMessageMode() const {
    return "AT^HSMSSS=0,0,6,0\r\n";
}

// The module confirms a sent message with a "^HCMGSS:<reference>" report and refuses one with
// "^HCMGSF:<cause>" or an error result code; it never asks for the send to be repeated.
COM_CMD_OPERATE_RESULT_t CPhone_QC61_UP::OnSendResultResponse(const AtReply& reply) {
    if (reply.verdict.end != REPLY_END_REPORT_SENT) return NotAccepted(reply);
    m_messageReference = reply.verdict.number;
    return COM_CMD_OPERATE_SUCCESS;
}

std::string CPhone_QC61_UP::CmdTextSend(std::string number) const {
    return "AT^HCMGS=\"" + number + "\"\r\n";
}
bool CPhone_QC61_UP::OnTextSendResponse(const AtReply& reply) {
    return HasText(reply);
}
std::string CPhone_QC61_UP::CmdReadFirst() const {
    return "at^hcmgr=1\r\n";
}
bool CPhone_QC61_UP::OnReadFirstResponse(const AtReply& reply) {
    return HasText(reply);
}

// The number of the "+CCID:" line, as the base class takes it.
COM_CMD_OPERATE_RESULT_t CPhone_QC61_UP::OnReadIccidResponse(const AtReply& reply) {
    return TakeIccid(reply);
}

// No service centre is needed; the base handler accepts the OK.
std::string CPhone_QC61_UP::CmdReadServiceCentre() const {
    return "AT\r";
}
std::string CPhone_QC61_UP::CmdListMessages() const {
    return "AT^HCMGL=4\r\n";
}

// One "^HCMGL: <index>,<stat>" line per stored message, then OK; an error fails the listing.
COM_CMD_OPERATE_RESULT_t CPhone_QC61_UP::OnListMessagesResponse(const AtReply& reply) {
    m_messages.clear();
    m_pendingReads.clear();
    if (reply.verdict.end != REPLY_END_OK) return CheckFinalResult(reply);
    for (const std::string& line : ReplyLines(reply.text)) {
        if (line.compare(0, MARKER_LENGTH, LIST_MARKER) != 0) continue;
        const size_t c = line.find(',', MARKER_LENGTH);
        if (c == std::string::npos) continue;
        const int32_t index = LeadingNumber(line.substr(MARKER_LENGTH, c - MARKER_LENGTH));
        const int32_t status = LeadingNumber(line.substr(c + 1, 1));
        m_pendingReads.emplace_back(index, status);
    }
    return COM_CMD_OPERATE_SUCCESS;
}

bool CPhone_QC61_UP::HasPendingReads() const {
    return !m_pendingReads.empty();
}

std::string CPhone_QC61_UP::NextReadCommand() {
    if (m_pendingReads.empty()) return std::string();
    const int32_t index = m_pendingReads.front().first;
    m_pendingReads.erase(m_pendingReads.begin());
    return "AT^HCMGR=" + std::to_string(index) + "\r\n";
}

// One "^HCMGR:" header line and its body, then OK.
bool CPhone_QC61_UP::OnReadMessageResponse(const AtReply& reply) {
    if (reply.verdict.end != REPLY_END_OK) return false;
    CdmaStoredMessage read;
    if (!ReadCdmaMessage(reply.text, read)) return true;
    const std::string number = TrimWhiteSpace(read.number);
    const std::string message = BodyText(read);
    if (!number.empty() && !message.empty()) {
        m_messages.push_back(ReceivedSms{number, read.time, message});
    }
    return true;
}

PHONE_TYPE_t CPhone_QC61_UP::GetPhoneType() const {
    return PHONE_TYPE_QC61_UP;
}

// The send report may follow the OK; the payload's reply is whole only with it.
REPLY_AWAIT_t CPhone_QC61_UP::SendResultAwait() const {
    return AWAIT_CDMA_SEND_REPORT;
}

std::vector<std::string> CPhone_QC61_UP::InitCommands() const {
    std::vector<std::string> commands = CPhoneCardBase::InitCommands();
    commands.push_back("AT^RSSIREP=0\r\n");
    return commands;
}

std::vector<SendStep> CPhone_QC61_UP::BuildMultipartSteps(std::string number, std::string text) {
    const std::string body = Ucs2Of(text);
    if (body.empty()) return {};
    return MarkedSteps("AT^HCMGS=\"" + number + "\"\r", body);
}

std::vector<SendStep> CPhone_QC61_UP::BuildSingleSteps(std::string number, std::string text) {
    m_cdmaSendCommand = "AT^HCMGS=\"" + number + "\"\r";
    m_cdmaSendPayload = Ucs2Of(text) + PAYLOAD_END;
    return {SendStep{m_cdmaSendCommand, m_cdmaSendPayload}};
}

// The gateway's text is UTF-16 already: its big-endian bytes are the body, one message when it
// fits, else parts marked as the long texts of the batch command are.
std::vector<SendStep> CPhone_QC61_UP::BuildTextSendSteps(const std::string& number,
                                                         const std::u16string& text,
                                                         const TextSendOptions&) {
    if (!IsDialableNumber(number) || text.empty()) return {};
    std::string body;
    body.reserve(text.size() * 2);
    for (const char16_t unit : text) {
        body.push_back(static_cast<char>(unit >> 8));
        body.push_back(static_cast<char>(unit & 0xFF));
    }
    const std::string command = "AT^HCMGS=\"" + number + "\"\r";
    if (body.size() <= static_cast<size_t>(SINGLE_MESSAGE_BYTES)) {
        return {SendStep{command, body + PAYLOAD_END}};
    }
    return MarkedSteps(command, body);
}

bool ReadCdmaMessage(const std::string& text, CdmaStoredMessage& message) {
    const std::vector<ReplySegment> segments = SegmentReply(text);
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        const ReplySegment& header = segments[i];
        const ReplySegment& body = segments[i + 1];
        if (header.kind != SEGMENT_LINE ||
            (body.kind != SEGMENT_BODY && body.kind != SEGMENT_UNCLOSED_BODY) ||
            text.compare(header.begin, MARKER_LENGTH, READ_MARKER) != 0) {
            continue;
        }
        const std::string values = text.substr(header.begin + MARKER_LENGTH,
                                               header.contentEnd - header.begin - MARKER_LENGTH);
        const std::vector<std::string> fields = SplitByChar(values, ',');
        if (fields.size() < READ_HEADER_MIN_FIELDS) return false;
        message.number = fields[FIELD_NUMBER];
        message.time = fields[FIELD_YEAR] + "-" + fields[FIELD_YEAR + 1] + "-" +
                       fields[FIELD_YEAR + 2] + " " + fields[FIELD_HOUR] + ":" +
                       fields[FIELD_HOUR + 1] + ":" + fields[FIELD_HOUR + 2];
        message.format = TrimWhiteSpace(fields[FIELD_FORMAT]);
        message.body = text.substr(body.begin, body.contentEnd - body.begin);
        message.identity.clear();
        for (size_t f = 0; f < fields.size() && f < IDENTITY_FIELDS; ++f) {
            message.identity += (f == 0 ? "" : ",") + fields[f];
        }
        return true;
    }
    return false;
}

std::u16string CdmaBodyUnits(const CdmaStoredMessage& message) {
    std::u16string units;
    const std::string& body = message.body;
    if (message.format == "6") {
        units.reserve(body.size() / 2);
        for (size_t i = 0; i + 1 < body.size(); i += 2) {
            units.push_back(static_cast<char16_t>((static_cast<unsigned char>(body[i]) << 8) |
                                                  static_cast<unsigned char>(body[i + 1])));
        }
        if (!units.empty() && units.back() == CTRL_Z) units.pop_back();
    } else if (message.format == "1") {
        size_t length = body.size();
        if (length > 0 && body[length - 1] == CTRL_Z) --length;
        if (length > 0 && body[length - 1] == '\0') --length;
        for (size_t i = 0; i < length; ++i) {
            units.push_back(static_cast<char16_t>(static_cast<unsigned char>(body[i])));
        }
    }
    return units;
}
