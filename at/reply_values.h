// Value rules on reply text, shared by the device check and the drivers: a value is taken
// from the line that carries its own prefix ("+CSQ: 23,99"), or, for a bare value such as a
// serial number, from a line of the value's own shape; never from an unrelated line, so an
// unsolicited code that the reader does not know changes no value. Lines are those of the
// reply grammar (at_reply.h): CR LF, a lone CR and a lone LF end a line alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The whole lines of the text in order, each without its line end; message bodies and an
// unended rest are no lines.
std::vector<std::string> ReplyLines(const std::string& text);

// The first whole line that starts with `prefix`; false when there is none.
bool FindPrefixedLine(const std::string& text, const std::string& prefix, std::string& line);

// True for a line that starts with a code of its own: one of + ^ * # $ %, a name of letters,
// digits and underscores, and a colon ("+CSQ:", "^HCSQ:"): an information response or an
// unsolicited code, known or not.
bool IsCodeLine(const std::string& line);

// The whole lines where a bare value may stand: not blank, no final result code, no code
// line, no echoed command (a line that starts with "AT", in either case).
std::vector<std::string> BareLines(const std::string& text);

// A serial number (IMEI, ESN, MEID): the first bare line that, blanks around it trimmed, is
// one word of letters, digits and dashes holding a digit. Empty when there is none.
std::string SerialNumberLine(const std::string& text);

// The decimal number behind the line's first colon, blanks before it allowed ("+CMGS: 12",
// "^HCMGSS:7"); -1 without one, or with more than nine digits.
int32_t NumberAfterColon(const std::string& line);
