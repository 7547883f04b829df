// The grammar of AT reply text, shared by the device check and the drivers: where lines end,
// which lines are final result codes, which are unsolicited result codes a modem sends on its
// own, and what ended the reply of one exchange (its verdict).
//
// A reply is byte text made of lines. CR LF, a lone CR and a lone LF each end a line, so a
// modem that ends its lines with CR alone (S4 cleared) reads as one that sends CR LF. Two
// things are not lines:
//   - the "> " prompt that asks for a message payload: a line start that is never ended;
//   - the raw body of a CDMA message (after a "^HCMGR:" header, or the text-mode header of a
//     "^HCMT:" / "^HCDS:" report): bytes up to the closing 0x00 0x1A, UCS-2 units (format 6)
//     or single bytes, which may hold any line end or "OK". A body that lacks its closing ends
//     where the final result code that ends the text begins.
// A final result code counts only as a whole line, and the reply is complete only once nothing
// unended follows it; so a partial line, a PDU line or a message body never ends a reply.
//
// Unsolicited result codes are recognised only at the start of a line, from a table of the
// codes of 3GPP TS 27.005/27.007 and of the module families this program drives, each with
// the lines it takes: most take one, a new message or report shown in PDU mode ("+CMT:",
// "+CDS:", "+CBM:") takes its header and its PDU line, and a CDMA text-mode report its header
// and its body. A line with the command's own reply prefix ("+CREG:" after "AT+CREG?") is the
// command's answer, never noise, and so is a line the exchange itself waits for (the CDMA send
// report, the end of a message listing).
//
// A reply whose text ends with a CR may still get the LF of a CR LF (unless the line end in
// front of its last line shows a modem that ends its lines with a lone CR), and a message body
// without its closing may still be arriving: such a reply counts as ended once the line has
// been quiet for REPLY_QUIET_MS.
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
    // A final result code, or a "+CMGW: <index>" line, with which some modules answer the
    // switch of the message mode in place of OK.
    AWAIT_STORED_INDEX = 4,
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
    // A raw message body without its closing, followed by the final result code that ends
    // the text; the line ends between the two belong to the body's segment.
    SEGMENT_UNCLOSED_BODY = 3,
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

// How long the line must stay quiet before a reply counts as ended whose text ends with a
// lone CR (the LF of a CR LF would follow at once) or whose message body lacks its closing:
// five characters' time at 9600 baud, the slowest speed the program sets.
constexpr uint32_t REPLY_QUIET_MS = 5;

// What ended a reply.
enum REPLY_END_t {
    REPLY_END_NONE = 0,           // nothing yet: the reply is not complete
    REPLY_END_OK = 1,             // the final result code OK
    REPLY_END_ERROR = 2,          // an error result code; `result` says which
    REPLY_END_PROMPT = 3,         // the "> " prompt
    REPLY_END_LISTING_DONE = 4,   // "SMS DONE" / "SMS FULL" in place of a listing's OK
    REPLY_END_REPORT_SENT = 5,    // "^HCMGSS:<reference>": the CDMA module sent the message
    REPLY_END_REPORT_FAILED = 6,  // "^HCMGSF:<cause>": the CDMA module could not send it
    REPLY_END_STORED_INDEX = 7,   // "+CMGW: <index>" in answer to the switch of the mode
};

// The final result codes.
enum RESULT_CODE_t {
    RESULT_NONE = 0,
    RESULT_OK = 1,
    RESULT_ERROR = 2,
    RESULT_CME_ERROR = 3,  // "+CME ERROR: <n>"
    RESULT_CMS_ERROR = 4,  // "+CMS ERROR: <n>"
    RESULT_NO_CARRIER = 5,
    RESULT_BUSY = 6,
    RESULT_NO_ANSWER = 7,
    RESULT_NO_DIALTONE = 8,
    RESULT_COMMAND_NOT_SUPPORT = 9,
    RESULT_TOO_MANY_PARAMETERS = 10,
};

