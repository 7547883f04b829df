// The operator's prompts behind the menu's send key: destinations, devices, message text. Each
// list prompt allows three attempts and then gives up back to the menu.
#include <iostream>
#include <string>
#include <vector>

#include "codec/program_texts.h"
#include "console/check_console.h"
#include "console/console_output.h"
#include "platform/console.h"

namespace {

constexpr int MAX_PROMPT_ATTEMPTS = 3;

// Writes a line end, the green prompt, reads the answer (empty at the end of input), and
// writes another line end.
std::string AskLine(TEXT_ID_t prompt) {
    std::cout << '\n';
    PrintGreen(ConsoleText(prompt));
    std::string line;
    if (!platform::ReadConsoleLine(line)) {
        line.clear();
    }
    std::cout << '\n';
    std::cout.flush();
    return line;
}

void PrintRedLine(TEXT_ID_t text) {
    PrintRed(ConsoleText(text));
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
        numbers = ParseNumberList(AskLine(TEXT_PROMPT_NUMBERS));
        if (!numbers.empty()) {
            return true;
        }
        PrintRedLine(TEXT_PROMPT_NUMBERS_WRONG);
    }
    PrintGiveUp();
    return false;
}

bool CCheckConsole::PromptPorts(std::vector<SendTarget>& targets) {
    for (int attempt = 0; attempt < MAX_PROMPT_ATTEMPTS; ++attempt) {
        targets.clear();
        // An empty answer chooses the devices automatically from the last check.
        if (SelectTargets(AskLine(TEXT_PROMPT_PORTS), targets)) {
            return true;
        }
        PrintRedLine(TEXT_PROMPT_PORTS_WRONG);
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
    std::string text = AskLine(TEXT_PROMPT_MESSAGE);
    if (text.empty()) {
        text = ConsoleText(TEXT_DEFAULT_MESSAGE);
    }
    SendToTargets(targets, numbers, text);
}
