// VLCheck: checks the serial SMS modems of this machine, sends and reads short messages.
// No argument runs the interactive menu, a help or version word prints its text, "status"
// and "read PORTS" write the device check and the stored messages as JSON documents, "serve"
// runs the gateway, anything else is a batch send command. The exit code is 0 whatever
// happened (failures are reported in the JSON document), with two exceptions: a batch run cut
// short by SIGINT or SIGTERM (Ctrl-C or Ctrl-Break on Windows) still writes its document and
// exits 130 or 143 as a shell reports such a signal, and the gateway has exit codes of its own.
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/help_text.h"
#include "console/check_console.h"
#include "platform/console.h"
#include "platform/stop_signal.h"
#ifdef VLCHECK_HAVE_GATEWAY
#include "gateway/serve_command.h"
#endif

namespace {

bool IsOneOf(const char* argument, std::initializer_list<const char*> aliases) {
    for (const char* alias : aliases) {
        if (std::strcmp(argument, alias) == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "serve") == 0) {
#ifdef VLCHECK_HAVE_GATEWAY
        return RunServe(std::vector<std::string>(argv + 2, argv + argc));
#else
        std::cerr << "vlcheck serve: this build has no gateway (it was built without SQLite "
                     "and cpp-httplib)"
                  << std::endl;
        return 2;
#endif
    }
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
            RunStatusCommand(console);
        } else if (argc == 3 && std::strcmp(argv[1], "read") == 0) {
            RunReadCommand(console, argv[2]);
        } else {
            RunBatchCommand(console, argc, argv);
        }
    }
    std::cout.flush();
    const int interrupt = platform::StopSignal();
    return interrupt != 0 ? platform::StopExitCode(interrupt) : 0;
}
