#include "codec/sms_segments.h"

#include <unordered_map>

#include "codec/gsm7_alphabet.h"
#include "platform/code_page.h"

namespace {

constexpr uint8_t SEPTET_COUNT = 0x80;

// Character to septet(s): the low byte is the septet, 0x100 marks an extension character
// (written behind GSM7_ESCAPE). Built once from the decoding tables, so both directions
// share one alphabet.
const std::unordered_map<char16_t, uint16_t>& SeptetTable() {
    static const std::unordered_map<char16_t, uint16_t> table = [] {
        std::unordered_map<char16_t, uint16_t> built;
        for (uint8_t septet = 0; septet < SEPTET_COUNT; ++septet) {
            // The escape septet decodes as a space; a space is written as 0x20.
            if (septet == GSM7_ESCAPE) continue;
            built.emplace(Gsm7DefaultCharacter(septet), septet);
        }
        for (uint8_t septet = 0; septet < SEPTET_COUNT; ++septet) {
            const char16_t extended = Gsm7ExtensionCharacter(septet);
            if (extended != 0) built.emplace(extended, static_cast<uint16_t>(0x100 | septet));
        }
        return built;
    }();
    return table;
}

// The room of one piece of the text: septets, or code units for UCS-2.
size_t WeightOf(const std::u16string& text, size_t index, SMS_ALPHABET_t alphabet) {
    if (alphabet == SMS_ALPHABET_UCS2) {
        const bool pair = platform::IsHighSurrogate(text[index]) && index + 1 < text.size() &&
                          platform::IsLowSurrogate(text[index + 1]);
        return pair ? 2 : 1;
    }
    uint8_t septets[2];
    const size_t count = Gsm7SeptetsOf(text[index], septets);
    return count == 0 ? 1 : count;
}

// How many code units of the text one piece spans (a surrogate pair is one piece).
size_t UnitsOf(const std::u16string& text, size_t index, SMS_ALPHABET_t alphabet) {
    return alphabet == SMS_ALPHABET_UCS2 ? WeightOf(text, index, alphabet) : 1;
}

size_t TotalWeight(const std::u16string& text, SMS_ALPHABET_t alphabet) {
    size_t total = 0;
    for (size_t i = 0; i < text.size(); i += UnitsOf(text, i, alphabet)) {
        total += WeightOf(text, i, alphabet);
    }
    return total;
}

size_t SingleRoom(SMS_ALPHABET_t alphabet) {
    return alphabet == SMS_ALPHABET_GSM7 ? GSM7_SINGLE_SEPTETS : UCS2_SINGLE_UNITS;
}

size_t PartRoom(SMS_ALPHABET_t alphabet) {
    return alphabet == SMS_ALPHABET_GSM7 ? GSM7_PART_SEPTETS : UCS2_PART_UNITS;
}

// Calls take(begin, end) for each span of code units that fills at most `room`, in order;
// returns the count. A text that is empty gives none.
template <typename Take>
size_t ForEachSpan(const std::u16string& text, SMS_ALPHABET_t alphabet, size_t room, Take take) {
    if (text.empty()) return 0;
    size_t spans = 0;
    size_t begin = 0;
    size_t used = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t weight = WeightOf(text, i, alphabet);
        if (used + weight > room) {
            take(begin, i);
            ++spans;
            begin = i;
            used = 0;
        }
        used += weight;
        i += UnitsOf(text, i, alphabet);
    }
    take(begin, text.size());
    return spans + 1;
}

// Calls take(begin, end) for each part's span of code units, in order; returns the count.
template <typename Take>
size_t ForEachPart(const std::u16string& text, SMS_ALPHABET_t alphabet, Take take) {
    if (text.empty()) return 0;
    if (TotalWeight(text, alphabet) <= SingleRoom(alphabet)) {
        take(size_t{0}, text.size());
        return 1;
    }
    return ForEachSpan(text, alphabet, PartRoom(alphabet), take);
}

}  // namespace

size_t Gsm7SeptetsOf(char16_t character, uint8_t septets[2]) {
    const auto& table = SeptetTable();
    const auto found = table.find(character);
    if (found == table.end()) return 0;
    if ((found->second & 0x100) == 0) {
        septets[0] = static_cast<uint8_t>(found->second);
        return 1;
    }
    septets[0] = GSM7_ESCAPE;
    septets[1] = static_cast<uint8_t>(found->second & 0x7F);
    return 2;
}

SMS_ALPHABET_t ChooseSmsAlphabet(const std::u16string& text) {
    uint8_t septets[2];
    for (const char16_t unit : text) {
        if (Gsm7SeptetsOf(unit, septets) == 0) return SMS_ALPHABET_UCS2;
    }
    return SMS_ALPHABET_GSM7;
}

bool Utf16ToGsm7(const std::u16string& text, std::vector<uint8_t>& septets) {
    septets.clear();
    septets.reserve(text.size());
    for (const char16_t unit : text) {
        uint8_t own[2];
        const size_t count = Gsm7SeptetsOf(unit, own);
        if (count == 0) return false;
        septets.insert(septets.end(), own, own + count);
    }
    return true;
}

std::vector<std::u16string> SplitSmsText(const std::u16string& text, SMS_ALPHABET_t alphabet) {
    std::vector<std::u16string> parts;
    ForEachPart(text, alphabet, [&](size_t begin, size_t end) {
        parts.push_back(text.substr(begin, end - begin));
    });
    return parts;
}

std::vector<std::u16string> CutIntoParts(const std::u16string& text, SMS_ALPHABET_t alphabet) {
    std::vector<std::u16string> parts;
    ForEachSpan(text, alphabet, PartRoom(alphabet), [&](size_t begin, size_t end) {
        parts.push_back(text.substr(begin, end - begin));
    });
    return parts;
}

size_t CountSmsParts(const std::u16string& text, SMS_ALPHABET_t alphabet) {
    return ForEachPart(text, alphabet, [](size_t, size_t) {});
}
