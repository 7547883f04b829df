// Byte and text helpers of the simulator: hex text, UTF-8 and UTF-16 conversion, escaping of
// raw line bytes for the log, and the small string tools the command parser needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modemsim {

// Upper-case hex, two characters a byte.
std::string ToHex(const std::string& bytes);

// Reads hex text (either case) into bytes; false on an odd length or a non-hex character.
bool FromHex(const std::string& hex, std::string& bytes);

// UTF-8 to UTF-16 code units (characters beyond the BMP become surrogate pairs). False on
// malformed UTF-8.
bool Utf8ToUtf16(const std::string& text, std::vector<uint16_t>& units);

// UTF-16 code units to UTF-8; lone surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::vector<uint16_t>& units);

// Big-endian UTF-16 bytes (an odd trailing byte is ignored) to UTF-8.
std::string Ucs2BeToUtf8(const std::string& bytes);

// UTF-16 code units as big-endian bytes.
std::string Utf16ToBe(const std::vector<uint16_t>& units);

// Bytes as printable ASCII: \r, \n, \t, \\ and \xNN for every other byte outside 0x20..0x7E.
std::string EscapeBytes(const std::string& bytes);

// Bytes 0x20..0x7E as they are, every other byte as \xNN (for command texts in the log).
std::string PrintableText(const std::string& bytes);

// The bytes as a modem that ends its lines with a lone CR sends them: every CR LF becomes CR.
// The raw body of a CDMA read (after a "^HCMGR:" line, up to its closing 0x00 0x1A) is left
// as it is.
std::string WithLoneCrLineEnds(const std::string& bytes);

// Replaces bytes that do not form valid UTF-8 with U+FFFD.
std::string SanitizeUtf8(const std::string& text);

std::string ToUpper(std::string text);
std::string Trim(const std::string& text);
bool StartsWith(const std::string& text, const std::string& prefix);

// A whole decimal number with an optional sign; false when anything else is in the text.
bool ParseInt(const std::string& text, long long& value);

// Splits at commas outside double quotes; pieces are trimmed, quotes kept.
std::vector<std::string> SplitArguments(const std::string& text);

// Removes one pair of surrounding double quotes.
std::string Unquote(const std::string& text);

}  // namespace modemsim
