/*
 * Tests how outgoing SMS text is classified and cut into parts. ChooseSmsAlphabet picks GSM 7-bit
 * or UCS-2 for a whole text, and the Utf16ToGsm7 and Gsm7ToUtf16 pair must give back the same
 * text. SplitSmsText and CountSmsParts must agree on the part boundaries, and CutIntoParts always
 * applies the smaller room of a concatenated part. Each split is checked by joining the parts back
 * into the original text.
 */
#include "codec/sms_segments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/gsm7_alphabet.h"

namespace {

std::u16string Repeat(const std::u16string& piece, size_t times) {
    std::u16string text;
    for (size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// Lengths are UTF-16 code units, not septets or characters, so one emoji counts as 2.
std::vector<size_t> PartLengths(const std::vector<std::u16string>& parts) {
    std::vector<size_t> lengths;
    for (const std::u16string& part : parts) lengths.push_back(part.size());
    return lengths;
}

// One character with no septet, such as é, the backtick or an emoji, switches the whole text to
// UCS-2. Characters reached through the escape, such as the euro sign or braces, stay GSM 7-bit.
TEST(SmsSegments, AlphabetFollowsEveryCharacter) {
    EXPECT_EQ(ChooseSmsAlphabet(u""), SMS_ALPHABET_GSM7);
    EXPECT_EQ(ChooseSmsAlphabet(u"Hello, world! @\u00A3$\u00A5 \r\n"), SMS_ALPHABET_GSM7);
    EXPECT_EQ(ChooseSmsAlphabet(u"price 5\u20AC [ok] {x} ~|^\\"), SMS_ALPHABET_GSM7);
    EXPECT_EQ(ChooseSmsAlphabet(u"\u0394\u03A6\u0393 \u00C4\u00D6\u00D1\u00DC\u00A7"),
              SMS_ALPHABET_GSM7);
    EXPECT_EQ(ChooseSmsAlphabet(u"\u4F60\u597D"), SMS_ALPHABET_UCS2);
    EXPECT_EQ(ChooseSmsAlphabet(u"caf\u00E9 \u00E7a"), SMS_ALPHABET_UCS2);  // no small c cedilla
    EXPECT_EQ(ChooseSmsAlphabet(u"`backtick`"), SMS_ALPHABET_UCS2);
    EXPECT_EQ(ChooseSmsAlphabet(u"smile \U0001F600"), SMS_ALPHABET_UCS2);
}

// The euro sign becomes the escape septet followed by 0x65, so a text's septet count can exceed
// its character count.
TEST(SmsSegments, SeptetsRoundTripThroughTheDecoder) {
    const std::u16string text = u"A @ \u00E8 \u20AC{}[]~\\|^\f \u00DF\n";
    std::vector<uint8_t> septets;
    ASSERT_TRUE(Utf16ToGsm7(text, septets));
    EXPECT_EQ(Gsm7ToUtf16(septets.data(), septets.size()), text);
    // A space is the space septet, never the escape that decodes as one.
    uint8_t space[2];
    ASSERT_EQ(Gsm7SeptetsOf(u' ', space), 1u);
    EXPECT_EQ(space[0], 0x20);
    uint8_t euro[2];
    ASSERT_EQ(Gsm7SeptetsOf(u'\u20AC', euro), 2u);
    EXPECT_EQ(euro[0], GSM7_ESCAPE);
    EXPECT_EQ(euro[1], 0x65);
    EXPECT_FALSE(Utf16ToGsm7(u"\u4F60", septets));
}

// An empty lengths vector means no parts at all, and CountSmsParts must then return 0.
struct SplitCase {
    const char* name;
    std::u16string text;
    SMS_ALPHABET_t alphabet;
    std::vector<size_t> lengths;  // code units per part
};

// A single message holds 160 septets or 70 UCS-2 units, while a concatenated part holds 153 or 67.
// Worked case: 152 septets plus a two-septet euro make 154, which exceeds 153. The euro therefore
// opens part 2, giving parts of 152 and 1 + 9 = 10 code units.
TEST(SmsSegments, PartsAtTheirLimits) {
    const std::u16string hanzi = u"\u4F60";
    const std::u16string emoji = u"\U0001F600";
    const SplitCase cases[] = {
        {"empty", u"", SMS_ALPHABET_GSM7, {}},
        {"51 ASCII characters fit one message", Repeat(u"a", 51), SMS_ALPHABET_GSM7, {51}},
        {"160 septets fit one message", Repeat(u"a", 160), SMS_ALPHABET_GSM7, {160}},
        {"161 septets take two parts", Repeat(u"a", 161), SMS_ALPHABET_GSM7, {153, 8}},
        {"306 septets take two full parts", Repeat(u"a", 306), SMS_ALPHABET_GSM7, {153, 153}},
        {"80 extension characters are 160 septets", Repeat(u"\u20AC", 80), SMS_ALPHABET_GSM7, {80}},
        {"an escape pair never straddles two parts",
         Repeat(u"a", 152) + u"\u20AC" + Repeat(u"b", 9),
         SMS_ALPHABET_GSM7,
         {152, 10}},
        {"70 UCS-2 units fit one message", Repeat(hanzi, 70), SMS_ALPHABET_UCS2, {70}},
        {"71 UCS-2 units take two parts", Repeat(hanzi, 71), SMS_ALPHABET_UCS2, {67, 4}},
        {"a surrogate pair never straddles two parts",
         Repeat(hanzi, 66) + emoji + Repeat(hanzi, 3),
         SMS_ALPHABET_UCS2,
         {66, 5}},
        {"35 surrogate pairs fit one message", Repeat(emoji, 35), SMS_ALPHABET_UCS2, {70}},
    };
    // Both functions run on every case, so their part counts cannot drift apart.
    for (const SplitCase& c : cases) {
        const std::vector<std::u16string> parts = SplitSmsText(c.text, c.alphabet);
        EXPECT_EQ(PartLengths(parts), c.lengths) << c.name;
        EXPECT_EQ(CountSmsParts(c.text, c.alphabet), c.lengths.size()) << c.name;
        std::u16string joined;
        for (const std::u16string& part : parts) joined += part;
        EXPECT_EQ(joined, c.text) << c.name;
    }
}

// The cut of a concatenated message applies to any length: a text that would fit one message
// is still cut at a part's room.
TEST(SmsSegments, CutIntoPartsIgnoresTheRoomOfASingleMessage) {
    const std::u16string hanzi = u"\u4F60";
    EXPECT_EQ(PartLengths(CutIntoParts(Repeat(hanzi, 70), SMS_ALPHABET_UCS2)),
              (std::vector<size_t>{67, 3}));
    EXPECT_EQ(PartLengths(CutIntoParts(Repeat(u"a", 160), SMS_ALPHABET_GSM7)),
              (std::vector<size_t>{153, 7}));
    EXPECT_EQ(PartLengths(CutIntoParts(u"ab", SMS_ALPHABET_GSM7)), (std::vector<size_t>{2}));
    // An empty text gives no parts, so the caller must handle zero parts.
    EXPECT_TRUE(CutIntoParts(u"", SMS_ALPHABET_UCS2).empty());
}

}  // namespace
