/*
 * Maps GSM 7-bit septets to UTF-16 through a 128-entry default table and a switch for the
 * extension table. Gsm7ToUtf16 walks a septet array, sends the septet after an escape to the
 * extension lookup, and falls back to the default table when that lookup returns 0. Every lookup
 * masks off the top bit, so any byte lands in 0x00-0x7F.
 */
#include "codec/gsm7_alphabet.h"

namespace {

// 3GPP TS 23.038 clause 6.2.1, septets 0x00 to 0x7F. 0x1B (escape) is shown as a space.
constexpr char16_t DEFAULT_ALPHABET[128] = {
    u'@',      u'\u00A3', u'$',      u'\u00A5', u'\u00E8', u'\u00E9', u'\u00F9', u'\u00EC',
    u'\u00F2', u'\u00C7', u'\n',     u'\u00D8', u'\u00F8', u'\r',     u'\u00C5', u'\u00E5',
    u'\u0394', u'_',      u'\u03A6', u'\u0393', u'\u039B', u'\u03A9', u'\u03A0', u'\u03A8',
    u'\u03A3', u'\u0398', u'\u039E', u' ',      u'\u00C6', u'\u00E6', u'\u00DF', u'\u00C9',
    u' ',      u'!',      u'"',      u'#',      u'\u00A4', u'%',      u'&',      u'\'',
    u'(',      u')',      u'*',      u'+',      u',',      u'-',      u'.',      u'/',
    u'0',      u'1',      u'2',      u'3',      u'4',      u'5',      u'6',      u'7',
    u'8',      u'9',      u':',      u';',      u'<',      u'=',      u'>',      u'?',
    u'\u00A1', u'A',      u'B',      u'C',      u'D',      u'E',      u'F',      u'G',
    u'H',      u'I',      u'J',      u'K',      u'L',      u'M',      u'N',      u'O',
    u'P',      u'Q',      u'R',      u'S',      u'T',      u'U',      u'V',      u'W',
    u'X',      u'Y',      u'Z',      u'\u00C4', u'\u00D6', u'\u00D1', u'\u00DC', u'\u00A7',
    u'\u00BF', u'a',      u'b',      u'c',      u'd',      u'e',      u'f',      u'g',
    u'h',      u'i',      u'j',      u'k',      u'l',      u'm',      u'n',      u'o',
    u'p',      u'q',      u'r',      u's',      u't',      u'u',      u'v',      u'w',
    u'x',      u'y',      u'z',      u'\u00E4', u'\u00F6', u'\u00F1', u'\u00FC', u'\u00E0',
};

}  // namespace

char16_t Gsm7DefaultCharacter(uint8_t septet) {
    // The mask lets a byte with its high bit set reuse the low seven bits: 0xC1 reads as 0x41,
    // giving 'A'.
    return DEFAULT_ALPHABET[septet & 0x7F];
}

char16_t Gsm7ExtensionCharacter(uint8_t septet) {
    // 3GPP TS 23.038 clause 6.2.1.1.
    switch (septet & 0x7F) {
        case 0x0A:
            return u'\f';
        case 0x14:
            return u'^';
        case 0x28:
            return u'{';
        case 0x29:
            return u'}';
        case 0x2F:
            return u'\\';
        case 0x3C:
            return u'[';
        case 0x3D:
            return u'~';
        case 0x3E:
            return u']';
        case 0x40:
            return u'|';
        case 0x65:
            return u'\u20AC';
        default:
            // 0 marks "no entry": no extension character is U+0000, so callers can test for it.
            return 0;
    }
}

std::u16string Gsm7ToUtf16(const uint8_t* septets, size_t count) {
    std::u16string text;
    // A null pointer gives an empty text whatever the count.
    if (septets == nullptr) return text;
    text.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t septet = septets[i] & 0x7F;
        // An escape in the last place has no partner and takes its default entry, a space.
        if (septet != GSM7_ESCAPE || i + 1 >= count) {
            text += Gsm7DefaultCharacter(septet);
            continue;
        }
        // The pre-increment consumes the partner septet: {0x1B, 0x65} yields one character, the
        // euro sign.
        const uint8_t next = septets[++i] & 0x7F;
        if (next == GSM7_ESCAPE) {
            // Reserved for a further extension table: shown as a space.
            text += u' ';
            continue;
        }
        const char16_t extended = Gsm7ExtensionCharacter(next);
        // A partner the extension table lacks falls back to its default character: {0x1B, 0x41}
        // gives 'A'.
        text += extended != 0 ? extended : Gsm7DefaultCharacter(next);
    }
    return text;
}
