/*
 * Checks the SMS PDU decoder under the GBK and the UTF-8 console code page. DecodeDeliverPdu and
 * DecodeStoredSubmitPdu fill an SmsPduRecord from a hex line, and the decoded text arrives in the
 * console code page. Expected values are built independently: UTF-16 literals go through Console
 * or Ucs2Hex, and 7-bit user data is packed by hand with PackSeptets. The tests cover field
 * extraction, alphabet choice from the data coding scheme, the default alphabet with its extension
 * table, concatenation headers, the fixed layout of coding F5, and bounds on truncated or overlong
 * lines. Each TEST_P runs once per code page; plain TESTs run under the current one.
 */
#include "codec/pdu_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/pdu_encoder.h"
#include "codec_test_support.h"

namespace {

using codec_test::ChineseText;
using codec_test::Console;
using codec_test::Ucs2Hex;

// Inheriting CodePageTest switches the console code page to the parameter before each case and
// restores it afterwards.
class DecoderTest : public codec_test::CodePageTest {};

// The decoder's return value is ignored, so the tests judge only the fields left in a
// default-constructed record.
SmsPduRecord Deliver(const std::string& line) {
    SmsPduRecord record;
    DecodeDeliverPdu(line, record);
    return record;
}

// Same wrapper for SMS-SUBMIT PDUs as stored on the SIM.
SmsPduRecord StoredSubmit(const std::string& line) {
    SmsPduRecord record;
    DecodeStoredSubmitPdu(line, record);
    return record;
}

// Packs septets per 3GPP TS 23.040, for building 7-bit user data by hand.
std::vector<uint8_t> PackSeptets(const std::vector<uint8_t>& septets) {
    // Octet count is ceil(7n/8); for example 8 septets give (56 + 7) / 8 = 7 octets.
    std::vector<uint8_t> octets((septets.size() * 7 + 7) / 8);
    for (size_t i = 0; i < septets.size(); ++i) {
        const size_t bit = i * 7;
        // Each septet starts at bit 7*i: its low bits go into octet bit/8 shifted left by bit%8,
        // and the cast drops whatever overflows the octet.
        octets[bit / 8] |= static_cast<uint8_t>(septets[i] << (bit % 8));
        // A septet starting at bit offset 2..7 overflows its octet. For example, the second septet
        // starts at bit 7, keeps one bit in octet 0 and puts the other six (shifted right by 1)
        // into octet 1. Offsets 0 and 1 fit in one octet.
        if (bit % 8 > 1) octets[bit / 8 + 1] |= static_cast<uint8_t>(septets[i] >> (8 - bit % 8));
    }
    return octets;
}

// Upper-case hex, high nibble first, matching the hex lines the decoder reads.
std::string ToHex(const std::vector<uint8_t>& octets) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (uint8_t octet : octets) {
        hex += digits[octet >> 4];
        hex += digits[octet & 0x0F];
    }
    return hex;
}

// An SMS-DELIVER from 10086 without service centre, with the given first octet, coding and
// user data (UDL as given).
std::string DeliverLine(const char* firstOctet, const char* dcs, const std::string& udl,
                        const std::string& userData) {
    // Empty service centre ("00"), then the first octet and the sender, which the decoder reads as
    // 10086. After that come PID 00, the DCS, and a timestamp that comes out as 24053117300532.
    // UDL and user data are inserted untouched, so a test can make them disagree.
    return std::string("00") + firstOctet + "05810180F600" + dcs + "42501371035023" + udl +
           userData;
}

// Only the low eight bits of the value appear; callers pass UDL values computed from hex lengths.
std::string HexOctet(size_t value) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[(value >> 4) & 0x0F], digits[value & 0x0F]};
}

// Vectors written by python3-gammu's EncodePDU (layout Deliver), service centre
// +8613800100500, time 2024-05-31 17:30:05 with zone 00.
const char GAMMU_UCS2_FROM_MAINLAND[] =  // "你好，世界" from +8613812345678
    "0891683108100005F0000D91683118325476F80008425013710350000A4F60597DFF0C4E16754C";
const char GAMMU_7BIT_ABCDEFG[] =  // "abcdefg" from 10086
    "0891683108100005F00005810180F60000425013710350000761F1985C369F01";
const char GAMMU_ALPHANUMERIC_SENDER[] =  // "Hi" from "Google"
    "0891683108100005F0000CD0C7F7FBCC2E0300004250137103500002C834";
