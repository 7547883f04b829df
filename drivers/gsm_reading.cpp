// Reading stored messages on the GSM drivers: storage selection, the "+CMGL: " listing and its
// parser, the joining of concatenated parts, and the per-index reading of QV70_B.
//
//   AT+CPMS="ME" / AT+CPMS="SM"   select the storage the next read sequence lists
//   AT+CMGL=4                     every stored message: a "+CMGL: <index>,<stat>,..." header
//                                 line, then its PDU line, per message; OK (or a module's own
//                                 "SMS DONE" / "SMS FULL") at the end
//   QV70_B: AT+CMGD=?             "+CMGD: (1,2,3),(0-4)": the indexes in use, each then read
//                                 on its own with AT+CMGR=<index>
//
// Messages are only read, never deleted. The listing handler rebuilds the message list from
// the whole listing, header line by header line: a "+CMGL:" line and the line after it.
#include "drivers/gsm_reading.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "at/reply_values.h"
#include "codec/pdu_decoder.h"
#include "codec/text_convert.h"
#include "drivers/phone_qv70_b.h"
#include "drivers/reply_text.h"

using reply::TrimLineEnds;

namespace {

constexpr char LIST_HEADER[] = "+CMGL:";
constexpr char READ_HEADER[] = "+CMGR:";
constexpr char INDEX_LIST_TAG[] = "+CMGD:";

// A QV70_B index list is read one index per exchange; a range in it ("1-3") is expanded, but
// never into more reads than this, whatever a garbled reply announces.
constexpr size_t MAX_PENDING_INDEXES = 1000;

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool IsDecimal(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void DecodeByStatus(const std::string& pduLine, int32_t status, SmsPduRecord& record) {
    if (status == 0 || status == 1) {
        DecodeDeliverPdu(pduLine, record);
    } else if (status == 2 || status == 3) {
        DecodeStoredSubmitPdu(pduLine, record);
    }
}

// The text of a concatenated message from its parts' UCS-2 hex text.
std::string JoinedText(const std::string& hex) {
    std::vector<unsigned char> bytes(hex.size() / 2 + 1);
    const int count = HexToBytes(hex.data(), static_cast<int>(hex.size() / 2 * 2), bytes.data());
    return Ucs2BeToAnsiString(bytes.data(), count);
}

ReceivedSms MessageOf(const SmsPduRecord& record, std::string text, int32_t partCount) {
    ReceivedSms sms;
    sms.senderNumber = record.number;
    sms.internationalSender = IsInternationalNumberType(record.numberType);
    sms.timeText = ScTimestampText(record);
    sms.messageText = std::move(text);
    sms.partCount = partCount;
    return sms;
}

// Appends a part's raw user data: its hex digits up to its stated length, no further than the
// field holds and no further than the first character that is not a hex digit.
void AppendRawUserData(const SmsPduRecord& part, std::string& accumulator) {
    const int32_t limit =
        std::min<int32_t>(std::max<int32_t>(part.rawUserDataLength, 0), SMS_RAW_USER_DATA_SIZE - 1);
    for (int32_t i = 0; i < limit && IsHexDigit(part.rawUserData[i]); ++i) {
        accumulator += part.rawUserData[i];
    }
}

// Adds one piece of an index list: a decimal index, or a range "first-last" of them.
void AddIndexPiece(const std::string& rawPiece, std::vector<std::string>& indexes) {
    const std::string piece = TrimWhiteSpace(rawPiece);
    const size_t dash = piece.find('-');
    if (dash == std::string::npos) {
        if (IsDecimal(piece) && indexes.size() < MAX_PENDING_INDEXES) indexes.push_back(piece);
        return;
    }
    const std::string firstText = TrimWhiteSpace(piece.substr(0, dash));
    const std::string lastText = TrimWhiteSpace(piece.substr(dash + 1));
    if (!IsDecimal(firstText) || !IsDecimal(lastText)) return;
    // Counted in 64 bits: a range that ends at the largest index must not step past it.
    const int64_t first = LeadingNumber(firstText);
    const int64_t last = LeadingNumber(lastText);
    for (int64_t index = first; index <= last && indexes.size() < MAX_PENDING_INDEXES; ++index) {
        indexes.push_back(std::to_string(index));
    }
}

}  // namespace

// ---- Storage selection ----

std::string CPhoneCardBase::CmdUseMeStorage() const {
    return "AT+CPMS=\"ME\"\r\n";
}
COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnUseMeStorageResponse(const AtReply& reply) {
    return CheckFinalResult(reply);
}
std::string CPhoneCardBase::CmdUseSimStorage() const {
    return "AT+CPMS=\"SM\"\r\n";
}
COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnUseSimStorageResponse(const AtReply& reply) {
    return CheckFinalResult(reply);
}

// ---- The listing ----

std::string CPhoneCardBase::CmdListMessages() const {
    return "AT+CMGL=4\r\n";
}

// The listing ends with OK, or with a module's "SMS DONE" / "SMS FULL" in its place. A failed
// listing leaves the list alone; the read sequence reports the failure.
COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnListMessagesResponse(const AtReply& reply) {
    if (reply.verdict.end != REPLY_END_OK && reply.verdict.end != REPLY_END_LISTING_DONE) {
        return NotAccepted(reply);
    }
    m_messages = GroupMessageParts(ParseMessageList(reply.text));
    m_lastError = TrimLineEnds(reply.text);
    return COM_CMD_OPERATE_SUCCESS;
}

bool CPhoneCardBase::HasPendingReads() const {
    return false;
}
std::string CPhoneCardBase::NextReadCommand() {
    return "AT\r\n";
}
bool CPhoneCardBase::OnReadMessageResponse(const AtReply& reply) {
    return HasText(reply);
}

ListHeader ParseListHeader(const std::string& line) {
    ListHeader header;
    if (line.compare(0, sizeof LIST_HEADER - 1, LIST_HEADER) != 0) return header;
    const size_t valueStart = sizeof LIST_HEADER - 1;
    const size_t comma = line.find(',', valueStart);
    if (comma == std::string::npos) return header;
    const int32_t index = LeadingNumber(line.substr(valueStart, comma - valueStart));
    header.index = index;
    if (index < 0) return header;
    const size_t second = line.find(',', comma + 1);
    if (second != std::string::npos) {
        header.status = LeadingNumber(line.substr(comma + 1, second - comma - 1));
    }
    return header;
}

std::vector<DecodedMessageRecord> ParseMessageList(const std::string& text) {
    std::vector<DecodedMessageRecord> records;
    const std::vector<std::string> lines = ReplyLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const ListHeader header = ParseListHeader(lines[i]);
        if (header.index < 0) continue;
        // A header whose PDU line never came whole lists nothing.
        if (i + 1 >= lines.size()) break;
        DecodedMessageRecord record;
        record.index = header.index;
        record.status = header.status;
        DecodeByStatus(lines[i + 1], header.status, record.message);
        records.push_back(std::move(record));
        ++i;  // past the PDU line
    }
    return records;
}

