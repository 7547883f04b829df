// Text, hex and time conversions shared by every subsystem: console code page text ("ANSI")
// to and from big-endian UTF-16 (the UCS-2 of short messages), upper-case hex text, PDU
// semi-octet digits, string splitting and trimming, and the UTC+8 time stamp text.
//
// Output buffers are the caller's; each function states how much room it needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// Ucs2BeToAnsi reads at most this many code units and writes at most this many bytes (plus a
// terminating zero, so its output buffer holds UCS2_TO_ANSI_CAPACITY + 1 bytes).
constexpr int UCS2_TO_ANSI_MAX_UNITS = 256;
constexpr int UCS2_TO_ANSI_CAPACITY = 160;

// Converts `length` bytes of console text to big-endian UTF-16 in `output`, which holds
// `outputCapacity` bytes (twice the text's length always suffices). Returns the bytes written
// (twice the code units); 0 when the conversion yields nothing, and then writes nothing.
int AnsiToUcs2Be(const char* text, int length, unsigned char* output, int outputCapacity);

// Converts byteCount / 2 big-endian code units (at most UCS2_TO_ANSI_MAX_UNITS) to console
// text in `output` (at most UCS2_TO_ANSI_CAPACITY bytes, then a terminating zero). Returns the
// bytes written, 0 when nothing could be converted.
int Ucs2BeToAnsi(const unsigned char* bytes, int byteCount, char* output);

// The same conversion without a bound; an empty input gives an empty string.
std::string Ucs2BeToAnsiString(const unsigned char* bytes, int byteCount);

// Converts zero-terminated UTF-8 text to console text in `output`. Returns the byte count
// including a terminating zero (output itself holds the text without it); 0 on failure.
int Utf8ToAnsi(const char* utf8Text, std::string& output);

// Console text to UTF-8 (for the JSON document): invalid bytes become U+FFFD.
std::string AnsiToUtf8(const std::string& text);

// Writes two characters of HEX_DIGITS per byte and a terminating zero into `output`
// (2 * count + 1 bytes). Returns 2 * count.
int BytesToHex(const unsigned char* bytes, int count, char* output);

// Reads length / 2 pairs of hex digits from `text` (upper or lower case) into `output`
// (length / 2 bytes). Returns length / 2; a length of zero or less writes nothing.
// A character that is not a hex digit counts as 0.
int HexToBytes(const char* text, int length, unsigned char* output);

// Copies the digits pair by pair with each pair exchanged; an odd length pads the last pair
// with F. Writes a terminating zero (output holds length + 2 bytes). Returns the characters
// written: length, or length + 1 when it was odd.
int SwapSemiOctets(const char* digits, int length, char* output);

// The reverse: exchanges each pair and drops a trailing F. Writes a terminating zero (output
// holds length + 1 bytes). Returns the characters kept.
int UnswapSemiOctets(const char* swapped, int length, char* output);

// Pieces between delimiters, empty ones included; the piece after the last delimiter only
// when it is not empty. An empty text gives no piece.
std::vector<std::string> SplitByChar(std::string text, char delimiter);

// The non-empty pieces that end in "\r\n"; text after the last "\r\n" is dropped.
std::vector<std::string> SplitLines(std::string text);

std::string ReplaceChar(std::string text, char oldChar, char newChar);

// A text of 3 or more characters loses the character at its start, then at its end.
std::string TrimCharOnce(std::string text, char c);

// TrimCharOnce until nothing changes, at most 101 applications in all.
std::string TrimChar(std::string text, char c);

// Removes white space (blank, tab, CR, LF, vertical tab, form feed) at both ends.
std::string TrimWhiteSpace(const std::string& text);

// The decimal number at the start of `text` as atoi reads it: optional white space and a
// sign, then digits up to the first other character; no digits give 0. Clamped to the int32
// range, so a modem's answer of any length cannot overflow it.
int32_t LeadingNumber(const std::string& text);

// The whole text as a decimal number: 1 to `maxDigits` digits (at most 18, so that any value
// fits) and nothing else, no sign, no blank. False, `value` unspecified, for anything else.
bool ParseDecimal(const std::string& text, std::size_t maxDigits, int64_t& value);

// "%04d-%02d-%02d %02d:%02d:%02d" of the current time at UTC+8, whatever the machine's zone.
std::string NowTimestampText();

// The same text for a given instant (seconds since 1970-01-01 00:00:00 UTC).
std::string TimestampTextAt(int64_t utcEpochSeconds);

// The day of that instant at UTC+8, counted from 1970-01-01: the day the program's daily
// counters belong to. Consecutive for consecutive days; its calendar date is the one
// TimestampTextAt writes.
int64_t Utc8DayNumber(int64_t utcEpochSeconds);
