// A reply as a modem with other line ends sends it: every CR LF of a text given with CR LF
// line ends becomes `lineEnd` (a lone CR, a lone LF). Header only, for the tests and the
// benchmarks.
#pragma once

#include <string>

inline std::string WithLineEnds(const std::string& text, const char* lineEnd) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += lineEnd;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}
