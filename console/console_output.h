// Console output: coloured text, and the one rule that makes text from a modem safe to show.
// All console output of the program goes to std::cout; the coloured writers write their text
// while the colour is in force and then return to the normal grey (0x07), not to whatever
// colour was in force before. Callers write the line end separately, in normal grey.
#pragma once

#include <string>

// Bright green (0x0A): prompts, the help banner, success lines.
void PrintGreen(const std::string& text);

// Bright red (0x0C): errors and failure lines.
void PrintRed(const std::string& text);

// Whether a text may keep its own line ends and tabs (a message body, a modem's error answer)
// or must stay on one line (a table cell, a number, a time).
enum TEXT_SHAPE_t { TEXT_MULTI_LINE, TEXT_ONE_LINE };

// Text that came from a modem, made safe for a terminal: every control character (an escape
// sequence would steer the terminal, a CR overwrite the line, a BEL ring) is shown as '?',
// and so is DEL and, on a UTF-8 console, each C1 control character (U+0080 to U+009F, which
// some terminals take as escape sequences too). A multi-line text keeps its LF and tab. No
// byte of another character is touched: in GBK and in UTF-8 every byte of a multi-byte
// character is 0x80 or above.
std::string MakePrintable(const std::string& text, TEXT_SHAPE_t shape);
