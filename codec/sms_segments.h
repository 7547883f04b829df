// How a message text is cut into the user data of short messages when the sender may choose
// the alphabet (the gateway does; the one-shot commands always send UCS-2):
//
//   GSM 7-bit   when every character of the text has a septet in the default alphabet or its
//               extension table (3GPP TS 23.038): 160 septets in one message, 153 in each part
//               of a concatenated one (its user data header takes the room of 7). A character
//               of the extension table takes two septets, the escape and its own, and a part
//               never ends between them.
//   UCS-2       otherwise: 70 code units in one message, 67 in each part; a part never ends
//               between the two halves of a surrogate pair.
//
// Texts are UTF-16 here; the callers convert from UTF-8 or the console code page first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum SMS_ALPHABET_t : int32_t {
    SMS_ALPHABET_GSM7 = 0,
    SMS_ALPHABET_UCS2 = 1,
};

// User data room, in septets (7-bit) or code units (UCS-2).
constexpr size_t GSM7_SINGLE_SEPTETS = 160;
constexpr size_t GSM7_PART_SEPTETS = 153;
constexpr size_t UCS2_SINGLE_UNITS = 70;
constexpr size_t UCS2_PART_UNITS = 67;

// The septets of one character: 1 for the default alphabet, 2 (GSM7_ESCAPE and the
// extension septet) for the extension table, 0 when the alphabet has none for it. `septets`
// receives them.
size_t Gsm7SeptetsOf(char16_t character, uint8_t septets[2]);

// GSM 7-bit when every character has septets, else UCS-2. An empty text is GSM 7-bit.
SMS_ALPHABET_t ChooseSmsAlphabet(const std::u16string& text);

// The septets of a whole text; false (and `septets` as far as it got) when a character has
// none.
bool Utf16ToGsm7(const std::u16string& text, std::vector<uint8_t>& septets);

// The text cut into the parts it goes out as in that alphabet: one part when it fits a single
// message, else parts of at most 153 septets or 67 units. An empty text gives no part. A
// character without septets in a GSM 7-bit split counts as UCS-2 would not: callers choose the
// alphabet with ChooseSmsAlphabet first.
std::vector<std::u16string> SplitSmsText(const std::u16string& text, SMS_ALPHABET_t alphabet);

// The text cut into pieces of at most 153 septets or 67 units, the room of a concatenated
// part, whatever its length: a text that would fit one message still becomes a part of a
// concatenated message. The same cut as SplitSmsText's for long texts; an empty text gives no
// piece.
std::vector<std::u16string> CutIntoParts(const std::u16string& text, SMS_ALPHABET_t alphabet);

// The number of parts SplitSmsText gives, without building them.
size_t CountSmsParts(const std::u16string& text, SMS_ALPHABET_t alphabet);
