// Small helpers for judging modem replies: substring tests, bounded slices and the leading
// number of a piece of text. Replies are untrusted, so nothing here reads outside the text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace reply {

inline bool Holds(const std::string& text, const char* marker) {
    return text.find(marker) != std::string::npos;
}

// The text from `start` with `length` bytes, clipped to the text; empty when start lies
// outside it or length is not positive.
std::string Slice(const std::string& text, int64_t start, int64_t length);

// TrimChar with each character in turn.
std::string TrimEach(std::string text, std::initializer_list<char> characters);

// The line's line ends removed: TrimChar of CR, LF, CR, LF.
std::string TrimLineEnds(std::string text);

// Blanks, tabs, CR and LF removed from both ends.
std::string TrimBlanks(const std::string& text);

// The leading decimal number: optional blanks and sign, then digits up to the first other
// character; 0 when there are none. Saturates far beyond any value a modem reports.
int32_t LeadingNumber(const std::string& text);

}  // namespace reply
