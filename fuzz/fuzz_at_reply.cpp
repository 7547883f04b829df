// libFuzzer target for the AT reply reader and its verdict.
//
// Input: one control byte, then a reply text. The control byte picks the awaited end (bits 0-2)
// and how many replies the text must hold (bits 3-4); the text is also judged under the own
// prefix of a command that is taken from its first bytes. The segments must cover the text
// exactly and in order, leaving unsolicited codes out never adds a byte, and the verdict is
// one the await allows: its line is a whole line of the text (or the prompt), its number has
// at most nine digits, a reply that awaits quiet ends with a lone CR or holds a body without
// its closing. The value rules only ever return what the text holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "at/at_reply.h"
#include "at/reply_values.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr int32_t AWAIT_KINDS = 5;

bool EndAllowed(const ReplyVerdict& verdict, REPLY_AWAIT_t await) {
    switch (verdict.end) {
        case REPLY_END_NONE:
        case REPLY_END_ERROR:
            return true;
        case REPLY_END_OK:
            return await != AWAIT_CDMA_SEND_REPORT;
        case REPLY_END_PROMPT:
            return await == AWAIT_SEND_PROMPT;
        case REPLY_END_LISTING_DONE:
            return await == AWAIT_LISTING_END;
        case REPLY_END_REPORT_SENT:
        case REPLY_END_REPORT_FAILED:
            return await == AWAIT_CDMA_SEND_REPORT;
        case REPLY_END_STORED_INDEX:
            return await == AWAIT_STORED_INDEX;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CFuzzInput input(data, size);
    const uint8_t control = input.NextByte();
    const std::string text = input.Rest();

    size_t expected = 0;
    bool unclosedBody = false;
    for (const ReplySegment& segment : SegmentReply(text)) {
        fuzz::Require(segment.begin == expected);
        fuzz::Require(segment.begin <= segment.contentEnd && segment.contentEnd <= segment.end);
        fuzz::Require(segment.end <= text.size());
        fuzz::Require(segment.kind != SEGMENT_PARTIAL || segment.end == text.size());
        unclosedBody = unclosedBody || segment.kind == SEGMENT_UNCLOSED_BODY;
        expected = segment.end;
    }
    fuzz::Require(expected == text.size());

    const REPLY_AWAIT_t await = static_cast<REPLY_AWAIT_t>((control & 0x07) % AWAIT_KINDS);
    const ReplyExpectation expectation =
        ExpectReplyTo(text.substr(0, 16), await, 1 + ((control >> 3) & 0x03));
    const AtReply reply = JudgedReply(text, expectation);
    fuzz::Require(reply.text.size() <= text.size());
    const ReplyVerdict& verdict = reply.verdict;
    fuzz::Require(EndAllowed(verdict, await));
    fuzz::Require(verdict.number >= -1 && verdict.number <= 999999999);
    if (verdict.end == REPLY_END_NONE) {
        fuzz::Require(verdict.line.empty() && !verdict.awaitsQuiet);
        fuzz::Require(!IsReplyComplete(text, expectation));
    } else {
        fuzz::Require(text.find(verdict.line) != std::string::npos);
        if (verdict.awaitsQuiet) fuzz::Require(text.back() == '\r' || unclosedBody);
        fuzz::Require(StateOf(verdict) != REPLY_INCOMPLETE);
    }

    std::string line;
    if (FindPrefixedLine(text, text.substr(0, 4), line)) fuzz::Require(line.size() <= text.size());
    for (const std::string& bare : BareLines(text)) fuzz::Require(bare.size() <= text.size());
    fuzz::Require(SerialNumberLine(text).size() <= text.size());
    return 0;
}