// The default alphabet in three messages: septets 0x00-0x3F without the escape, 0x40-0x7F,
// and every character of the extension table.
const char* const GAMMU_ALPHABET[] = {
    "0891683108100005F0000D91683119325476F80000425013710350003F8080604028180E888462C168381E9088"
    "6442A9582E988C86D3F17C4021D18854329D5029D58AD572BD6031D98C56B3DD7039DD8ED7F3FD00",
    "0891683108100005F0000D91683119325476F800004250137103500040C0A070482C1A8FC8A472C96C3A9FD0A8"
    "744AAD5AAFD8AC76CBED7ABFE0B0784C2E9BCFE8B47ACD6EBBDFF0B87C4EAFDBEFF8BC7ECFEFFBFF",
    "0891683108100005F0000D91683119325476F8000042501371035000141BC586B2416D529BD786B7E96D7C1BE0"
    "A60C",
};
// ALPHABET_TEXT[i] is the expected decoding of GAMMU_ALPHABET[i], kept in UTF-16 so Console
// converts it per code page.
const char16_t* const ALPHABET_TEXT[] = {
    u"@£$¥èéùìòÇ\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞÆæßÉ !\"#¤%&'()*+,-./0123456789:;<=>?",
    u"¡ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÑÜ§¿abcdefghijklmnopqrstuvwxyzäöñüà",
    u"\f^{}\\[~]|€",
};
// A 7-bit concatenated message in two parts (reference 0x5C), text kSevenBitLongText.
const char* const GAMMU_7BIT_PARTS[] = {
    "0891683108100005F0400D91683119325476F8000042501371035000A00500035C0201A0F2F4B80C12D4408119"
    "A810D994411B147E93026D78F98D0FB4E96D801BCAE60582CAD3E3324850030566A0426453066D50F84D0AB4E1"
    "E5373ED0A6B7016E289B17082A4F8FCB20410D1498810A914D19B441E13729D08697DFF8409BDE06B8A16C5E20"
    "A83C3D2E8304355060062A443665D00685DFA4401B5E7EE3036D7A1BE086B27981A0",
    "0891683108100005F0400D91683119325476F8000042501371035000520500035C0202E4E9711924A88102335021"
    "B229833628FC2605DAF0F21B1F68D3DB003794CD0B0495A7C76590A0060ACC4085C8A60CDAA0F09B1468C3CB6F7"
    "CA04D6F03DC50362F10",
};
// Extension-table characters (€ { } [ ] ~ | ^ \) take an escape plus a septet each, so six
// repetitions overflow one 7-bit message and need two parts.
std::u16string SevenBitLongText() {
    std::u16string text;
    for (int i = 0; i < 6; ++i) text += u"Price $5 £3 é_€ {x} [y] ~|^\\ ";
    return text;
}
// A UCS-2 concatenated part with a 16-bit reference (element 0x08): part 2 of 2, ref 0x025C.
const char GAMMU_UCS2_16BIT_REFERENCE_PART2[] =
    "0891683108100005F0400D91683119325476F800084250137103500023060804025C02026D4B8BD54E2D6587"
    "6D4B8BD54E2D65876D4B8BD54E2D65876D4B8BD54E2D65876D4B8BD5";

// The timestamp field keeps all 14 semi-octet digits as read, while ScTimestampText shows only the
// first twelve with separators.
TEST_P(DecoderTest, ReadsEveryFieldOfAUcs2Message) {
    const SmsPduRecord record = Deliver(GAMMU_UCS2_FROM_MAINLAND);
    EXPECT_STREQ(record.scNumber, "8613800100500");
    EXPECT_STREQ(record.number, "8613812345678");  // no "+", no trailing F
    EXPECT_EQ(record.protocolId, 0x00);
    EXPECT_EQ(record.dataCoding, 0x08);
    EXPECT_STREQ(record.scTimestamp, "24053117300500");
    EXPECT_EQ(ScTimestampText(record), "24-05-31 17:30:05");
    EXPECT_EQ(record.text, Console(u"你好，世界"));
    EXPECT_EQ(record.concatenated, 0);
    EXPECT_EQ(record.rawUserDataLength, 0);
}

