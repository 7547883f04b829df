#include "at/at_reply.h"

#include <cctype>

namespace {

// Final result codes that make up a whole line.
const char* const FINAL_RESULT_LINES[] = {
    "OK",        "ERROR",       "NO CARRIER",          "BUSY",
    "NO ANSWER", "NO DIALTONE", "COMMAND NOT SUPPORT", "TOO MANY PARAMETERS",
};
// Final result codes that carry a value after their prefix.
const char* const ERROR_RESULT_PREFIXES[] = {"+CME ERROR:", "+CMS ERROR:"};

// Unsolicited result codes, by the prefix their line starts with.
const char* const UNSOLICITED_PREFIXES[] = {
    // 3GPP TS 27.005: new messages, status reports, cell broadcasts.
    "+CMTI:", "+CMT:", "+CDSI:", "+CDS:", "+CBMI:", "+CBM:",
    // 3GPP TS 27.007: registration, calls, indicators, supplementary services, time zone.
    "+CREG:", "+CGREG:", "+CEREG:", "+CRING:", "+CLIP:", "+CCWA:", "+CUSD:", "+CIEV:", "+CSSI:",
    "+CSSU:", "+CGEV:", "+CTZV:", "+CTZE:", "+CPIN:",
    // Huawei modules (MG301, ME909s, MC323): signal, mode, boot, service and SIM state, data
    // flow, calls, CDMA messages and their send reports.
    "^RSSI:", "^HRSSILVL:", "^HDRRSSI:", "^CRSSI:", "^RSSILVL:", "^ANLEVEL:", "^MODE:", "^BOOT:",
    "^SRVST:", "^SIMST:", "^DSFLOWRPT:", "^CEND:", "^ORIG:", "^CONF:", "^CONN:", "^STIN:",
    "^SMMEMFULL:", "^NWTIME:", "^HCMT:", "^HCDS:", "^HCMGSS:", "^HCMGSF:",
    // Quectel, Wavecom and Siemens modules.
    "+QIND:", "+QUSIM:", "+WIND:", "^SMGO:", "^SBC:", "^SCKS:"};
// Unsolicited result codes that make up a whole line.
const char* const UNSOLICITED_LINES[] = {"RING",     "RDY",      "Call Ready", "SMS Ready",
                                         "SMS DONE", "SMS FULL", "^SYSSTART",  "+PBREADY"};

// Ends of a message listing besides a final result code.
const char* const LISTING_END_LINES[] = {"SMS DONE", "SMS FULL"};
// The CDMA module's send reports.
const char* const CDMA_SEND_REPORTS[] = {"^HCMGSS", "^HCMGSF"};

// The header of a CDMA message read; its body follows right behind its line.
const char READ_HEADER[] = "^HCMGR:";
constexpr size_t READ_HEADER_FORMAT_FIELD = 8;
const char BODY_CLOSING[] = {'\0', '\x1A'};

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The line without blanks at its end, which some modules leave behind a result code.
std::string WithoutTrailingBlanks(const std::string& line) {
    size_t end = line.size();
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
    return line.substr(0, end);
}

template <size_t N>
bool IsOneOf(const std::string& line, const char* const (&lines)[N]) {
    const std::string bare = WithoutTrailingBlanks(line);
    for (const char* candidate : lines) {
        if (bare == candidate) return true;
    }
    return false;
}

template <size_t N>
bool StartsWithOneOf(const std::string& line, const char* const (&prefixes)[N]) {
    for (const char* prefix : prefixes) {
        if (StartsWith(line, prefix)) return true;
    }
    return false;
}

// A format 6 read body is UCS-2: its closing is looked for unit by unit from the body's start.
bool IsUnicodeReadHeader(const std::string& line) {
    size_t field = 0;
    size_t start = std::char_traits<char>::length(READ_HEADER);
    for (size_t comma = line.find(',', start);
         comma != std::string::npos && field < READ_HEADER_FORMAT_FIELD;
         comma = line.find(',', start)) {
        start = comma + 1;
        ++field;
    }
    if (field != READ_HEADER_FORMAT_FIELD) return false;
    const size_t end = line.find(',', start);
    std::string format =
        line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!format.empty() && format.front() == ' ') format.erase(0, 1);
    return WithoutTrailingBlanks(format) == "6";
}

