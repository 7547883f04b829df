// The operator's prompts behind the menu's send key: destinations, devices, message text. Each
// prompt allows three attempts and then gives up back to the menu. The end of standard input
// at any prompt cancels the dialogue at once: whoever pressed Ctrl-D wants out, not a message
// through every modem.
#include <cstddef>
#include <iostream>
#include <string>
#include <vector>

#include "codec/program_texts.h"
#include "console/check_console.h"
#include "console/console_output.h"
#include "platform/code_page.h"
#include "platform/console.h"

namespace {

constexpr int MAX_PROMPT_ATTEMPTS = 3;

// Writes a line end and the green prompt, reads the answer, and writes another line end.
// False at the end of input, when no answer came.
bool AskLine(TEXT_ID_t prompt, std::string& line) {
    std::cout << '\n';
    PrintGreen(ConsoleText(prompt));
    const bool answered = platform::ReadConsoleLine(line);
    if (!answered) line.clear();
    std::cout << '\n';
    std::cout.flush();
    return answered;
}

void PrintRedLine(const std::string& text) {
    PrintRed(text);
    std::cout << '\n';
}

void PrintGiveUp() {
    PrintRed(ConsoleText(TEXT_PROMPT_TOO_MANY_ERRORS));
    std::cout << "\n\n\n";
    std::cout.flush();
}

}  // namespace

bool CCheckConsole::PromptNumbers(std::vector<std::string>& numbers) {
    for (int attempt = 0; attempt < MAX_PROMPT_ATTEMPTS; ++attempt) {
        numbers.clear();
        std::string line;
        if (!AskLine(TEXT_PROMPT_NUMBERS, line)) {
            m_inputEnded = true;
            return false;
        }
        numbers = ParseNumberList(line);
        if (!numbers.empty()) {
            return true;
        }
        PrintRedLine(ConsoleText(TEXT_PROMPT_NUMBERS_WRONG));
    }
    PrintGiveUp();
    return false;
}

bool CCheckConsole::PromptPorts(std::vector<SendTarget>& targets) {
    for (int attempt = 0; attempt < MAX_PROMPT_ATTEMPTS; ++attempt) {
        targets.clear();
        std::string line;
        if (!AskLine(TEXT_PROMPT_PORTS, line)) {
            m_inputEnded = true;
            return false;
        }
        // An empty answer chooses the devices automatically from the last check.
        if (SelectTargets(line, targets)) {
            return true;
        }
        PrintRedLine(ConsoleText(TEXT_PROMPT_PORTS_WRONG));
    }
    PrintGiveUp();
    return false;
}

bool CCheckConsole::PromptText(std::string& text) {
    for (int attempt = 0; attempt < MAX_PROMPT_ATTEMPTS; ++attempt) {
        if (!AskLine(TEXT_PROMPT_MESSAGE, text)) {
            m_inputEnded = true;
            return false;
        }
        // A text that is not valid in the console code page would go out with replacement
        // characters in it.
        std::size_t offset = 0;
        if (!platform::FindInvalidByte(text, offset)) {
            return true;
        }
        PrintRedLine(ConsoleTextWithNumber(TEXT_PROMPT_TEXT_WRONG, static_cast<long long>(offset)));
    }
    PrintGiveUp();
    return false;
}

void CCheckConsole::SendMenu() {
    std::vector<std::string> numbers;
    if (!PromptNumbers(numbers)) {
        return;
    }
    std::vector<SendTarget> targets;
    if (!PromptPorts(targets)) {
        return;
    }
    // The text is sent as typed: no quote stripping here, unlike the command line.
    std::string text;
    if (!PromptText(text)) {
        return;
    }
    if (text.empty()) {
        text = ConsoleText(TEXT_DEFAULT_MESSAGE);
    }
    SendToTargets(targets, numbers, text);
}
