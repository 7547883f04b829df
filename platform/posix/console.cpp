// The console on POSIX. Colours are ANSI sequences, written only when standard output is a
// terminal, so redirected output stays plain text. Keys and lines are both read straight from
// file descriptor 0, one byte at a time, so that neither steals input buffered for the other.
#include "platform/console.h"

#include <poll.h>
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

constexpr unsigned char ESCAPE = 0x1B;
// The bytes of one key's escape sequence come together; a byte later than this is a key of
// its own.
constexpr int SEQUENCE_BYTE_WAIT_MS = 50;
// Parameters of a sequence are a few bytes; a longer run is not one, and ends the key here.
constexpr int MAX_SEQUENCE_BYTES = 16;

// A byte read past the end of a key (the byte after a lone ESC), for the next read.
int gPushedBack = -1;

// Reads one byte from standard input: 1 when one arrived, 0 at the end of input or on an error.
int ReadInputByte(unsigned char& byte) {
    if (gPushedBack >= 0) {
        byte = static_cast<unsigned char>(gPushedBack);
        gPushedBack = -1;
        return 1;
    }
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, &byte, 1);
        if (n == 1) return 1;
        if (n < 0 && errno == EINTR) continue;
        return 0;
    }
}

// The next byte of a key, when one comes within SEQUENCE_BYTE_WAIT_MS.
bool ReadFollowingByte(unsigned char& byte) {
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    int count = 0;
    do {
        count = poll(&ready, 1, SEQUENCE_BYTE_WAIT_MS);
    } while (count < 0 && errno == EINTR);
    return count > 0 && ReadInputByte(byte) == 1;
}

// One key from standard input, an escape sequence read whole; -1 at the end of input.
int ReadKey() {
    unsigned char byte = 0;
    if (ReadInputByte(byte) == 0) return -1;
    if (byte != ESCAPE) return byte;
    unsigned char next = 0;
    if (!ReadFollowingByte(next)) return ESCAPE;
    if (next == '[') {
        // CSI: parameter and intermediate bytes up to a final byte from 0x40 to 0x7E.
        for (int i = 0; i < MAX_SEQUENCE_BYTES && ReadFollowingByte(next); ++i) {
            if (next >= 0x40 && next <= 0x7E) break;
        }
        return KEY_SEQUENCE;
    }
    if (next == 'O') {
        // SS3: one more byte (F1 to F4, the keypad).
        ReadFollowingByte(next);
        return KEY_SEQUENCE;
    }
    gPushedBack = next;
    return ESCAPE;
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

// Reads one key with the terminal in non-canonical mode without echo.
int ReadKeyFromTerminal() {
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
    const int key = ReadKey();
    tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal);
    for (size_t i = 0; i < std::size(RESTORING_SIGNALS); ++i) {
        sigaction(RESTORING_SIGNALS[i], &previous[i], nullptr);
    }
    return key;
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
    int key = -1;
    if (isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &gSavedTerminal) == 0) {
        key = ReadKeyFromTerminal();
    } else {
        key = ReadKey();
    }
    if (key == '\n') return 13;
    return key;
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
