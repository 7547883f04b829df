#include "drivers/reply_text.h"

#include <cctype>
#include <utility>

#include "codec/text_convert.h"

namespace reply {

std::string Slice(const std::string& text, int64_t start, int64_t length) {
    const int64_t size = static_cast<int64_t>(text.size());
    if (start < 0 || start >= size || length <= 0) return std::string();
    if (length > size - start) length = size - start;
    return text.substr(static_cast<size_t>(start), static_cast<size_t>(length));
}

std::string TrimEach(std::string text, std::initializer_list<char> characters) {
    for (char c : characters) text = TrimChar(std::move(text), c);
    return text;
}

std::string TrimLineEnds(std::string text) {
    return TrimEach(std::move(text), {'\r', '\n', '\r', '\n'});
}

std::string TrimBlanks(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

int32_t LeadingNumber(const std::string& text) {
    constexpr int64_t LIMIT = 1000000000;
    size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    int64_t value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        value = value * 10 + (text[pos] - '0');
        if (value > LIMIT) value = LIMIT;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace reply
