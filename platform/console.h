// The console: colour attribute, screen buffer size, and keys and lines read from the same
// input stream (so a script can pipe answers into the interactive mode).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum CONSOLE_COLOR_t : uint16_t {
    CONSOLE_COLOR_NORMAL = 0x07,  // red, green and blue: the normal grey
    CONSOLE_COLOR_GREEN = 0x0A,   // bright green
    CONSOLE_COLOR_RED = 0x0C,     // bright red
};

// Sets the text attribute of standard output. Flushes what was written before. On POSIX this
// writes an ANSI colour sequence, and only when standard output is a terminal.
void SetConsoleColor(uint16_t attribute);

// True when standard error is a terminal (a console window on Windows), where a person
// watches it; false when it goes to a file or a pipe.
bool StandardErrorIsTerminal();

// Sets the console screen buffer size; false (and nothing happens) where there is none.
bool SetConsoleBufferSize(int columns, int rows);

// A key that comes as several codes (a cursor or function key: an escape sequence from a
// terminal, two codes from the Windows console), read whole and returned as this one value.
constexpr int KEY_SEQUENCE = 0x100;

// One key without echo and without waiting for Enter. Enter is 13. Returns -1 at the end of
// input. When standard input is not a terminal, a key is one byte and a line feed is 13. On
// POSIX an escape sequence ("ESC [" parameters and a final letter, or "ESC O" and one byte),
// terminal or not, is one key, KEY_SEQUENCE; a byte after ESC that starts none is left for
// the next read. On Windows the console's two-code keys are one key, KEY_SEQUENCE.
int ReadConsoleKey();

// One line without its line end. False at the end of input when nothing was read.
bool ReadConsoleLine(std::string& line);

}  // namespace platform
