// Coloured console output. All console output of the program goes to std::cout; these write
// their text while the colour is in force and then return to the normal grey (0x07), not to
// whatever colour was in force before. Callers write the line end separately, in normal grey.
#pragma once

#include <string>

// Bright green (0x0A): prompts, the help banner, success lines.
void PrintGreen(const std::string& text);

// Bright red (0x0C): errors and failure lines.
void PrintRed(const std::string& text);
