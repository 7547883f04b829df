#include "codec/pdu_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "codec/pdu_decoder.h"
#include "codec_test_support.h"
#include "platform/clock.h"

namespace {

using codec_test::ChineseText;
using codec_test::Console;
using codec_test::Ucs2Hex;

SmsPduRecord Outgoing(const char* serviceCentre, const char* number, bool national,
                      const std::string& text) {
    SmsPduRecord record;
    std::strncpy(record.scNumber, serviceCentre, sizeof record.scNumber - 1);
    std::strncpy(record.number, number, sizeof record.number - 1);
    record.nationalNumber = national ? 1 : 0;
    record.dataCoding = 0x08;
    std::strncpy(record.text, text.c_str(), sizeof record.text - 1);
    record.fullText = text;
    return record;
}

// The AT+CMGS length of a concatenated part, as the sending driver computes it.
int PartCommandLength(const std::string& part) {
    const int serviceCentreOctets = std::stoi(part.substr(0, 2), nullptr, 16);
    return static_cast<int>(part.size()) / 2 - (serviceCentreOctets + 1);
}

class EncoderTest : public codec_test::CodePageTest {};

std::string HexOctet(size_t value) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[(value >> 4) & 0x0F], digits[value & 0x0F]};
}

std::string UserDataLength(const std::string& part, size_t headerLength) {
    return part.substr(headerLength, 2);
}

TEST(EncodeSubmitPduTest, WritesTheWorkedExampleToTheByte) {
    const SubmitPduText pdu = EncodeSubmitPdu(Outgoing("+12345678901", "13812345678", true, "AB"));
    EXPECT_EQ(pdu.pduText, "07912143658709F111000B813118325476F80008AA0400410042\x1A");
    EXPECT_EQ(pdu.commandText, "AT+CMGS=18\r");
}

TEST(EncodeSubmitPduTest, WritesAddressesFromTheirDigits) {
    struct Case {
        const char* serviceCentre;
        const char* number;
        bool national;
        const char* expectedPdu;
    } cases[] = {
        // The service centre with or without "+": the same field.
        {"12345678901", "13812345678", true, "07912143658709F111000B813118325476F80008AA00"},
        // International destination, even digit count.
        {"+8613800100500", "8613812345678", false,
         "0891683108100005F011000D91683118325476F80008AA00"},
        // A "+" marks an international number whatever the national flag says.
        {"+8613800100500", "+85291234567", true, "0891683108100005F011000B915892214365F70008AA00"},
        // No service centre: length 0, the modem uses the one it has stored.
        {"", "10086", true, "00110005810180F60008AA00"},
    };
    for (const Case& c : cases) {
        const SubmitPduText pdu =
            EncodeSubmitPdu(Outgoing(c.serviceCentre, c.number, c.national, ""));
        EXPECT_EQ(pdu.pduText, std::string(c.expectedPdu) + "\x1A") << c.number;
    }
}

TEST_P(EncoderTest, SinglePduCarriesUpToSeventyCodeUnitsAndCountsTheTpdu) {
    for (size_t n : {0, 1, 35, 70}) {
        const std::u16string text = ChineseText(n);
        for (const char* serviceCentre : {"", "+8613800100500"}) {
            const SubmitPduText pdu =
                EncodeSubmitPdu(Outgoing(serviceCentre, "13812345678", true, Console(text)));
            const std::string tail = "0008AA" + HexOctet(2 * n) + Ucs2Hex(text) + "\x1A";
            ASSERT_GE(pdu.pduText.size(), tail.size());
            EXPECT_EQ(pdu.pduText.substr(pdu.pduText.size() - tail.size()), tail) << n;
            EXPECT_EQ(pdu.commandText, "AT+CMGS=" + std::to_string(14 + 2 * n) + "\r");
        }
    }
}

