#include "drivers/reply_text.h"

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

}  // namespace reply
