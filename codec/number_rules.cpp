// The destination rules are an ordered list of whole-string patterns (ECMAScript grammar),
// compiled once on first use. In the bracket classes "[6|9]" and "[66|68]" the "|" is a
// literal character; numbers arrive as digits, so they act as 6-or-9 and 6-or-8.
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 with the sanitizers reports a false "may be used uninitialized" inside the regex
// compiler of libstdc++ (the std::function in its states). The pragma must come before any
// standard header that brings std::function in.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "codec/number_rules.h"

#include <regex>

namespace {

struct DestinationRule {
    const char* pattern;
    bool hasCountryCode;
};

constexpr DestinationRule DESTINATION_RULES[] = {
    {"00861\\d{10}|861\\d{10}", true},
    {"1\\d{10}", false},
    {"\\d{5}", false},
    {"00852[6|9]\\d{7}|852[6|9]\\d{7}", true},
    {"[6|9]\\d{7}", false},
    {"008536[66|68]\\d{5}|853[66|68]\\d{5}", true},
    {"[66|68]\\d{5}|853\\d{11}", false},
};
constexpr size_t RULE_COUNT = sizeof(DESTINATION_RULES) / sizeof(DESTINATION_RULES[0]);

// No rule matches more than 15 characters. Longer texts are answered without the matcher,
// whose backtracking depth grows with the input.
constexpr size_t LONGEST_MATCH = 15;

struct CompiledRules {
    std::regex patterns[RULE_COUNT];
    CompiledRules() {
        for (size_t i = 0; i < RULE_COUNT; ++i) {
            patterns[i] = std::regex(DESTINATION_RULES[i].pattern, std::regex::ECMAScript);
        }
    }
};

const CompiledRules& Rules() {
    static const CompiledRules rules;  // thread-safe one-time initialisation
    return rules;
}

constexpr size_t DESTINATION_MIN_LENGTH = 5;
constexpr size_t DESTINATION_MAX_LENGTH = 29;

bool IsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

bool IsValidDestination(const std::string& number) {
    if (number.size() < DESTINATION_MIN_LENGTH || number.size() > DESTINATION_MAX_LENGTH) {
        return false;
    }
    if (number[0] != '+' && !IsDecimalDigit(number[0])) return false;
    for (size_t i = 1; i < number.size(); ++i) {
        if (!IsDecimalDigit(number[i])) return false;
    }
    return true;
}

int32_t DestinationRuleOf(const std::string& number) {
    if (number.size() > LONGEST_MATCH) return 0;
    const CompiledRules& rules = Rules();
    for (size_t i = 0; i < RULE_COUNT; ++i) {
        if (std::regex_match(number, rules.patterns[i])) return static_cast<int32_t>(i + 1);
    }
    return 0;
}

bool ClassifyDestination(const std::string& number) {
    const int32_t rule = DestinationRuleOf(number);
    return rule > 0 && DESTINATION_RULES[rule - 1].hasCountryCode;
}

std::string StripInternationalPrefix(const std::string& number, bool hasCountryCode) {
    if (hasCountryCode && number.size() > 2 && number.compare(0, 2, "00") == 0) {
        return number.substr(2);
    }
    return number;
}

namespace {

// The digits of a number without its "+", its international prefix and its trunk zeros.
std::string SubscriberDigits(const std::string& number) {
    std::string digits;
    for (char c : number) {
        if (IsDecimalDigit(c)) digits += c;
    }
    const size_t zeros = digits.find_first_not_of('0');
    return zeros == std::string::npos ? std::string() : digits.substr(zeros);
}

// Digits a country code and its like may add in front of a national number.
constexpr size_t MOST_EXTRA_DIGITS = 4;

}  // namespace

bool SameSubscriber(const std::string& dialled, const std::string& reported) {
    const std::string a = SubscriberDigits(dialled);
    const std::string b = SubscriberDigits(reported);
    if (a.empty() || b.empty()) return false;
    const std::string& longer = a.size() >= b.size() ? a : b;
    const std::string& shorter = a.size() >= b.size() ? b : a;
    return longer.size() - shorter.size() <= MOST_EXTRA_DIGITS &&
           longer.compare(longer.size() - shorter.size(), shorter.size(), shorter) == 0;
}
