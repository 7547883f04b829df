// The grammar of AT reply text, shared by the device check and the drivers: where lines end,
// which lines are final result codes, which are unsolicited result codes a modem sends on its
// own, and when the text received after a command holds the whole reply.
//
// A reply is byte text made of lines ended by CR LF (a lone CR or LF also ends a line). Two
// things are not lines:
//   - the "> " prompt that asks for a message payload: a line start that is never ended;
//   - the body of a CDMA message read ("^HCMGR:" header line): raw bytes up to the closing
//     0x00 0x1A, UCS-2 units (format 6) or single bytes, which may hold any line end or "OK".
// A final result code counts only as a whole line that ends the text received so far, leaving
// aside unsolicited lines after it; so a partial line, a PDU line or a message body never
// ends a reply.
//
// Unsolicited result codes are recognised only at the start of a line, from a table of the
// prefixes of 3GPP TS 27.005/27.007 and of the module families this program drives. A line
// with the command's own reply prefix ("+CREG:" after "AT+CREG?") is the command's answer,
// never noise, and so is a line the exchange itself waits for (the CDMA send report, the end
// of a message listing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What, besides the text's structure, ends the reply of one exchange.
enum REPLY_AWAIT_t {
    // A final result code: "OK", "ERROR", "+CME ERROR: <n>", "+CMS ERROR: <n>", ...
    AWAIT_FINAL_RESULT = 0,
    // The "> " prompt at the start of the last line, or a final result code (a refusal).
    AWAIT_SEND_PROMPT = 1,
    // A final result code, or "SMS DONE" / "SMS FULL", which some modules send to end a
    // message listing.
    AWAIT_LISTING_END = 2,
    // The CDMA module's send report "^HCMGSS:" / "^HCMGSF:", which may follow the OK, or an
    // error result code.
    AWAIT_CDMA_SEND_REPORT = 3,
};

// What one exchange waits for.
struct ReplyExpectation {
    REPLY_AWAIT_t await = AWAIT_FINAL_RESULT;
    // How many replies the text must hold: more than one when commands were written before
    // without reading their replies, which then arrive in front of this one.
    int32_t replies = 1;
    // The command's own reply prefix with its colon ("+CSQ:"); such lines are never taken for
    // unsolicited ones. Empty: none.
    std::string ownPrefix;
};

enum REPLY_SEGMENT_t {
    SEGMENT_LINE = 0,     // a whole line, its line end included
    SEGMENT_BODY = 1,     // a raw message body with its closing 0x00 0x1A
    SEGMENT_PARTIAL = 2,  // the unended rest: a line or a body still arriving
};

// One piece of a reply: text[begin, end) with its line end or closing, and the content
// without them, text[begin, contentEnd).
struct ReplySegment {
    REPLY_SEGMENT_t kind = SEGMENT_LINE;
    size_t begin = 0;
    size_t contentEnd = 0;
    size_t end = 0;
};

// The reply cut into lines, bodies and the unended rest, in order; together they cover the
// text exactly.
std::vector<ReplySegment> SegmentReply(const std::string& text);

// The expectation for a command with the given await: its own reply prefix taken from it.
ReplyExpectation ExpectReplyTo(const std::string& command, REPLY_AWAIT_t await = AWAIT_FINAL_RESULT,
                               int32_t replies = 1);

// "AT+CSQ\r" → "+CSQ:", "at^hcmgr=1\r\n" → "^HCMGR:"; empty for a command without one.
std::string OwnReplyPrefix(const std::string& command);

// True when the reply text holds `marker` anywhere: every test on a reply's words is a plain,
// case-sensitive substring search.
inline bool ReplyHolds(const std::string& reply, const char* marker) {
    return reply.find(marker) != std::string::npos;
}

// One line's content (no line end).
bool IsFinalResultLine(const std::string& line);
bool IsErrorResultLine(const std::string& line);
bool IsUnsolicitedLine(const std::string& line, const ReplyExpectation& expectation);

// True when the text holds the expected number of replies and one of them ends it: the last
// line that is not unsolicited is one that ends a reply of this await (or, awaiting a prompt,
// the unended last line starts with ">"), and nothing unended follows it.
bool IsReplyComplete(const std::string& text, const ReplyExpectation& expectation);

// True when a whole line of the text, unsolicited lines aside, ends a reply of this await.
bool HoldsReplyEnd(const std::string& text, const ReplyExpectation& expectation);

// The text without its unsolicited lines: each goes with the empty line in front of it (a
// modem frames them as CR LF, line, CR LF), so the rest reads as if they had never come.
// Everything else stays byte for byte.
std::string WithoutUnsolicited(const std::string& text, const ReplyExpectation& expectation);