TEST_P(EncoderTest, SinglePduStopsAtOneHundredFortyOctets) {
    const SubmitPduText pdu =
        EncodeSubmitPdu(Outgoing("", "13812345678", true, Console(ChineseText(90))));
    EXPECT_EQ(pdu.pduText, "0011000B813118325476F80008AA8C" + Ucs2Hex(ChineseText(70)) + "\x1A");
    EXPECT_EQ(pdu.commandText, "AT+CMGS=154\r");
}

TEST_P(EncoderTest, ConcatenatedPartsFollowTheWorkedExample) {
    gConcatReference = {0x29, true};
    const std::u16string text = ChineseText(71);
    const std::vector<std::string> parts =
        EncodeConcatenatedPdus(Outgoing("+12345678901", "13812345678", true, Console(text)));
    const std::string header =
        "07912143658709F1"
        "5100"
        "0BA1"
        "3118325476F8"
        "0008A7";
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0], header + "8C0500032A0201" + Ucs2Hex(text.substr(0, 67)));
    EXPECT_EQ(parts[1], header + "0E0500032A0202" + Ucs2Hex(text.substr(67)));
    EXPECT_EQ(parts[0].size(), header.size() + 14 + 268);
    EXPECT_EQ(PartCommandLength(parts[0]), 154);
    EXPECT_EQ(PartCommandLength(parts[1]), 28);
    EXPECT_EQ(BuildSubmitHeader(Outgoing("+12345678901", "13812345678", true, "")), header);
}

TEST_P(EncoderTest, ConcatenatedPartsSplitEverySixtySevenCodeUnits) {
    struct Case {
        std::u16string text;
        std::vector<std::string> userDataLengths;
        bool utf8Only;
    } cases[] = {
        {std::u16string(100, u'a'), {"8C", "48"}, false},  // 200 octets of ASCII: two parts
        {ChineseText(134), {"8C", "8C"}, false},           // an exact multiple of 134 octets
        {ChineseText(135), {"8C", "8C", "08"}, false},
        // A surrogate pair at the end of a part moves whole into the next one.
        {std::u16string(66, u'a') + u"\U0001F600" + u"b", {"8A", "0C"}, true},
    };
    const size_t headerLength = BuildSubmitHeader(Outgoing("", "13812345678", true, "")).size();
    const bool utf8 = std::string(GetParam()) == codec_test::UTF8;
    for (const Case& c : cases) {
        if (c.utf8Only && !utf8) continue;  // GBK holds no emoji
        const std::vector<std::string> parts =
            EncodeConcatenatedPdus(Outgoing("", "13812345678", true, Console(c.text)));
        ASSERT_EQ(parts.size(), c.userDataLengths.size());
        std::string joined;
        for (size_t k = 0; k < parts.size(); ++k) {
            EXPECT_EQ(UserDataLength(parts[k], headerLength), c.userDataLengths[k]) << k;
            joined += parts[k].substr(headerLength + 14);
        }
        EXPECT_EQ(joined, Ucs2Hex(c.text));
    }
}

TEST(EncodeConcatenatedPdusTest, StopsAtTwoHundredFiftyFiveParts) {
    const std::vector<std::string> parts =
        EncodeConcatenatedPdus(Outgoing("", "10086", true, std::string(67 * 256, 'x')));
    ASSERT_EQ(parts.size(), 255u);
    EXPECT_EQ(parts.back().substr(parts.back().size() - 268 - 4, 4), "FFFF");  // count, sequence
}

TEST(EncodeConcatenatedPdusTest, EmptyTextGivesNoParts) {
    EXPECT_TRUE(EncodeConcatenatedPdus(Outgoing("", "10086", true, "")).empty());
}

TEST(ConcatReferenceTest, AdvancesOncePerMessageFromOneToTwoHundredFiftyFive) {
    gConcatReference = {253, true};
    const SmsPduRecord record = Outgoing("", "10086", true, std::string(100, 'x'));
    const size_t referenceAt = BuildSubmitHeader(record).size() + 2 + 6;
    std::vector<std::string> references;
    for (int i = 0; i < 3; ++i) {
        for (const std::string& part : EncodeConcatenatedPdus(record)) {
            references.push_back(part.substr(referenceAt, 2));
        }
    }
    // Each message's parts share its reference; after 255 comes 1.
    EXPECT_EQ(references, (std::vector<std::string>{"FE", "FE", "FF", "FF", "01", "01"}));
}