size_t BodyClosing(const std::string& text, size_t start, bool unicode) {
    if (!unicode) return text.find(std::string(BODY_CLOSING, sizeof BODY_CLOSING), start);
    for (size_t unit = start; unit + 1 < text.size(); unit += 2) {
        if (text[unit] == BODY_CLOSING[0] && text[unit + 1] == BODY_CLOSING[1]) return unit;
    }
    return std::string::npos;
}

// The unended rest of the text from `begin`.
ReplySegment PartialFrom(size_t begin, const std::string& text) {
    ReplySegment segment;
    segment.kind = SEGMENT_PARTIAL;
    segment.begin = begin;
    segment.contentEnd = segment.end = text.size();
    return segment;
}

std::string ContentOf(const std::string& text, const ReplySegment& segment) {
    return text.substr(segment.begin, segment.contentEnd - segment.begin);
}

bool EndsReply(const std::string& line, REPLY_AWAIT_t await) {
    switch (await) {
        case AWAIT_LISTING_END:
            return IsFinalResultLine(line) || IsOneOf(line, LISTING_END_LINES);
        case AWAIT_CDMA_SEND_REPORT:
            return IsErrorResultLine(line) || StartsWithOneOf(line, CDMA_SEND_REPORTS);
        case AWAIT_FINAL_RESULT:
        case AWAIT_SEND_PROMPT:
        default:
            return IsFinalResultLine(line);
    }
}

bool IsAwaitedLine(const std::string& line, const ReplyExpectation& expectation) {
    if (!expectation.ownPrefix.empty() && StartsWith(line, expectation.ownPrefix.c_str())) {
        return true;
    }
    if (expectation.await == AWAIT_LISTING_END) return IsOneOf(line, LISTING_END_LINES);
    if (expectation.await == AWAIT_CDMA_SEND_REPORT)
        return StartsWithOneOf(line, CDMA_SEND_REPORTS);
    return false;
}

}  // namespace

std::vector<ReplySegment> SegmentReply(const std::string& text) {
    std::vector<ReplySegment> segments;
    size_t pos = 0;
    bool bodyNext = false;
    bool unicodeBody = false;
    while (pos < text.size()) {
        ReplySegment segment;
        segment.begin = pos;
        if (bodyNext) {
            bodyNext = false;
            const size_t closing = BodyClosing(text, pos, unicodeBody);
            if (closing == std::string::npos) {
                segments.push_back(PartialFrom(pos, text));
                break;
            }
            segment.kind = SEGMENT_BODY;
            segment.contentEnd = closing;
            segment.end = closing + sizeof BODY_CLOSING;
            segments.push_back(segment);
            pos = segment.end;
            continue;
        }
        const size_t lineEnd = text.find_first_of("\r\n", pos);
        // A CR at the very end may still get its LF: the line has not ended yet.
        if (lineEnd == std::string::npos || (text[lineEnd] == '\r' && lineEnd + 1 == text.size())) {
            segments.push_back(PartialFrom(pos, text));
            break;
        }
        segment.kind = SEGMENT_LINE;
        segment.contentEnd = lineEnd;
        segment.end = lineEnd + 1;
        if (text[lineEnd] == '\r' && text[lineEnd + 1] == '\n') ++segment.end;
        segments.push_back(segment);
        pos = segment.end;
        const std::string line = ContentOf(text, segment);
        if (StartsWith(line, READ_HEADER)) {
            bodyNext = true;
            unicodeBody = IsUnicodeReadHeader(line);
        }
    }
    return segments;
}

