// Small helpers for trimming what the drivers keep of modem replies. The lines of a reply and
// the values on them are the reply grammar's (at/reply_values.h); white space trimming and
// leading numbers are TrimWhiteSpace and LeadingNumber (codec/text_convert.h).
#pragma once

#include <initializer_list>
#include <string>

namespace reply {

// TrimChar with each character in turn.
std::string TrimEach(std::string text, std::initializer_list<char> characters);

// The line's line ends removed: TrimChar of CR, LF, CR, LF.
std::string TrimLineEnds(std::string text);

}  // namespace reply
