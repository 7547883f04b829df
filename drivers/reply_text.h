// Small helpers for cutting modem replies: bounded slices and line-end trimming. Replies are
// untrusted, so nothing here reads outside the text. The substring test on a reply is
// ReplyHolds (at/at_reply.h); white space trimming and leading numbers are TrimWhiteSpace and
// LeadingNumber (codec/text_convert.h).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace reply {

// The text from `start` with `length` bytes, clipped to the text; empty when start lies
// outside it or length is not positive.
std::string Slice(const std::string& text, int64_t start, int64_t length);

// TrimChar with each character in turn.
std::string TrimEach(std::string text, std::initializer_list<char> characters);

// The line's line ends removed: TrimChar of CR, LF, CR, LF.
std::string TrimLineEnds(std::string text);

}  // namespace reply
