// libFuzzer target for the AT reply reader.
//
// Input: one control byte, then a reply text. The control byte picks the awaited end (bits 0-1)
// and how many replies the text must hold (bits 2-3); the text is also judged under the own
// prefix of a command that is taken from its first bytes. The segments must cover the text
// exactly and in order, leaving unsolicited lines out never adds a byte, and a complete reply
// always holds an end the reader can find.
#include <cstddef>
#include <cstdint>
#include <string>

#include "at/at_reply.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CFuzzInput input(data, size);
    const uint8_t control = input.NextByte();
    const std::string text = input.Rest();

    size_t expected = 0;
    for (const ReplySegment& segment : SegmentReply(text)) {
        fuzz::Require(segment.begin == expected);
        fuzz::Require(segment.begin <= segment.contentEnd && segment.contentEnd <= segment.end);
        fuzz::Require(segment.end <= text.size());
        fuzz::Require(segment.kind != SEGMENT_PARTIAL || segment.end == text.size());
        expected = segment.end;
    }
    fuzz::Require(expected == text.size());

    const ReplyExpectation expectation =
        ExpectReplyTo(text.substr(0, 16), static_cast<REPLY_AWAIT_t>(control & 0x03),
                      1 + ((control >> 2) & 0x03));
    const std::string kept = WithoutUnsolicited(text, expectation);
    fuzz::Require(kept.size() <= text.size());
    if (IsReplyComplete(text, expectation) && expectation.await != AWAIT_SEND_PROMPT) {
        fuzz::Require(HoldsReplyEnd(text, expectation));
    }
    return 0;
}