TEST(ConcatReferenceTest, FirstReferenceIsTheClockSeedPlusOne) {
    gConcatReference = ConcatReferenceState{};
    const uint64_t before = platform::MonotonicMs();
    const uint8_t first = NextConcatReference();
    const uint64_t after = platform::MonotonicMs();
    EXPECT_TRUE(gConcatReference.seeded);
    // The seed is the clock modulo 255 at some instant of the call.
    bool seededFromTheClock = false;
    for (uint64_t now = before; now <= after && !seededFromTheClock; ++now) {
        seededFromTheClock = first == now % 255 + 1;
    }
    EXPECT_TRUE(seededFromTheClock) << int{first} << " between " << before << " and " << after;
    EXPECT_EQ(NextConcatReference(), first == 255 ? 1 : first + 1);
}

// Several devices send at once: senders drawing references together never get the same one
// while fewer than 255 are drawn.
TEST(ConcatReferenceTest, ConcurrentSendersGetReferencesOfTheirOwn) {
    gConcatReference = {0, true};
    constexpr int SENDERS = 4;
    constexpr int EACH = 60;
    std::vector<std::vector<uint8_t>> drawn(SENDERS);
    std::vector<std::thread> senders;
    for (int s = 0; s < SENDERS; ++s) {
        senders.emplace_back([&drawn, s] {
            for (int i = 0; i < EACH; ++i) drawn[s].push_back(NextConcatReference());
        });
    }
    for (std::thread& sender : senders) sender.join();
    std::set<uint8_t> distinct;
    for (const std::vector<uint8_t>& references : drawn) {
        distinct.insert(references.begin(), references.end());
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(SENDERS * EACH));
    EXPECT_EQ(gConcatReference.value, SENDERS * EACH);
}

// What the encoder writes, read back by the decoder for stored SMS-SUBMIT PDUs.
TEST_P(EncoderTest, DecodingWhatTheEncoderWroteGivesBackNumberAndText) {
    const std::u16string texts[] = {
        u"Hi",
        std::u16string(70, u'z'),  // exactly full
        ChineseText(3),
        ChineseText(70),  // exactly full
        std::u16string(150, u'q') + u"!",
        ChineseText(200),
        u"混合 mixed 文本 " + ChineseText(90),
    };
    for (const std::u16string& text : texts) {
        const SmsPduRecord record = Outgoing("+8613800100500", "13812345678", true, Console(text));
        std::vector<std::string> pdus;
        if (text.size() <= 70) {
            std::string single = EncodeSubmitPdu(record).pduText;
            single.pop_back();  // Ctrl-Z
            pdus.push_back(single);
        } else {
            pdus = EncodeConcatenatedPdus(record);
        }
        std::string joined;
        for (const std::string& pdu : pdus) {
            SmsPduRecord decoded;
            DecodeStoredSubmitPdu(pdu, decoded);
            EXPECT_STREQ(decoded.number, "13812345678");
            EXPECT_STREQ(decoded.scNumber, "8613800100500");
            EXPECT_EQ(decoded.dataCoding, 0x08);
            joined += decoded.text;
        }
        EXPECT_EQ(joined, Console(text)) << text.size() << " units";
    }
}

// ---- The gateway's encoder ----

SubmitOptions Gateway(const char* destination, const char* serviceCentre, bool report,
                      uint8_t reference = 0) {
    SubmitOptions options;
    options.destination = destination;
    options.serviceCentre = serviceCentre;
    options.statusReport = report;
    options.reference = reference;
    return options;
}

