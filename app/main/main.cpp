// VLCheck: checks the serial SMS modems of this machine, sends and reads short messages.
// No argument runs the interactive menu, a help or version word prints its text, "status"
// and "read PORTS" write the device check and the stored messages as JSON documents, anything
// else is a batch send command. The exit code is 0 whatever happened: failures are reported
// in the JSON document. The one exception is a batch run cut short by SIGINT or SIGTERM (Ctrl-C
// or Ctrl-Break on Windows): it still writes its document, and exits 130 or 143 as a shell
// reports such a signal.
#include <cstring>
#include <initializer_list>
#include <iostream>

#include "app/help_text.h"
#include "console/check_console.h"
#include "platform/console.h"
#include "platform/interrupt.h"

namespace {

bool IsOneOf(const char* argument, std::initializer_list<const char*> aliases) {
    for (const char* alias : aliases) {
        if (std::strcmp(argument, alias) == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::cout << '\n';
    std::cout.flush();
    {
        CCheckConsole console;
        platform::SetConsoleBufferSize(100, 800);
        if (argc <= 1) {
            console.RunInteractive();
        } else if (argc == 2 && IsOneOf(argv[1], {"help", "/?", "-help", "--help", "-h", "--h"})) {
            PrintHelp();
        } else if (argc == 2 && IsOneOf(argv[1], {"version", "-version", "--version", "v", "-v"})) {
            PrintVersion();
        } else if (argc == 2 && std::strcmp(argv[1], "status") == 0) {
            console.RunStatus();
        } else if (argc == 3 && std::strcmp(argv[1], "read") == 0) {
            console.RunRead(argv[2]);
        } else {
            console.RunBatch(argc, argv);
        }
    }
    std::cout.flush();
    const int interrupt = platform::InterruptSignal();
    return interrupt != 0 ? platform::InterruptExitCode(interrupt) : 0;
}
