// The console on POSIX. Colours are ANSI sequences, written only when standard output is a
// terminal, so redirected output stays plain text. Keys and lines are both read straight from
// file descriptor 0, one byte at a time, so that neither steals input buffered for the other.
#include "platform/console.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <iterator>
#include <string>

namespace platform {
namespace {

// A line longer than this is cut; the rest of it is read and dropped.
constexpr std::size_t MAX_LINE_BYTES = 64 * 1024;

// Reads one byte from standard input: 1 when one arrived, 0 at the end of input or on an error.
int ReadInputByte(unsigned char& byte) {
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, &byte, 1);
        if (n == 1) return 1;
        if (n < 0 && errno == EINTR) continue;
        return 0;
    }
}

// Console attribute bits: 1 blue, 2 green, 4 red, 8 intensity. ANSI colour numbers count red
// as 1, green as 2 and blue as 4.
std::string AnsiSequence(uint16_t attribute) {
    if ((attribute & 0x0F) == CONSOLE_COLOR_NORMAL) return "\033[0m";
    const int colour =
        ((attribute & 4) ? 1 : 0) | ((attribute & 2) ? 2 : 0) | ((attribute & 1) ? 4 : 0);
    const int base = (attribute & 8) ? 90 : 30;
    return "\033[0;" + std::to_string(base + colour) + "m";
}

// While a key is awaited the terminal is without echo and line editing. A signal that ends
// the program then (Ctrl-C, a hang-up, kill) must not leave the user's terminal that way: the
// handler puts the saved settings back and lets the signal take its normal course.
const int RESTORING_SIGNALS[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
struct termios gSavedTerminal;  // the settings before the key read

void RestoreTerminalAndRaise(int signalNumber) {
    tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Reads one byte with the terminal in non-canonical mode without echo.
int ReadKeyFromTerminal(unsigned char& byte) {
    struct termios raw = gSavedTerminal;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;

    struct sigaction restoring {};
    restoring.sa_handler = RestoreTerminalAndRaise;
    sigemptyset(&restoring.sa_mask);
    struct sigaction previous[std::size(RESTORING_SIGNALS)];
    for (size_t i = 0; i < std::size(RESTORING_SIGNALS); ++i) {
        sigaction(RESTORING_SIGNALS[i], &restoring, &previous[i]);
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    const int got = ReadInputByte(byte);
    tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal);
    for (size_t i = 0; i < std::size(RESTORING_SIGNALS); ++i) {
        sigaction(RESTORING_SIGNALS[i], &previous[i], nullptr);
    }
    return got;
}

}  // namespace

void SetConsoleColor(uint16_t attribute) {
    std::cout.flush();
    if (isatty(STDOUT_FILENO) == 0) return;
    std::cout << AnsiSequence(attribute);
    std::cout.flush();
}

bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) != 0;
}

bool SetConsoleBufferSize(int /*columns*/, int /*rows*/) {
    // A terminal's scroll-back belongs to the terminal; there is nothing to set.
    return false;
}

int ReadConsoleKey() {
    std::cout.flush();
    unsigned char byte = 0;
    int got = 0;
    if (isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &gSavedTerminal) == 0) {
        got = ReadKeyFromTerminal(byte);
    } else {
        got = ReadInputByte(byte);
    }
    if (got == 0) return -1;
    if (byte == '\n') return 13;
    return byte;
}

bool ReadConsoleLine(std::string& line) {
    std::cout.flush();
    line.clear();
    bool readAny = false;
    unsigned char byte = 0;
    while (ReadInputByte(byte) == 1) {
        readAny = true;
        if (byte == '\n') break;
        if (line.size() < MAX_LINE_BYTES) line += static_cast<char>(byte);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return readAny;
}

}  // namespace platform