std::vector<ReceivedSms> GroupMessageParts(std::vector<DecodedMessageRecord> records) {
    // Storage order, with every concatenated message's parts together: single messages
    // (reference 0) first, then each reference's parts.
    std::stable_sort(records.begin(), records.end(),
                     [](const DecodedMessageRecord& a, const DecodedMessageRecord& b) {
                         if (a.message.reference != b.message.reference) {
                             return a.message.reference < b.message.reference;
                         }
                         if (a.index != b.index) return a.index < b.index;
                         return a.message.partSequence < b.message.partSequence;
                     });

    // Each message's parts in their own order, whatever order the storage kept them in. A
    // group holds at most the announced number of parts: a second message that reuses the
    // reference starts a group of its own.
    for (size_t i = 0; i < records.size();) {
        if (records[i].message.concatenated == 0) {
            ++i;
            continue;
        }
        const uint16_t reference = records[i].message.referenceCopy;
        const int32_t count = records[i].message.partCount;
        size_t end = i + 1;
        while (end < records.size() && records[end].message.concatenated != 0 &&
               records[end].message.referenceCopy == reference &&
               (count <= 0 || static_cast<int64_t>(end - i) < count)) {
            ++end;
        }
        std::stable_sort(records.begin() + static_cast<std::ptrdiff_t>(i),
                         records.begin() + static_cast<std::ptrdiff_t>(end),
                         [](const DecodedMessageRecord& a, const DecodedMessageRecord& b) {
                             return a.message.partSequence < b.message.partSequence;
                         });
        i = end;
    }

    // A concatenated message takes the number and time of its last part. A part starts a new
    // message when its sequence number does not go on from the previous part's, or when it
    // belongs to another reference.
    std::vector<ReceivedSms> messages;
    std::string accumulator;
    int32_t joinedParts = 0;
    const SmsPduRecord* lastPart = nullptr;
    for (const DecodedMessageRecord& record : records) {
        const SmsPduRecord& message = record.message;
        if (message.concatenated == 0) {
            messages.push_back(MessageOf(message, message.text, 1));
            continue;
        }
        if (lastPart != nullptr && (message.partSequence <= lastPart->partSequence ||
                                    message.referenceCopy != lastPart->referenceCopy)) {
            messages.push_back(MessageOf(*lastPart, JoinedText(accumulator), joinedParts));
            accumulator.clear();
            joinedParts = 0;
        }
        AppendRawUserData(message, accumulator);
        ++joinedParts;
        lastPart = &message;
    }
    if (lastPart != nullptr && !accumulator.empty()) {
        messages.push_back(MessageOf(*lastPart, JoinedText(accumulator), joinedParts));
    }
    return messages;
}