// Plain test: 14 or 13 digits give the formatted text, 12 give an empty string, and digits past
// the twelfth never show.
TEST(ScTimestampTextTest, ShowsTwelveDigitsWithSeparatorsAndNeedsThirteen) {
    SmsPduRecord record;
    std::strcpy(record.scTimestamp, "24053117300532");
    EXPECT_EQ(ScTimestampText(record), "24-05-31 17:30:05");
    std::strcpy(record.scTimestamp, "2405311730053");
    EXPECT_EQ(ScTimestampText(record), "24-05-31 17:30:05");
    std::strcpy(record.scTimestamp, "240531173005");
    EXPECT_EQ(ScTimestampText(record), "");
}

TEST_P(DecoderTest, ReadsSevenBitTextAndAlphanumericSenders) {
    const SmsPduRecord digits = Deliver(GAMMU_7BIT_ABCDEFG);
    EXPECT_STREQ(digits.number, "10086");
    EXPECT_STREQ(digits.text, "abcdefg");  // UDL 7 in 7 octets: no trailing "@"

    // An alphanumeric sender is decoded as 7-bit text into the number field.
    const SmsPduRecord named = Deliver(GAMMU_ALPHANUMERIC_SENDER);
    EXPECT_STREQ(named.number, "Google");
    EXPECT_STREQ(named.text, "Hi");
}

// Together the three lines cover the full default table and every extension character.
TEST_P(DecoderTest, MapsTheWholeDefaultAlphabetAndItsExtensionTable) {
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Deliver(GAMMU_ALPHABET[i]).text, Console(ALPHABET_TEXT[i])) << i;
    }
}

// Raw septets go through PackSeptets and straight into UnpackSeptets, testing the escape rules
// without a PDU around them.
TEST_P(DecoderTest, UnpackSeptetsHandlesEscapesTheWayTheStandardDoes) {
    struct Case {
        std::vector<uint8_t> septets;
        std::u16string expected;
    } cases[] = {
        {{0x1B, 0x3C}, u"["},        {{0x1B, 0x65, 0x02, 0x01, 0x11, 0x05, 0x24, 0x00}, u"€$£_é¤@"},
        {{0x1B, 0x41}, u"A"},         // not in the extension table: the default character
        {{0x41, 0x1B}, u"A "},        // a lone escape shows as a space
        {{0x1B, 0x1B, 0x41}, u" A"},  // escape to a further table: a space
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> packed = PackSeptets(c.septets);
        // The octet count and the wanted septet count are passed separately, as the decoder does
        // with UDL.
        EXPECT_EQ(UnpackSeptets(packed.data(), packed.size(), c.septets.size()),
                  Console(c.expected));
    }
}

TEST_P(DecoderTest, SevenBitCharactersReachTheConsoleCodePageOrBecomeQuestionMarks) {
    // "$", "£", "é", "_" and the euro sign (escape 0x65).
    const std::vector<uint8_t> packed = PackSeptets({0x02, 0x01, 0x05, 0x11, 0x1B, 0x65});
    // Selects the expected bytes for the code page of this run.
    const bool utf8 = std::string(GetParam()) == codec_test::UTF8;
    // GBK has no pound sign; its euro sign is the byte 0x80.
    EXPECT_EQ(UnpackSeptets(packed.data(), packed.size(), 6),
              utf8 ? "$\xC2\xA3\xC3\xA9_\xE2\x82\xAC" : "$?\xA8\xA6_\x80");
}

