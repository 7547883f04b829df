#include "at/at_reply.h"

#include <cctype>

#include "at/reply_values.h"

namespace {

struct ResultCodeEntry {
    const char* text;
    RESULT_CODE_t code;
};

// Final result codes that make up a whole line.
const ResultCodeEntry FINAL_RESULT_LINES[] = {
    {"OK", RESULT_OK},
    {"ERROR", RESULT_ERROR},
    {"NO CARRIER", RESULT_NO_CARRIER},
    {"BUSY", RESULT_BUSY},
    {"NO ANSWER", RESULT_NO_ANSWER},
    {"NO DIALTONE", RESULT_NO_DIALTONE},
    {"COMMAND NOT SUPPORT", RESULT_COMMAND_NOT_SUPPORT},
    {"TOO MANY PARAMETERS", RESULT_TOO_MANY_PARAMETERS},
};
// Final result codes that carry a value after their prefix.
const ResultCodeEntry ERROR_RESULT_PREFIXES[] = {
    {"+CME ERROR:", RESULT_CME_ERROR},
    {"+CMS ERROR:", RESULT_CMS_ERROR},
};

// The lines an unsolicited result code takes.
enum URC_SHAPE_t {
    URC_ONE_LINE = 0,
    // Its header line, then a PDU line in PDU mode or the message text in text mode.
    URC_WITH_SECOND_LINE = 1,
    // A PDU line follows in PDU mode only, where the header's value is the PDU's length alone;
    // in text mode the report is one line of fields.
    URC_WITH_PDU_LINE_IN_PDU_MODE = 2,
    // In PDU mode a PDU line follows ("[<reserved>],<length>"); in text mode the header's
    // fields are followed by the message body up to its closing, as after "^HCMGR:".
    URC_WITH_PDU_LINE_OR_BODY = 3,
};

struct UnsolicitedCode {
    const char* prefix;
    URC_SHAPE_t shape;
};

// Unsolicited result codes, by the prefix their line starts with.
const UnsolicitedCode UNSOLICITED_CODES[] = {
    // 3GPP TS 27.005: new messages, status reports and cell broadcasts, stored or shown.
    {"+CMTI:", URC_ONE_LINE},
    {"+CMT:", URC_WITH_SECOND_LINE},
    {"+CDSI:", URC_ONE_LINE},
    {"+CDS:", URC_WITH_PDU_LINE_IN_PDU_MODE},
    {"+CBMI:", URC_ONE_LINE},
    {"+CBM:", URC_WITH_SECOND_LINE},
    // 3GPP TS 27.007: registration, calls, indicators, supplementary services, time zone,
    // packet domain events, the SIM state, the phone's functionality and call meter.
    {"+CREG:", URC_ONE_LINE},
    {"+CGREG:", URC_ONE_LINE},
    {"+CEREG:", URC_ONE_LINE},
    {"+C5GREG:", URC_ONE_LINE},
    {"+CRING:", URC_ONE_LINE},
    {"+CLIP:", URC_ONE_LINE},
    {"+CCWA:", URC_ONE_LINE},
    {"+CUSD:", URC_ONE_LINE},
    {"+CIEV:", URC_ONE_LINE},
    {"+CSSI:", URC_ONE_LINE},
    {"+CSSU:", URC_ONE_LINE},
    {"+CGEV:", URC_ONE_LINE},
    {"+CTZV:", URC_ONE_LINE},
    {"+CTZE:", URC_ONE_LINE},
    {"+CTZEU:", URC_ONE_LINE},
    {"+CPIN:", URC_ONE_LINE},
    {"+CFUN:", URC_ONE_LINE},
    {"+CCCM:", URC_ONE_LINE},
    {"+CALA:", URC_ONE_LINE},
    // Huawei modules (MG301, ME909s, MC323): signal (GSM, WCDMA, LTE and CDMA), system mode,
    // boot, service and SIM state, data flow and connection state, calls, time, band,
    // temperature, SIM toolkit, full message storage, CDMA messages and their send reports.
    {"^RSSI:", URC_ONE_LINE},
    {"^HCSQ:", URC_ONE_LINE},
    {"^CERSSI:", URC_ONE_LINE},
    {"^HRSSILVL:", URC_ONE_LINE},
    {"^HDRRSSI:", URC_ONE_LINE},
    {"^CRSSI:", URC_ONE_LINE},
    {"^RSSILVL:", URC_ONE_LINE},
    {"^ANLEVEL:", URC_ONE_LINE},
    {"^CSNR:", URC_ONE_LINE},
    {"^MODE:", URC_ONE_LINE},
    {"^BOOT:", URC_ONE_LINE},
    {"^SRVST:", URC_ONE_LINE},
    {"^SIMST:", URC_ONE_LINE},
    {"^DSFLOWRPT:", URC_ONE_LINE},
    {"^NDISSTAT:", URC_ONE_LINE},
    {"^NDISEND:", URC_ONE_LINE},
    {"^DCONN:", URC_ONE_LINE},
    {"^DEND:", URC_ONE_LINE},
    {"^DSDORMANT:", URC_ONE_LINE},
    {"^CEND:", URC_ONE_LINE},
    {"^ORIG:", URC_ONE_LINE},
    {"^CONF:", URC_ONE_LINE},
    {"^CONN:", URC_ONE_LINE},
    {"^TIME:", URC_ONE_LINE},
    {"^NWTIME:", URC_ONE_LINE},
    {"^ACTIVEBAND:", URC_ONE_LINE},
    {"^ECLSTAT:", URC_ONE_LINE},
    {"^THERM:", URC_ONE_LINE},
    {"^RFSWITCH:", URC_ONE_LINE},
    {"^STIN:", URC_ONE_LINE},
    {"^SMMEMFULL:", URC_ONE_LINE},
    {"^HCMT:", URC_WITH_PDU_LINE_OR_BODY},
    {"^HCDS:", URC_WITH_PDU_LINE_OR_BODY},
    {"^HCMGSS:", URC_ONE_LINE},
    {"^HCMGSF:", URC_ONE_LINE},
    // Quectel modules: indications, SIM state, network time, temperature, internet services.
    {"+QIND:", URC_ONE_LINE},
    {"+QUSIM:", URC_ONE_LINE},
    {"+QNITZ:", URC_ONE_LINE},
    {"+QTEMP:", URC_ONE_LINE},
    {"+QIURC:", URC_ONE_LINE},
    {"+QIRDI:", URC_ONE_LINE},
    // Wavecom modules: indications, voice mail, battery, SIM toolkit.
    {"+WIND:", URC_ONE_LINE},
    {"+WVMI:", URC_ONE_LINE},
    {"+WBCI:", URC_ONE_LINE},
    {"+STIN:", URC_ONE_LINE},
    // Siemens modules: message overflow, battery, SIM tray, calls, temperature, internet
    // services.
    {"^SMGO:", URC_ONE_LINE},
    {"^SBC:", URC_ONE_LINE},
    {"^SCKS:", URC_ONE_LINE},
    {"^SLCC:", URC_ONE_LINE},
    {"^SCTM_A:", URC_ONE_LINE},
    {"^SCTM_B:", URC_ONE_LINE},
    {"^SIS:", URC_ONE_LINE},
    {"^SISR:", URC_ONE_LINE},
    {"^SISW:", URC_ONE_LINE},
};
// Unsolicited result codes that make up a whole line: a call, the start-up and power
// reports of Quectel, Siemens and other modules, the phone book and message stores ready.
const char* const UNSOLICITED_LINES[] = {
    "RING",
    "RDY",
    "Call Ready",
    "SMS Ready",
    "SMS DONE",
    "SMS FULL",
    "^SYSSTART",
    "^SHUTDOWN",
    "+PBREADY",
    "PB DONE",
    "NORMAL POWER DOWN",
    "UNDER-VOLTAGE POWER DOWN",
    "UNDER-VOLTAGE WARNNING",
    "OVER-VOLTAGE POWER DOWN",
    "OVER-VOLTAGE WARNNING",
};

// Ends of a message listing besides a final result code.
const char* const LISTING_END_LINES[] = {"SMS DONE", "SMS FULL"};
// The CDMA module's send reports.
constexpr char REPORT_SENT[] = "^HCMGSS";
constexpr char REPORT_FAILED[] = "^HCMGSF";
// A message stored by the module, with which some answer the switch of the message mode.
constexpr char STORED_INDEX[] = "+CMGW:";

// Headers that a raw CDMA message body follows: a read always, a report in text mode. Their
// fields after the colon: number, year, month, day, hour, minute, second, language, format.
constexpr char READ_HEADER[] = "^HCMGR:";
const char* const REPORT_HEADERS[] = {"^HCMT:", "^HCDS:"};
constexpr size_t BODY_HEADER_FORMAT_FIELD = 8;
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

// The field after the line's first colon, split at commas.
std::vector<std::string> FieldsAfterColon(const std::string& line) {
    std::vector<std::string> fields;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return fields;
    size_t start = colon + 1;
    while (true) {
        const size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return fields;
}

std::string TrimmedBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return WithoutTrailingBlanks(text.substr(first));
}

bool IsDecimal(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// A message body follows this line; `unicode` tells whether it is UCS-2 (format 6), whose
// closing is looked for unit by unit.
bool BodyFollows(const std::string& line, bool& unicode) {
    bool header = StartsWith(line, READ_HEADER);
    for (const char* report : REPORT_HEADERS) header = header || StartsWith(line, report);
    if (!header) return false;
    const std::vector<std::string> fields = FieldsAfterColon(line);
    if (fields.size() <= BODY_HEADER_FORMAT_FIELD) {
        // A report in PDU mode ("[<reserved>],<length>") has a PDU line, not a body; a read
        // header cut short still has its body behind it.
        if (!StartsWith(line, READ_HEADER)) return false;
        unicode = false;
        return true;
    }
    unicode = TrimmedBlanks(fields[BODY_HEADER_FORMAT_FIELD]) == "6";
    return true;
}

size_t BodyClosing(const std::string& text, size_t start, bool unicode) {
    if (!unicode) return text.find(std::string(BODY_CLOSING, sizeof BODY_CLOSING), start);
    for (size_t unit = start; unit + 1 < text.size(); unit += 2) {
        if (text[unit] == BODY_CLOSING[0] && text[unit + 1] == BODY_CLOSING[1]) return unit;
    }
    return std::string::npos;
}

// The line that starts at `pos`: false when it has no line end yet. CR LF, a lone CR and a
// lone LF each end a line; a CR at the very end of the text ends it too (the reply then
// waits for quiet before it counts, see REPLY_QUIET_MS).
bool LineAt(const std::string& text, size_t pos, size_t& contentEnd, size_t& end) {
    const size_t lineEnd = text.find_first_of("\r\n", pos);
    if (lineEnd == std::string::npos) return false;
    contentEnd = lineEnd;
    end = lineEnd + 1;
    if (text[lineEnd] == '\r' && end < text.size() && text[end] == '\n') ++end;
    return true;
}

// Where the last final result code of the text begins, for a body from `start` that lacks
// its closing; npos when the text holds none, or ends with a line still arriving.
size_t FinalLineEndingText(const std::string& text, size_t start) {
    size_t lastFinal = std::string::npos;
    for (size_t pos = start; pos < text.size();) {
        size_t contentEnd = 0;
        size_t end = 0;
        if (!LineAt(text, pos, contentEnd, end)) return std::string::npos;  // still arriving
        if (IsFinalResultLine(text.substr(pos, contentEnd - pos))) lastFinal = pos;
        pos = end;
    }
    return lastFinal;
}

// True when the text ends with a CR that the LF of a CR LF may still follow: the line end in
// front of its last line was a LF (or there is none). A modem whose lines end with a lone CR
// shows it there, and its last CR ends the line at once.
bool AwaitsItsLineFeed(const std::string& text, const std::vector<ReplySegment>& segments) {
    if (text.empty() || text.back() != '\r' || segments.empty()) return false;
    const size_t lastLine = segments.back().begin;
    return lastLine == 0 || text[lastLine - 1] != '\r';
}

// The unended rest of the text from `begin`.
ReplySegment PartialFrom(size_t begin, const std::string& text) {
    ReplySegment segment;
    segment.kind = SEGMENT_PARTIAL;
    segment.begin = begin;
    segment.contentEnd = segment.end = text.size();
    return segment;
}

// The body from `pos`: closed, closed by the final result code that follows it, or still
// arriving.
ReplySegment BodyFrom(size_t pos, const std::string& text, bool unicode) {
    ReplySegment segment;
    segment.begin = pos;
    const size_t closing = BodyClosing(text, pos, unicode);
    if (closing != std::string::npos) {
        segment.kind = SEGMENT_BODY;
        segment.contentEnd = closing;
        segment.end = closing + sizeof BODY_CLOSING;
        return segment;
    }
    const size_t finalLine = FinalLineEndingText(text, pos);
    if (finalLine == std::string::npos) return PartialFrom(pos, text);
    size_t contentEnd = finalLine;
    while (contentEnd > pos && (text[contentEnd - 1] == '\r' || text[contentEnd - 1] == '\n')) {
        --contentEnd;
    }
    segment.kind = SEGMENT_UNCLOSED_BODY;
    segment.contentEnd = contentEnd;
    segment.end = finalLine;
    return segment;
}

std::string ContentOf(const std::string& text, const ReplySegment& segment) {
    return text.substr(segment.begin, segment.contentEnd - segment.begin);
}

bool IsAwaitedLine(const std::string& line, const ReplyExpectation& expectation) {
    if (!expectation.ownPrefix.empty() && StartsWith(line, expectation.ownPrefix.c_str())) {
        return true;
    }
    switch (expectation.await) {
        case AWAIT_LISTING_END:
            return IsOneOf(line, LISTING_END_LINES);
        case AWAIT_CDMA_SEND_REPORT:
            return StartsWith(line, REPORT_SENT) || StartsWith(line, REPORT_FAILED);
        case AWAIT_STORED_INDEX:
            return StartsWith(line, STORED_INDEX);
        case AWAIT_FINAL_RESULT:
        case AWAIT_SEND_PROMPT:
        default:
            return false;
    }
}

// The unsolicited code that the line starts, with its shape; false for none.
bool UnsolicitedShapeOf(const std::string& line, const ReplyExpectation& expectation,
                        URC_SHAPE_t& shape) {
    if (IsAwaitedLine(line, expectation)) return false;
    if (IsOneOf(line, UNSOLICITED_LINES)) {
        shape = URC_ONE_LINE;
        return true;
    }
    for (const UnsolicitedCode& code : UNSOLICITED_CODES) {
        if (!StartsWith(line, code.prefix)) continue;
        shape = code.shape;
        if (shape == URC_WITH_PDU_LINE_IN_PDU_MODE) {
            const std::vector<std::string> fields = FieldsAfterColon(line);
            shape = fields.size() == 1 && IsDecimal(TrimmedBlanks(fields[0])) ? URC_WITH_SECOND_LINE
                                                                              : URC_ONE_LINE;
        }
        return true;
    }
    return false;
}

// The segments an unsolicited code covers from segment `i` (none: count 0). `whole` is false
// while a line or the body it takes has not arrived whole.
struct UnsolicitedSpan {
    size_t count = 0;
    bool whole = true;
};

UnsolicitedSpan SpanAt(const std::vector<ReplySegment>& segments, size_t i, const std::string& text,
                       const ReplyExpectation& expectation) {
    UnsolicitedSpan span;
    if (segments[i].kind != SEGMENT_LINE) return span;
    URC_SHAPE_t shape = URC_ONE_LINE;
    if (!UnsolicitedShapeOf(ContentOf(text, segments[i]), expectation, shape)) return span;
    span.count = 1;
    if (shape == URC_ONE_LINE) return span;
    if (i + 1 >= segments.size()) {
        span.whole = false;  // its second line or its body is still to come
        return span;
    }
    const ReplySegment& next = segments[i + 1];
    span.count = 2;
    span.whole = next.kind != SEGMENT_PARTIAL;
    const bool body = next.kind == SEGMENT_BODY || next.kind == SEGMENT_UNCLOSED_BODY;
    // A body's own line end, behind its closing, goes with it.
    if (body && next.kind == SEGMENT_BODY && i + 2 < segments.size() &&
        segments[i + 2].kind == SEGMENT_LINE &&
        segments[i + 2].contentEnd == segments[i + 2].begin) {
        span.count = 3;
    }
    return span;
}

// The end that the line gives a reply of this await, if any.
ReplyVerdict EndOfLine(const std::string& line, const ReplyExpectation& expectation) {
    ReplyVerdict verdict;
    const std::string bare = WithoutTrailingBlanks(line);
    RESULT_CODE_t result = RESULT_NONE;
    for (const ResultCodeEntry& entry : FINAL_RESULT_LINES) {
        if (bare == entry.text) result = entry.code;
    }
    for (const ResultCodeEntry& entry : ERROR_RESULT_PREFIXES) {
        if (StartsWith(line, entry.text)) result = entry.code;
    }
    const REPLY_AWAIT_t await = expectation.await;
    if (result != RESULT_NONE && !(await == AWAIT_CDMA_SEND_REPORT && result == RESULT_OK)) {
        verdict.end = result == RESULT_OK ? REPLY_END_OK : REPLY_END_ERROR;
        verdict.result = result;
        if (result == RESULT_CME_ERROR || result == RESULT_CMS_ERROR) {
            verdict.number = NumberAfterColon(line);
        }
    } else if (await == AWAIT_LISTING_END && IsOneOf(line, LISTING_END_LINES)) {
        verdict.end = REPLY_END_LISTING_DONE;
    } else if (await == AWAIT_CDMA_SEND_REPORT && StartsWith(line, REPORT_SENT)) {
        verdict.end = REPLY_END_REPORT_SENT;
        verdict.number = NumberAfterColon(line);
    } else if (await == AWAIT_CDMA_SEND_REPORT && StartsWith(line, REPORT_FAILED)) {
        verdict.end = REPLY_END_REPORT_FAILED;
        verdict.number = NumberAfterColon(line);
    } else if (await == AWAIT_STORED_INDEX && StartsWith(line, STORED_INDEX)) {
        verdict.end = REPLY_END_STORED_INDEX;
        verdict.number = NumberAfterColon(line);
    }
    if (verdict.end != REPLY_END_NONE) verdict.line = line;
    return verdict;
}

}  // namespace

std::vector<ReplySegment> SegmentReply(const std::string& text) {
    std::vector<ReplySegment> segments;
    size_t pos = 0;
    bool bodyNext = false;
    bool unicodeBody = false;
    while (pos < text.size()) {
        if (bodyNext) {
            bodyNext = false;
            const ReplySegment body = BodyFrom(pos, text, unicodeBody);
            segments.push_back(body);
            pos = body.end;
            continue;
        }
        ReplySegment segment;
        segment.begin = pos;
        if (!LineAt(text, pos, segment.contentEnd, segment.end)) {
            segments.push_back(PartialFrom(pos, text));
            break;
        }
        segment.kind = SEGMENT_LINE;
        segments.push_back(segment);
        pos = segment.end;
        bodyNext = BodyFollows(ContentOf(text, segment), unicodeBody);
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
    return EndOfLine(line, ReplyExpectation()).end != REPLY_END_NONE;
}

bool IsErrorResultLine(const std::string& line) {
    return EndOfLine(line, ReplyExpectation()).end == REPLY_END_ERROR;
}

bool IsUnsolicitedLine(const std::string& line, const ReplyExpectation& expectation) {
    URC_SHAPE_t shape = URC_ONE_LINE;
    return UnsolicitedShapeOf(line, expectation, shape);
}

ReplyVerdict JudgeReply(const std::string& text, const ReplyExpectation& expectation) {
    const std::vector<ReplySegment> segments = SegmentReply(text);
    int32_t ends = 0;
    bool unclosedBody = false;
    ReplyVerdict last;
    // Once the expected replies have ended, what follows is none of theirs: nothing of a reply
    // comes after its final result code.
    const auto ended = [&] { return last.end != REPLY_END_NONE && ends >= expectation.replies; };
    for (size_t i = 0; i < segments.size();) {
        const ReplySegment& segment = segments[i];
        if (segment.kind == SEGMENT_BODY || segment.kind == SEGMENT_UNCLOSED_BODY) {
            if (!ended()) {
                unclosedBody = unclosedBody || segment.kind == SEGMENT_UNCLOSED_BODY;
                last = ReplyVerdict();
            }
            ++i;
            continue;
        }
        const std::string content = ContentOf(text, segment);
        // The prompt asks for the payload: whatever follows it on its line is not the modem's.
        if (expectation.await == AWAIT_SEND_PROMPT && !content.empty() && content[0] == '>') {
            last = ReplyVerdict();
            last.end = REPLY_END_PROMPT;
            last.line = content;
            ++ends;
            break;
        }
        if (segment.kind == SEGMENT_PARTIAL) {
            // A line or a body still arriving; after the end, the rest of an unsolicited line
            // that would otherwise come in front of the next reply.
            return ReplyVerdict();
        }
        const UnsolicitedSpan span = SpanAt(segments, i, text, expectation);
        if (span.count > 0) {
            if (!span.whole) return ReplyVerdict();  // its PDU line or body is still to come
            for (size_t k = i; k < i + span.count && !ended(); ++k) {
                unclosedBody = unclosedBody || segments[k].kind == SEGMENT_UNCLOSED_BODY;
            }
            i += span.count;
            continue;
        }
        if (!content.empty()) {
            const ReplyVerdict end = EndOfLine(content, expectation);
            if (end.end != REPLY_END_NONE) {
                ++ends;
                last = end;
            } else if (!ended()) {
                last = end;
            }
        }
        ++i;
    }
    if (!ended()) return ReplyVerdict();
    last.awaitsQuiet = unclosedBody || AwaitsItsLineFeed(text, segments);
    return last;
}

REPLY_STATE_t StateOf(const ReplyVerdict& verdict) {
    if (verdict.end == REPLY_END_NONE) return REPLY_INCOMPLETE;
    return verdict.awaitsQuiet ? REPLY_COMPLETE_WHEN_QUIET : REPLY_COMPLETE;
}

bool IsReplyComplete(const std::string& text, const ReplyExpectation& expectation) {
    return JudgeReply(text, expectation).end != REPLY_END_NONE;
}

std::string WithoutUnsolicited(const std::string& text, const ReplyExpectation& expectation,
                               std::string* removed) {
    std::string kept;
    kept.reserve(text.size());
    // An empty line is held back until it is known not to frame an unsolicited code.
    const ReplySegment* heldEmptyLine = nullptr;
    const std::vector<ReplySegment> segments = SegmentReply(text);
    for (size_t i = 0; i < segments.size();) {
        const ReplySegment& segment = segments[i];
        if (segment.kind == SEGMENT_LINE) {
            if (segment.contentEnd == segment.begin) {
                if (heldEmptyLine != nullptr) {
                    kept.append(text, heldEmptyLine->begin,
                                heldEmptyLine->end - heldEmptyLine->begin);
                }
                heldEmptyLine = &segment;
                ++i;
                continue;
            }
            const UnsolicitedSpan span = SpanAt(segments, i, text, expectation);
            if (span.count > 0) {
                heldEmptyLine = nullptr;
                if (removed != nullptr) {
                    const ReplySegment& last = segments[i + span.count - 1];
                    removed->append(text, segment.begin, last.end - segment.begin);
                }
                i += span.count;
                continue;
            }
        }
        if (heldEmptyLine != nullptr) {
            kept.append(text, heldEmptyLine->begin, heldEmptyLine->end - heldEmptyLine->begin);
            heldEmptyLine = nullptr;
        }
        kept.append(text, segment.begin, segment.end - segment.begin);
        ++i;
    }
    if (heldEmptyLine != nullptr) {
        kept.append(text, heldEmptyLine->begin, heldEmptyLine->end - heldEmptyLine->begin);
    }
    return kept;
}

std::string WithoutUnendedRest(const std::string& text) {
    const std::vector<ReplySegment> segments = SegmentReply(text);
    if (segments.empty() || segments.back().kind != SEGMENT_PARTIAL) return text;
    return text.substr(0, segments.back().begin);
}

AtReply JudgedReply(const std::string& received, const ReplyExpectation& expectation) {
    AtReply reply;
    reply.text = WithoutUnsolicited(received, expectation, &reply.unsolicited);
    reply.verdict = JudgeReply(received, expectation);
    return reply;
}
