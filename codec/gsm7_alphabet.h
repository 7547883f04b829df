// The GSM 7-bit default alphabet and its extension table (3GPP TS 23.038), as UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The escape septet that selects the extension table for the septet after it.
constexpr uint8_t GSM7_ESCAPE = 0x1B;

// The character of a septet (0x00-0x7F; higher bits are ignored) in the default alphabet.
// The escape septet itself gives a space, as the standard asks of a lone escape.
char16_t Gsm7DefaultCharacter(uint8_t septet);

// The character that the escape septet followed by `septet` stands for, or 0 when the
// extension table has none there.
char16_t Gsm7ExtensionCharacter(uint8_t septet);

// Septets to UTF-16. An escape followed by a septet of the extension table gives that
// character; followed by a septet the table lacks, the septet's default character (the
// standard's fallback); followed by another escape, a space. An escape at the end gives a
// space.
std::u16string Gsm7ToUtf16(const uint8_t* septets, size_t count);