std::string OwnReplyPrefix(const std::string& command) {
    if (command.size() < 4 || std::toupper(static_cast<unsigned char>(command[0])) != 'A' ||
        std::toupper(static_cast<unsigned char>(command[1])) != 'T' ||
        (command[2] != '+' && command[2] != '^')) {
        return std::string();
    }
    std::string prefix(1, command[2]);
    for (size_t i = 3; i < command.size() && std::isalnum(static_cast<unsigned char>(command[i]));
         ++i) {
        prefix += static_cast<char>(std::toupper(static_cast<unsigned char>(command[i])));
    }
    if (prefix.size() < 2) return std::string();
    return prefix + ":";
}

ReplyExpectation ExpectReplyTo(const std::string& command, REPLY_AWAIT_t await, int32_t replies) {
    ReplyExpectation expectation;
    expectation.await = await;
    expectation.replies = replies;
    expectation.ownPrefix = OwnReplyPrefix(command);
    return expectation;
}

bool IsFinalResultLine(const std::string& line) {
    return IsOneOf(line, FINAL_RESULT_LINES) || StartsWithOneOf(line, ERROR_RESULT_PREFIXES);
}

bool IsErrorResultLine(const std::string& line) {
    return IsFinalResultLine(line) && WithoutTrailingBlanks(line) != "OK";
}

bool IsUnsolicitedLine(const std::string& line, const ReplyExpectation& expectation) {
    if (!StartsWithOneOf(line, UNSOLICITED_PREFIXES) && !IsOneOf(line, UNSOLICITED_LINES)) {
        return false;
    }
    return !IsAwaitedLine(line, expectation);
}

bool IsReplyComplete(const std::string& text, const ReplyExpectation& expectation) {
    int32_t ends = 0;
    bool lastEnds = false;
    for (const ReplySegment& segment : SegmentReply(text)) {
        const std::string content = ContentOf(text, segment);
        if (segment.kind == SEGMENT_PARTIAL) {
            if (expectation.await != AWAIT_SEND_PROMPT || content.empty() || content[0] != '>') {
                return false;
            }
            ++ends;
            lastEnds = true;
        } else if (segment.kind == SEGMENT_BODY) {
            lastEnds = false;
        } else if (!content.empty() && !IsUnsolicitedLine(content, expectation)) {
            lastEnds = EndsReply(content, expectation.await);
            if (lastEnds) ++ends;
        }
    }
    return lastEnds && ends >= expectation.replies;
}

bool HoldsReplyEnd(const std::string& text, const ReplyExpectation& expectation) {
    for (const ReplySegment& segment : SegmentReply(text)) {
        if (segment.kind != SEGMENT_LINE) continue;
        const std::string content = ContentOf(text, segment);
        if (!IsUnsolicitedLine(content, expectation) && EndsReply(content, expectation.await)) {
            return true;
        }
    }
    return false;
}

std::string WithoutUnsolicited(const std::string& text, const ReplyExpectation& expectation) {
    std::string kept;
    kept.reserve(text.size());
    // An empty line is held back until it is known not to frame an unsolicited line.
    const ReplySegment* heldEmptyLine = nullptr;
    const std::vector<ReplySegment> segments = SegmentReply(text);
    for (const ReplySegment& segment : segments) {
        if (segment.kind == SEGMENT_LINE) {
            const std::string content = ContentOf(text, segment);
            if (content.empty()) {
                if (heldEmptyLine != nullptr) {
                    kept.append(text, heldEmptyLine->begin,
                                heldEmptyLine->end - heldEmptyLine->begin);
                }
                heldEmptyLine = &segment;
                continue;
            }
            if (IsUnsolicitedLine(content, expectation)) {
                heldEmptyLine = nullptr;
                continue;
            }
        }
        if (heldEmptyLine != nullptr) {
            kept.append(text, heldEmptyLine->begin, heldEmptyLine->end - heldEmptyLine->begin);
            heldEmptyLine = nullptr;
        }
        kept.append(text, segment.begin, segment.end - segment.begin);
    }
    if (heldEmptyLine != nullptr) {
        kept.append(text, heldEmptyLine->begin, heldEmptyLine->end - heldEmptyLine->begin);
    }
    return kept;
}
