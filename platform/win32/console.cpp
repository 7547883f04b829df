// The console on Windows. Colours are the console's text attribute. A key comes from _getch
// when standard input is a console; otherwise keys and lines are both read from the standard
// input handle one byte at a time, so that neither steals input buffered for the other and a
// script can pipe answers in.
#include "platform/console.h"

#include <conio.h>

#include <iostream>
#include <string>

#include "platform/win32/windows_api.h"

namespace platform {
namespace {

// A line longer than this is cut; the rest of it is read and dropped.
constexpr std::size_t MAX_LINE_BYTES = 64 * 1024;

bool InputIsConsole() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != FALSE;
}

// Reads one byte from standard input: true when one arrived, false at the end of input or on
// an error.
bool ReadInputByte(unsigned char& byte) {
    DWORD got = 0;
    return ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got == 1;
}

}  // namespace

void SetConsoleColor(uint16_t attribute) {
    std::cout.flush();
    SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), attribute);
}

bool StandardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE;
}

bool SetConsoleBufferSize(int columns, int rows) {
    COORD size;
    size.X = static_cast<SHORT>(columns);
    size.Y = static_cast<SHORT>(rows);
    return SetConsoleScreenBufferSize(GetStdHandle(STD_OUTPUT_HANDLE), size) != FALSE;
}

int ReadConsoleKey() {
    std::cout.flush();
    if (InputIsConsole()) {
        const int key = _getch();
        // Function and cursor keys come as 0 or 0xE0 and a second code: one key.
        if (key == 0 || key == 0xE0) {
            _getch();
            return KEY_SEQUENCE;
        }
        return key;
    }
    unsigned char byte = 0;
    if (!ReadInputByte(byte)) return -1;
    if (byte == '\n') return 13;
    return byte;
}

bool ReadConsoleLine(std::string& line) {
    std::cout.flush();
    line.clear();
    bool readAny = false;
    unsigned char byte = 0;
    while (ReadInputByte(byte)) {
        readAny = true;
        if (byte == '\n') break;
        if (line.size() < MAX_LINE_BYTES) line += static_cast<char>(byte);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return readAny;
}

}  // namespace platform