// The reader's verdict on the text received for one exchange.
struct ReplyVerdict {
    REPLY_END_t end = REPLY_END_NONE;
    // The final result code that ended the reply (REPLY_END_OK, REPLY_END_ERROR); RESULT_NONE
    // for the other ends.
    RESULT_CODE_t result = RESULT_NONE;
    // The number the ending line carries: the +CME / +CMS error number, the reference of
    // "^HCMGSS:", the cause of "^HCMGSF:", the index of "+CMGW:"; -1 when it carries none
    // (or one that is no decimal number of at most nine digits).
    int32_t number = -1;
    // The ending line's content, without its line end ("+CMS ERROR: 500"); "> " for a prompt.
    std::string line;
    // The text ends with a CR that a LF may still follow, or its reply holds a body without
    // its closing: the verdict holds once the line has been quiet for REPLY_QUIET_MS.
    bool awaitsQuiet = false;
};

// How far the text holds its reply, for a reader that waits on the line.
enum REPLY_STATE_t {
    REPLY_INCOMPLETE = 0,
    REPLY_COMPLETE = 1,
    REPLY_COMPLETE_WHEN_QUIET = 2,  // complete once the line has been quiet for REPLY_QUIET_MS
};

// One exchange's reply as the handlers and value rules see it: the text without the
// unsolicited codes, and the verdict on the text as it was received.
struct AtReply {
    std::string text;
    ReplyVerdict verdict;
    // The unsolicited codes the text held, in the order they came (WithoutUnsolicited).
    std::string unsolicited;
};

// The expectation for a command with the given await: its own reply prefix taken from it.
ReplyExpectation ExpectReplyTo(const std::string& command, REPLY_AWAIT_t await = AWAIT_FINAL_RESULT,
                               int32_t replies = 1);

// "AT+CSQ\r" → "+CSQ:", "at^hcmgr=1\r\n" → "^HCMGR:"; empty for a command without one.
std::string OwnReplyPrefix(const std::string& command);

// True when the text holds `marker` anywhere: a plain, case-sensitive substring search, for
// the words that name a module or a manufacturer. What ended a reply is its verdict's.
inline bool ReplyHolds(const std::string& reply, const char* marker) {
    return reply.find(marker) != std::string::npos;
}

// One line's content (no line end).
bool IsFinalResultLine(const std::string& line);
bool IsErrorResultLine(const std::string& line);
// True when the line starts an unsolicited result code (that may take more lines).
bool IsUnsolicitedLine(const std::string& line, const ReplyExpectation& expectation);

// What ended the reply: its end and ending line are those of the line that ended the last
// expected reply (the last line that is not an unsolicited code, up to the end of the expected
// number of replies), once the text holds that many replies and nothing unended follows (a
// line still arriving, or an unsolicited code still missing a line or its body);
// REPLY_END_NONE otherwise. Whole lines after the end do not take it back, whatever they
// hold: nothing of a reply follows its final result code (unsolicited codes the table does
// not know, line noise). Awaiting a prompt, a line that starts with ">" is the prompt, whatever
// follows it.
ReplyVerdict JudgeReply(const std::string& text, const ReplyExpectation& expectation);

REPLY_STATE_t StateOf(const ReplyVerdict& verdict);

// True when JudgeReply finds an end (the quiet it may still await aside).
bool IsReplyComplete(const std::string& text, const ReplyExpectation& expectation);

// The text without its unsolicited codes: each goes with all its lines (or its body) and the
// empty line in front of it (a modem frames them as CR LF, line, CR LF), so the rest reads as
// if they had never come. Everything else stays byte for byte. `removed`, when given, gets
// the unsolicited codes appended, each with its lines (or body) and their line ends.
std::string WithoutUnsolicited(const std::string& text, const ReplyExpectation& expectation,
                               std::string* removed = nullptr);

// The text up to the end of its last whole line or body, without the rest still arriving:
// what an exchange that gives up on its reply judges.
std::string WithoutUnendedRest(const std::string& text);

// The reply of one exchange: the received text without its unsolicited codes, and the
// verdict on the received text.
AtReply JudgedReply(const std::string& received, const ReplyExpectation& expectation);