std::vector<std::string> Pdus(const std::vector<SubmitPart>& parts) {
    std::vector<std::string> pdus;
    for (const SubmitPart& part : parts) pdus.push_back(part.pdu);
    return pdus;
}

std::u16string LinesOfSevenBitText() {
    std::u16string text;
    for (int i = 0; i < 8; ++i) {
        text +=
            u"Line 0" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u": price $5 @ home; ";
    }
    return text;
}

// "短信" `times` times.
std::u16string ShortMessageText(size_t times) {
    std::u16string text;
    for (size_t i = 0; i < times; ++i) text += u"短信";
    return text;
}

// Each expected PDU is what python3-gammu 1.42 writes for the same message (EncodeSMS, then
// EncodePDU with layout Submit, validity "1D", type Status_Report where a report is asked
// for, and the concatenation reference set in its header), so two encoders agree on every
// octet: first octet, address types, septet packing with the fill bit, header and lengths.
TEST(EncodeSubmitPartsTest, WritesWhatAnIndependentEncoderWrites) {
    const struct {
        const char* name;
        std::u16string text;
        SubmitOptions options;
        std::vector<std::string> expected;
    } cases[] = {
        {"7-bit, one part, status report",
         u"hello",
         Gateway("13812345678", "+8613800100500", true),
         {"0891683108100005F031000B813118325476F80000A705E8329BFD06"}},
        {"7-bit, two parts",
         LinesOfSevenBitText(),
         Gateway("+8613812345678", "+8613800100500", false, 0x2A),
         {"0891683108100005F051000D91683118325476F80000A7A00500032A0201986977190483E94070797A5"
          "C06096A200008FD6E97772066DA5D06C1623A105C9E1E9741821A080042BFDBE51D889976974130990E"
          "0497A7C76590A0060280D0EF76790762A6DD65106CA603C1E5E9711924A8810020F4BB5DDE81986977"
          "1904A3E94070797A5C06096A200008FD6E97772066DA5D06C16A3A105C9E1E9741821A080042BFDB",
          "0891683108100005F051000D91683118325476F80000A73E0500032A0202CA3B1033ED2E8360361D082"
          "E4F8FCB20410D0400A1DFEDF20EC44CBBCB20D84D0782CBD3E3324850030140E877BBBC0301"}},
        {"UCS-2, one part, status report",
         u"你好",
         Gateway("10086", "+8613800100500", true),
         {"0891683108100005F0310005810180F60008A7044F60597D"}},
        {"UCS-2, two parts, status report, country code after 00",
         ShortMessageText(40),
         Gateway("008613812345678", "+8613800100500", true, 7),
         {"0891683108100005F071000D91683118325476F80008A78C050003070201" +
              Ucs2Hex(ShortMessageText(40).substr(0, 67)),
          "0891683108100005F071000D91683118325476F80008A720050003070202" +
              Ucs2Hex(ShortMessageText(40).substr(67))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SubmitPart> parts;
        ASSERT_TRUE(EncodeSubmitParts(c.text, c.options, parts));
        EXPECT_EQ(Pdus(parts), c.expected);
        for (const SubmitPart& part : parts) {
            // The AT+CMGS length counts the octets behind the service centre field.
            EXPECT_EQ(part.tpduOctets, PartCommandLength(part.pdu));
        }
    }
}

TEST(EncodeSubmitPartsTest, WritesTheDestinationByTheNumberRules) {
    const struct {
        const char* destination;
        const char* field;  // digit count, type of address, swapped digits
    } cases[] = {
        {"13812345678", "0B813118325476F8"},        // mainland mobile without country code
        {"8613812345678", "0D91683118325476F8"},    // with country code
        {"008613812345678", "0D91683118325476F8"},  // the international prefix dropped
        {"+8613812345678", "0D91683118325476F8"},   // "+": international, no rule needed
        {"85291234567", "0B915892214365F7"},        // Hong Kong with its code
        {"91234567", "088119325476"},               // Hong Kong without
        {"10086", "05810180F6"},                    // a service number
        {"+1", "0191F1"},                           // one digit, odd: padded with F
    };
    for (const auto& c : cases) {
        std::vector<SubmitPart> parts;
        ASSERT_TRUE(EncodeSubmitParts(u"x", Gateway(c.destination, "", false), parts))
            << c.destination;
        // Behind "00" (service centre), the first octet and the message reference.
        EXPECT_EQ(parts[0].pdu.substr(6, std::strlen(c.field)), c.field) << c.destination;
    }
}

TEST(EncodeSubmitPartsTest, RefusesWhatNoPduCanCarry) {
    const std::u16string septets255Parts(153 * 255, u'a');
    const struct {
        const char* name;
        std::u16string text;
        SubmitOptions options;
        bool encoded;
        size_t parts;
    } cases[] = {
        {"255 parts", septets255Parts, Gateway("10086", "", false), true, 255},
        {"256 parts", septets255Parts + u"a", Gateway("10086", "", false), false, 0},
        {"256 UCS-2 parts", std::u16string(67 * 255 + 1, u'中'), Gateway("10086", "", false), false,
         0},
        {"no destination", u"hi", Gateway("", "", false), false, 0},
        {"only a plus", u"hi", Gateway("+", "", false), false, 0},
        {"a letter", u"hi", Gateway("1380013800a", "", false), false, 0},
        {"a plus inside", u"hi", Gateway("86+138", "", false), false, 0},
        {"20 digits", u"hi", Gateway("12345678901234567890", "", false), true, 1},
        {"21 digits", u"hi", Gateway("123456789012345678901", "", false), false, 0},
        {"service centre of 21 digits", u"hi", Gateway("10086", "+123456789012345678901", false),
         false, 0},
    };
    for (const auto& c : cases) {
        std::vector<SubmitPart> parts(3);
        EXPECT_EQ(EncodeSubmitParts(c.text, c.options, parts), c.encoded) << c.name;
        EXPECT_EQ(parts.size(), c.parts) << c.name;
    }
}

TEST(EncodeSubmitPartsTest, AnEmptyTextIsOnePduWithoutUserData) {
    std::vector<SubmitPart> parts;
    ASSERT_TRUE(EncodeSubmitParts(u"", Gateway("10086", "", true), parts));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].pdu, "00310005810180F60000A700");
    EXPECT_EQ(parts[0].tpduOctets, 11);
}