// Plain test with ASCII only, so the code page does not matter.
TEST(UnpackSeptetsTest, StopsAtTheWantedCountOrWhenTheOctetsRunOut) {
    const std::vector<uint8_t> packed = PackSeptets({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
    ASSERT_EQ(packed.size(), 7u);  // the eighth septet fills the last octet
    EXPECT_EQ(UnpackSeptets(packed.data(), packed.size(), 8), "abcdefgh");
    EXPECT_EQ(UnpackSeptets(packed.data(), packed.size(), 7), "abcdefg");
    // The count is only a ceiling: 7 octets hold 8 septets, so asking for 100 still yields 8.
    EXPECT_EQ(UnpackSeptets(packed.data(), packed.size(), 100), "abcdefgh");
    // Three octets are 24 bits, enough for three whole septets; the three bits left over make no
    // character.
    EXPECT_EQ(UnpackSeptets(packed.data(), 3, 100), "abc");
    EXPECT_EQ(UnpackSeptets(packed.data(), 0, 8), "");
    EXPECT_EQ(UnpackSeptets(nullptr, 5, 8), "");
}

// Each part reports reference 0x5C, count 2 and its own sequence. The 7-bit parts' rawUserData is
// the UCS-2 hex of the part's text, so the joined raws equal Ucs2Hex of the whole text.
TEST_P(DecoderTest, SevenBitPartsSkipTheirHeaderAndJoinAsUcs2) {
    std::string text;
    std::string raw;
    for (int part = 0; part < 2; ++part) {
        const SmsPduRecord record = Deliver(GAMMU_7BIT_PARTS[part]);
        EXPECT_EQ(record.concatenated, 1);
        EXPECT_EQ(record.reference, 0x5C);
        EXPECT_EQ(record.referenceCopy, 0x5C);
        EXPECT_EQ(record.partCount, 2);
        EXPECT_EQ(record.partSequence, part + 1);
        EXPECT_EQ(record.rawUserDataLength, static_cast<int>(std::strlen(record.rawUserData)));
        text += record.text;
        raw += record.rawUserData;
    }
    EXPECT_EQ(text, Console(SevenBitLongText()));
    EXPECT_EQ(raw, Ucs2Hex(SevenBitLongText()));
}

TEST_P(DecoderTest, Ucs2PartsCarryTheirHeaderFieldsAndTheRawTextBehindIt) {
    const std::string body = Ucs2Hex(u"你好");
    // First octet 44 has the header bit 0x40. The header gives UDHL 5, element 00 with length 3,
    // reference 0x2A, count 2 and part 1. UDL 0x0A is 6 header octets plus 4 text octets.
    const SmsPduRecord part = Deliver(DeliverLine("44", "08", "0A", "0500032A0201" + body));
    EXPECT_EQ(part.concatenated, 1);
    EXPECT_EQ(part.reference, 0x2A);
    EXPECT_EQ(part.referenceCopy, 0x2A);
    EXPECT_EQ(part.partCount, 2);
    EXPECT_EQ(part.partSequence, 1);
    EXPECT_EQ(part.text, Console(u"你好"));
    EXPECT_EQ(part.rawUserData, body);
    // rawUserData holds only the text behind the header: two UCS-2 characters make 8 hex digits.
    EXPECT_EQ(part.rawUserDataLength, 8);

    // Without the header indicator the same octets are text.
    const SmsPduRecord plain = Deliver(DeliverLine("04", "08", "0A", "0500032A0201" + body));
    // Read as text, the six header octets become the three UCS-2 units 0500, 032A and 0201 in
    // front of the body.
    EXPECT_EQ(plain.concatenated, 0);
    EXPECT_EQ(plain.reference, 0);
    EXPECT_EQ(plain.text, Console(u"\u0500\u032A\u0201你好"));

    const SmsPduRecord wide = Deliver(GAMMU_UCS2_16BIT_REFERENCE_PART2);
    EXPECT_EQ(wide.concatenated, 1);
    EXPECT_EQ(wide.reference, 0x025C);
    EXPECT_EQ(wide.referenceCopy, 0x025C);
    EXPECT_EQ(wide.partCount, 2);
    EXPECT_EQ(wide.partSequence, 2);
    EXPECT_EQ(wide.text, Console(u"测试中文测试中文测试中文测试"));
}

// Every header is announced by first octet 40 and skipped by its length, yet none yields
// concatenation, so the text is still "OK".
TEST_P(DecoderTest, HeadersWithoutAUsableConcatenationElementAreOnlySkipped) {
    const std::string body = Ucs2Hex(u"OK");
    struct Case {
        const char* header;
    } cases[] = {
        {"06050400000000"},      // application port addressing only
        {"050003010000"},        // part count 0: the element is void
        {"050003010203"},        // part 3 of 2: void as well
        {"080504000000000003"},  // element cut short by the header length
    };
    for (const Case& c : cases) {
        const std::string ud = std::string(c.header) + body;
        // For UCS-2, UDL counts octets, half the hex length. For example, "050003010000" plus
        // "004F004B" is 20 digits, giving 0x0A.
        const SmsPduRecord record = Deliver(DeliverLine("40", "08", HexOctet(ud.size() / 2), ud));
        EXPECT_EQ(record.concatenated, 0) << c.header;
        EXPECT_EQ(record.text, std::string("OK")) << c.header;
    }
}

// DCS 00, 10, F0 and C0 decode as 7-bit; 08, 18 and E8 as UCS-2; 04 and F4 show the 8-bit octets
// as they are. UDL counts septets (3) for 7-bit and octets otherwise.
TEST_P(DecoderTest, ChoosesTheAlphabetFromTheDataCodingScheme) {
    // Septet 0x02 is "$" in the default alphabet, as the code-page test above also expects.
    const std::string sevenBit = ToHex(PackSeptets({'H', 'i', 0x02}));
    const std::string ucs2 = Ucs2Hex(u"短信");
    struct Case {
        const char* dcs;
        const char* udl;
        std::string userData;
        std::u16string expected;
    } cases[] = {
        {"00", "03", sevenBit, u"Hi$"},
        {"10", "03", sevenBit, u"Hi$"},  // class 0 ("flash"), 7-bit
        {"F0", "03", sevenBit, u"Hi$"},
        {"C0", "03", sevenBit, u"Hi$"},  // message waiting indication, 7-bit
        {"08", "04", ucs2, u"短信"},
        {"18", "04", ucs2, u"短信"},  // class 0, UCS-2
        {"E8", "04", ucs2, u"短信"},
        {"04", "05", "48656C6C6F", u"Hello"},
        {"F4", "05", "48656C6C6F", u"Hello"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Deliver(DeliverLine("04", c.dcs, c.udl, c.userData)).text, Console(c.expected))
            << "DCS " << c.dcs;
    }
}

// 70 Chinese characters are the full 140 octets (UDL 0x8C) of UCS-2, so the text field must hold
// 70 of them in either code page.
TEST_P(DecoderTest, AWholeMessageFitsTheTextFieldInEveryCodePage) {
    const std::u16string chinese = ChineseText(70);
    EXPECT_EQ(Deliver(DeliverLine("04", "08", "8C", Ucs2Hex(chinese))).text, Console(chinese));

    // 160 septets that each become a two-byte character in UTF-8.
    const std::vector<uint8_t> deltas(160, 0x10);
    // Each Δ is two bytes in UTF-8, so 160 septets need 320 bytes of text field.
    EXPECT_EQ(Deliver(DeliverLine("04", "00", "A0", ToHex(PackSeptets(deltas)))).text,
              Console(std::u16string(160, u'Δ')));
}

TEST_P(DecoderTest, TakesTheTextOfCodingF5FromItsFixedPlaces) {
    // 17 octets, the marker 5, 5 octets, a zero-terminated name, the kind 1 and one octet:
    // the UTF-8 text follows.
    const std::string prefix =
        std::string(34, '0') + "05" + std::string(10, '0') + "6E616D6500" + "0100";
    // The octet 00 after the text ends it, which is why the trailing FFFF does not appear in the
    // expected text.
    const std::string text = "68656C6C6F20E4BDA0E5A5BD";  // "hello 你好" in UTF-8
    const std::string ud = prefix + text + "00FFFF";
    EXPECT_EQ(Deliver(DeliverLine("04", "F5", HexOctet(ud.size() / 2), ud)).text,
              Console(u"hello 你好"));

    std::string unmarked = ud;
    // Hex digit 35 is the low digit of octet 17. Turning the marker 05 into 06 makes the decoder
    // find no text and leave it empty.
    unmarked[35] = '6';
    EXPECT_STREQ(Deliver(DeliverLine("04", "F5", HexOctet(ud.size() / 2), unmarked)).text, "");
}

TEST_P(DecoderTest, AnEmptyServiceCentreFieldStartsTheTpduAtTheSecondOctet) {
    // With service-centre length 00 there is no number, and the TPDU is read from the very next
    // octet.
    const SmsPduRecord record = Deliver(DeliverLine("04", "04", "02", "4F4B"));
    EXPECT_STREQ(record.scNumber, "");
    EXPECT_STREQ(record.number, "10086");
    EXPECT_STREQ(record.scTimestamp, "24053117300532");
    EXPECT_STREQ(record.text, "OK");
}

// Bits 0x18 of the first octet pick the validity field. 11 carries 0x10 (one octet), 01 carries
// none, 19 carries 0x18 and 09 carries 0x08 (seven octets each). If the decoder skipped the wrong
// length, the text would shift.
TEST_P(DecoderTest, StoredSubmitPdusSkipTheValidityPeriodTheFirstOctetAnnounces) {
    struct Case {
        const char* firstOctet;
        const char* validity;
    } cases[] = {
        {"11", "AA"},              // relative
        {"01", ""},                // absent
        {"19", "42501371035023"},  // absolute
        {"09", "01000000000000"},  // enhanced
    };
    for (const Case& c : cases) {
        const std::string line = std::string("07912143658709F1") + c.firstOctet +
                                 "000B813118325476F80008" + c.validity + "04" + Ucs2Hex(u"短信");
        const SmsPduRecord record = StoredSubmit(line);
        EXPECT_STREQ(record.scNumber, "12345678901");
        EXPECT_STREQ(record.number, "13812345678");
        EXPECT_EQ(record.text, Console(u"短信")) << c.firstOctet;
        // A submit carries no service-centre timestamp, so the field stays empty and so does its
        // formatted form.
        EXPECT_STREQ(record.scTimestamp, "");
        EXPECT_EQ(ScTimestampText(record), "");
        EXPECT_EQ(record.concatenated, 0);
    }
}

// Every field stays terminated inside its array, whatever the line holds.
void ExpectBounded(const SmsPduRecord& record) {
    EXPECT_LT(strnlen(record.scNumber, sizeof record.scNumber), sizeof record.scNumber);
    EXPECT_LT(strnlen(record.number, sizeof record.number), sizeof record.number);
    EXPECT_LT(strnlen(record.scTimestamp, sizeof record.scTimestamp), sizeof record.scTimestamp);
    EXPECT_LT(strnlen(record.text, sizeof record.text), sizeof record.text);
    EXPECT_LT(strnlen(record.rawUserData, sizeof record.rawUserData), sizeof record.rawUserData);
}

// Cuts the longest sample at every length through both decoders. The number and the text of a cut
// line may only be shorter than or equal to those of the whole line.
TEST_P(DecoderTest, TruncatedLinesGiveShorterFieldsNeverMore) {
    const std::string whole = GAMMU_7BIT_PARTS[0];
    const SmsPduRecord full = Deliver(whole);
    for (size_t length = 0; length <= whole.size(); ++length) {
        const SmsPduRecord cut = Deliver(whole.substr(0, length));
        ExpectBounded(cut);
        const SmsPduRecord cutSubmit = StoredSubmit(whole.substr(0, length));
        ExpectBounded(cutSubmit);
        EXPECT_LE(std::strlen(cut.number), std::strlen(full.number));
        EXPECT_LE(std::strlen(cut.text), std::strlen(full.text));
    }
    EXPECT_STREQ(Deliver("").text, "");
    // A service-centre length of 8 with no digits behind it leaves the number empty.
    EXPECT_STREQ(Deliver("08").scNumber, "");
    // A zero inside the line ends it.
    EXPECT_STREQ(Deliver(std::string(GAMMU_7BIT_ABCDEFG).insert(40, 1, '\0')).text, "");
}

// Lengths of FF against fillers of '1', and a line of non-hex 'Z', must all stay within the
// arrays.
TEST_P(DecoderTest, OverLongFieldsAreCutToTheirArrays) {
    const std::string filler(2000, '1');
    // Service centre and address lengths of 255, UDL 255 for each alphabet.
    const std::string lines[] = {
        "FF91" + filler,
        "0004FF91" + filler,
        "00043F91" + filler,
        DeliverLine("44", "08", "FF", "050003010101" + filler),
        DeliverLine("44", "00", "FF", "050003010101" + filler),
        DeliverLine("44", "04", "FF", "050003010101" + filler),
        DeliverLine("04", "F5", "FF", filler),
        std::string(3000, 'Z'),
    };
    for (const std::string& line : lines) {
        const SmsPduRecord record = Deliver(line);
        ExpectBounded(record);
        EXPECT_LE(std::strlen(record.scNumber), 15u);
        EXPECT_LE(std::strlen(record.number), 32u);
        ExpectBounded(StoredSubmit(line));
    }
    // UCS-2 user data is read up to 140 octets, 7-bit up to 160 septets.
    EXPECT_EQ(Deliver(lines[3]).rawUserDataLength, 2 * (140 - 6));
    // The filler's octets are 0x11. Decoding stops at 140 octets or 160 septets, just as the
    // direct UnpackSeptets call with those limits does.
    EXPECT_EQ(Deliver(DeliverLine("04", "00", "FF", filler)).text,
              UnpackSeptets(std::vector<uint8_t>(140, 0x11).data(), 140, 160));
}

// Each TEST_P runs under both code pages, once for GBK output and once for UTF-8.
INSTANTIATE_TEST_SUITE_P(CodePages, DecoderTest,
                         ::testing::Values(codec_test::GBK, codec_test::UTF8));

}  // namespace
