// Code pages: the console code page (the ANSI code page on Windows, the locale's charset on
// POSIX) and conversions between it, UTF-16 and UTF-8.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// The two halves of a UTF-16 surrogate pair.
inline bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
inline bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The console code page's name as the platform knows it ("GBK", "UTF-8", "CP936", ...).
std::string ConsoleCodePageName();

// True when the console code page is UTF-8.
bool ConsoleIsUtf8();

// Looks for the first byte of `text` that starts no valid character of the console code page
// (a character cut short at the end counts). True with its offset from the start when there is
// one; false when the whole text is valid.
bool FindInvalidByte(const std::string& text, std::size_t& offset);

// Console code page bytes to UTF-16. Bytes that are not valid in the code page become U+FFFD.
std::u16string AnsiToUtf16(const char* data, std::size_t length);

// UTF-16 to console code page bytes. A character the code page cannot hold (and a lone
// surrogate) becomes '?'.
std::string Utf16ToAnsi(const char16_t* units, std::size_t count);

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::u16string Utf8ToUtf16(const char* data, std::size_t length);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const char16_t* units, std::size_t count);

}  // namespace platform
