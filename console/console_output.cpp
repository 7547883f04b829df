// Coloured console output through the platform's console attribute.
#include "console/console_output.h"

#include <iostream>

#include "platform/console.h"

namespace {

void PrintInColour(uint16_t attribute, const std::string& text) {
    platform::SetConsoleColor(attribute);
    std::cout << text;
    std::cout.flush();
    platform::SetConsoleColor(platform::CONSOLE_COLOR_NORMAL);
}

}  // namespace

void PrintGreen(const std::string& text) {
    PrintInColour(platform::CONSOLE_COLOR_GREEN, text);
}

void PrintRed(const std::string& text) {
    PrintInColour(platform::CONSOLE_COLOR_RED, text);
}