// What the gateway sends, read back by the program's own decoder (the simulator logs the text
// of every PDU it receives this way): 7-bit parts behind their header, an escape never cut
// from its character, the status report request ignored by the reader.
TEST_P(EncoderTest, SevenBitPartsReadBackWhole) {
    const std::u16string text =
        std::u16string(152, u'a') + u"\u20AC[x] ~{y}^|\\ " + std::u16string(150, u'b') + u"end";
    std::vector<SubmitPart> parts;
    ASSERT_TRUE(EncodeSubmitParts(text, Gateway("13812345678", "+8613800100500", true, 9), parts));
    ASSERT_EQ(parts.size(), 3u);
    std::string joined;
    for (size_t k = 0; k < parts.size(); ++k) {
        SmsPduRecord decoded;
        DecodeStoredSubmitPdu(parts[k].pdu, decoded);
        EXPECT_EQ(decoded.dataCoding, 0x00);
        EXPECT_STREQ(decoded.number, "13812345678");
        EXPECT_EQ(parts[k].pdu.substr(18, 2), "71");  // header and status report request
        joined += decoded.text;
    }
    // The euro sign takes two septets and does not fit behind 152 others: it opens part 2.
    EXPECT_EQ(parts[0].pdu.substr(parts[0].pdu.size() - 2 * 140 - 2, 2), "9F");  // 7 + 152
    EXPECT_EQ(joined, Console(text));
}

INSTANTIATE_TEST_SUITE_P(CodePages, EncoderTest,
                         ::testing::Values(codec_test::GBK, codec_test::UTF8));

}  // namespace
