/*
 * Trims reply text by applying TrimChar once per listed character, in list order, each to the
 * previous result.
 */
#include "drivers/reply_text.h"

#include <utility>

#include "codec/text_convert.h"

namespace reply {

std::string TrimEach(std::string text, std::initializer_list<char> characters) {
    for (char c : characters) text = TrimChar(std::move(text), c);
    return text;
}

std::string TrimLineEnds(std::string text) {
    return TrimEach(std::move(text), {'\r', '\n', '\r', '\n'});
}

}  // namespace reply