// ---- QV70_B: one read per index ----

// "+CMGD: (1,2,3),(0-4)" then OK: the indexes in use are the first list of the "+CMGD:" line
// (up to its ")", or to the end of the line when the list is not closed).
COM_CMD_OPERATE_RESULT_t CPhone_QV70_B::OnListMessagesResponse(const AtReply& reply) {
    if (reply.verdict.end != REPLY_END_OK) return CheckFinalResult(reply);
    m_collectedParts.clear();
    m_messages.clear();
    // The indexes come from the modem and go into commands: only numbers are taken.
    m_pendingIndexes.clear();
    std::string line;
    const size_t open =
        FindPrefixedLine(reply.text, INDEX_LIST_TAG, line) ? line.find('(') : std::string::npos;
    if (open != std::string::npos) {
        const size_t close = line.find(')', open);
        const size_t length = close == std::string::npos ? std::string::npos : close - open - 1;
        for (const std::string& piece : SplitByChar(line.substr(open + 1, length), ',')) {
            AddIndexPiece(piece, m_pendingIndexes);
        }
    }
    return COM_CMD_OPERATE_SUCCESS;
}

bool CPhone_QV70_B::HasPendingReads() const {
    return !m_pendingIndexes.empty();
}

std::string CPhone_QV70_B::NextReadCommand() {
    if (m_pendingIndexes.empty()) return std::string();
    std::string command = "AT+CMGR=" + m_pendingIndexes.front() + "\r\n";
    m_pendingIndexes.erase(m_pendingIndexes.begin());
    return command;
}

// "+CMGR: <stat>,,<length>" and the PDU line, then OK. The messages are joined again after
// every read, so a sequence that stops before the last index still shows what it read.
bool CPhone_QV70_B::OnReadMessageResponse(const AtReply& reply) {
    if (reply.verdict.end != REPLY_END_OK) return false;
    const std::vector<std::string> lines = ReplyLines(reply.text);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].compare(0, sizeof READ_HEADER - 1, READ_HEADER) != 0) continue;
        if (i + 1 < lines.size()) {
            DecodedMessageRecord record;
            // Read order is index order: it keeps single messages in storage order.
            record.index = static_cast<int32_t>(m_collectedParts.size()) + 1;
            const int32_t status = LeadingNumber(lines[i].substr(sizeof READ_HEADER - 1));
            record.status = (status == 2 || status == 3) ? status : 1;
            DecodeByStatus(lines[i + 1], record.status, record.message);
            m_collectedParts.push_back(std::move(record));
        }
        break;
    }
    m_messages = GroupMessageParts(m_collectedParts);
    return true;
}
