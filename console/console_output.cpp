// Coloured console output through the platform's console attribute, and the filter for modem
// text on the console.
#include "console/console_output.h"

#include <iostream>

#include "platform/code_page.h"
#include "platform/console.h"

namespace {

void PrintInColour(uint16_t attribute, const std::string& text) {
    platform::SetConsoleColor(attribute);
    std::cout << text;
    std::cout.flush();
    platform::SetConsoleColor(platform::CONSOLE_COLOR_NORMAL);
}

constexpr unsigned char DELETE_CHARACTER = 0x7F;
// U+0080 to U+009F in UTF-8: this lead byte, then a byte in the range below.
constexpr unsigned char C1_LEAD = 0xC2;
constexpr unsigned char C1_FIRST = 0x80;
constexpr unsigned char C1_LAST = 0x9F;

}  // namespace

void PrintGreen(const std::string& text) {
    PrintInColour(platform::CONSOLE_COLOR_GREEN, text);
}

void PrintRed(const std::string& text) {
    PrintInColour(platform::CONSOLE_COLOR_RED, text);
}

std::string MakePrintable(const std::string& text, TEXT_SHAPE_t shape) {
    const bool utf8 = platform::ConsoleIsUtf8();
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool layout = byte == '\n' || byte == '\t';
        if ((byte < 0x20 && !(layout && shape == TEXT_MULTI_LINE)) || byte == DELETE_CHARACTER) {
            shown += '?';
            continue;
        }
        if (utf8 && byte == C1_LEAD && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= C1_FIRST && next <= C1_LAST) {
                shown += '?';
                ++i;
                continue;
            }
        }
        shown += text[i];
    }
    return shown;
}
