#include "codec/number_rules.h"

#include <gtest/gtest.h>

namespace {

struct DestinationCase {
    const char* number;
    int32_t rule;  // the rule that decides it, 0 for none
    bool hasCountryCode;
};

class ClassifyDestinationTest : public ::testing::TestWithParam<DestinationCase> {};

// A rule without a country code answers as no rule does; the deciding rule tells them apart.
TEST_P(ClassifyDestinationTest, MatchesTheWholeNumberAgainstTheRulesInOrder) {
    EXPECT_EQ(DestinationRuleOf(GetParam().number), GetParam().rule) << GetParam().number;
    EXPECT_EQ(ClassifyDestination(GetParam().number), GetParam().hasCountryCode)
        << GetParam().number;
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, ClassifyDestinationTest,
    ::testing::Values(
        // Mainland China: 00861 or 861 and ten digits; a national mobile number.
        DestinationCase{"008613812345678", 1, true}, DestinationCase{"8613812345678", 1, true},
        DestinationCase{"00861381234567", 0, false}, DestinationCase{"13812345678", 2, false},
        DestinationCase{"86138123456789", 0, false},
        // Short service numbers.
        DestinationCase{"10086", 3, false}, DestinationCase{"1008", 0, false},
        // Hong Kong: 00852 or 852, then 6 or 9, then seven digits; a local number.
        DestinationCase{"0085291234567", 4, true}, DestinationCase{"85261234567", 4, true},
        DestinationCase{"85271234567", 0, false}, DestinationCase{"91234567", 5, false},
        // Macau as the rules write it: 008536 + 6|8 + five digits, or 853 + 6|8 + five; a
        // local number, or 853 and eleven digits.
        DestinationCase{"008536612345", 6, true}, DestinationCase{"853612345", 6, true},
        DestinationCase{"85366123456", 0, false}, DestinationCase{"812345", 7, false},
        DestinationCase{"85312345678901", 7, false},
        // A "+" is part of no pattern; substrings do not count; nothing long matches.
        DestinationCase{"+8613812345678", 0, false}, DestinationCase{"x8613812345678", 0, false},
        DestinationCase{"8613812345678 ", 0, false}, DestinationCase{"", 0, false},
        DestinationCase{"86138123456780000000000000000000000000000000000000", 0, false}));

TEST(ClassifyDestinationTest, TreatsABarInsideTheBracketClassesAsTheRulesWriteIt) {
    // "[6|9]" is a class of three characters; only digits reach the rules in practice.
    EXPECT_TRUE(ClassifyDestination("852|1234567"));
}

TEST(StripInternationalPrefixTest, DropsDoubleZeroOnlyFromNumbersWithACountryCode) {
    EXPECT_EQ(StripInternationalPrefix("008613812345678", true), "8613812345678");
    EXPECT_EQ(StripInternationalPrefix("8613812345678", true), "8613812345678");
    EXPECT_EQ(StripInternationalPrefix("0085291234567", false), "0085291234567");
    EXPECT_EQ(StripInternationalPrefix("00", true), "00");
    EXPECT_EQ(StripInternationalPrefix("001", true), "1");
}

TEST(StripInternationalPrefixTest, FollowsTheClassificationAsCallersChainThem) {
    for (const char* number : {"008613812345678", "0085291234567", "008536612345"}) {
        EXPECT_EQ(StripInternationalPrefix(number, ClassifyDestination(number)),
                  std::string(number).substr(2));
    }
    EXPECT_EQ(StripInternationalPrefix("0013812345678", ClassifyDestination("0013812345678")),
              "0013812345678");
}

TEST(SameSubscriberTest, MatchesADestinationWithTheRecipientAReportGives) {
    struct Case {
        const char* dialled;
        const char* reported;
        bool same;
    };
    const Case cases[] = {
        {"13800138000", "13800138000", true},
        {"13800138000", "+8613800138000", true},     // the country code in front
        {"+8613800138000", "13800138000", true},     // either way round
        {"008613800138000", "8613800138000", true},  // the international prefix
        {"013800138000", "+8613800138000", true},    // a national trunk zero
        {"10086", "10086", true},
        {"13800138000", "13800138001", false},
        {"13800138000", "1380013800", false},  // a digit lost at the end
        {"38000", "+861234538000", false},     // more than a country code in front
        {"13800138000", "", false},
        {"", "", false},
        {"000", "000", false},  // no digits once the zeros in front are gone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dialled) + " / " + c.reported);
        EXPECT_EQ(SameSubscriber(c.dialled, c.reported), c.same);
    }
}

}  // namespace
