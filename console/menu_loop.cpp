// CCheckConsole::RunInteractive: the status table, the one-key menu, and the action of each
// key, until "q" or the end of input. A key that is not a menu key (a letter, a cursor or
// function key, read whole) is ignored: nothing happens and the menu waits for the next key.
#include <cstdint>
#include <iostream>
#include <vector>

#include "codec/program_texts.h"
#include "console/check_console.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace {

constexpr int KEY_END_OF_INPUT = -1;
constexpr int KEY_ENTER = 13;

bool IsMenuKey(int key) {
    return key == KEY_END_OF_INPUT || key == 'q' || key == KEY_ENTER || key == '1' || key == '2' ||
           key == 'd';
}

}  // namespace

void CCheckConsole::RunInteractive() {
    // A prompt that met the end of input cancelled its dialogue: nobody is left to answer.
    while (!m_inputEnded) {
        PrintStatusTable();
        std::cout << ConsoleText(TEXT_MENU_LINE) << "\n";
        std::cout.flush();

        int key = platform::ReadConsoleKey();
        while (!IsMenuKey(key)) key = platform::ReadConsoleKey();
        switch (key) {
            case KEY_END_OF_INPUT:
                // Nobody is left to press "q": a script's input has ended.
                return;
            case 'q':
                return;
            case KEY_ENTER:
                RunDeviceCheck();
                break;
            case '1':
                SendMenu();
                break;
            case '2': {
                // Reading stored messages, timed in whole seconds of the clock; a reading
                // within one second shows 1.
                std::vector<SendTarget> targets;
                if (PromptPorts(targets)) {
                    const int64_t started = platform::UtcEpochSeconds();
                    ReceiveFromTargets(targets);
                    const int64_t ended = platform::UtcEpochSeconds();
                    std::cout << ConsoleText(TEXT_READ_TIME_PREFIX) << (ended - started + 1)
                              << ConsoleText(TEXT_READ_TIME_SUFFIX) << "\n";
                    std::cout.flush();
                }
                break;
            }
            case 'd': {
                // The port prompt alone; the chosen devices are not used.
                std::vector<SendTarget> targets;
                PromptPorts(targets);
                break;
            }
            default:
                break;
        }
    }
}
