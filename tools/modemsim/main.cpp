// vlcheck-modemsim: simulated serial SMS modems on pseudo-terminals, for tests, the demo and
// anyone trying VLCheck without hardware. README.md beside this file describes the command
// line, the scenario and the log.
#include <cstdio>
#include <cstring>
#include <string>

#include "phonebook_store.h"
#include "scenario.h"
#include "sim_log.h"
#include "sim_server.h"

namespace {

// Printed to stdout for --help, and to stderr after the problem line for any usage error.
const char kUsage[] =
    "usage: vlcheck-modemsim --map-dir DIR (--scenario FILE | --demo) [--log FILE] [--state FILE]\n"
    "                        [--control FIFO]\n"
    "  --map-dir DIR     serial map directory to write (one COMn link per modem)\n"
    "  --scenario FILE   the modems to simulate (JSON)\n"
    "  --demo            a few ready modems of different families\n"
    "  --log FILE        JSON-lines log of every command and message received ('-': stderr)\n"
    "  --state FILE      keep the phone books across runs in FILE\n"
    "  --control FIFO    create FIFO; each JSON line written to it makes a message arrive now\n"
    "Prints \"ready map=DIR ports=...\" once the links exist; SIGINT or SIGTERM stops it.\n"
    "The scenario's fields, the faults and the log: tools/modemsim/README.md in the VLCheck\n"
    "sources.\n";

// Every command-line mistake exits with status 2, as does a scenario, state file or log that fails
// to open; handler and server failures exit with 1.
int Usage(const std::string& problem) {
    std::fprintf(stderr, "vlcheck-modemsim: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mapDir;
    std::string scenarioPath;
    std::string logPath;
    std::string statePath;
    std::string controlPath;
    bool demo = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the option's value and advances i past it, so the loop skips
        // it. At the last argument it returns false and leaves out untouched.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        // --help exits at once with status 0, but only if no earlier argument has already failed.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--demo") {
            demo = true;
        } else if (arg == "--map-dir") {
            if (!value(mapDir)) return Usage("--map-dir needs a directory");
        } else if (arg == "--scenario") {
            if (!value(scenarioPath)) return Usage("--scenario needs a file");
        } else if (arg == "--log") {
            if (!value(logPath)) return Usage("--log needs a file");
        } else if (arg == "--state") {
            if (!value(statePath)) return Usage("--state needs a file");
        } else if (arg == "--control") {
            if (!value(controlPath)) return Usage("--control needs a path");
        } else {
            return Usage("unknown argument \"" + arg + "\"");
        }
    }
    // These checks run after the whole command line is parsed, so option order does not matter.
    // With both --scenario and --demo the file wins, since only an empty scenarioPath selects the
    // demo text.
    if (mapDir.empty()) return Usage("--map-dir is required");
    if (scenarioPath.empty() && !demo) return Usage("give --scenario FILE or --demo");

    modemsim::ScenarioSpec scenario;
    std::string error;
    const bool loaded =
        scenarioPath.empty()
            ? modemsim::ParseScenarioText(modemsim::DemoScenarioText(), scenario, error)
            : modemsim::LoadScenarioFile(scenarioPath, scenario, error);
    if (!loaded) {
        std::fprintf(stderr, "vlcheck-modemsim: scenario %s: %s\n",
                     scenarioPath.empty() ? "(demo)" : scenarioPath.c_str(), error.c_str());
        return 2;
    }
    modemsim::CPhonebookStore phonebooks;
    if (!phonebooks.Open(statePath, error)) {
        std::fprintf(stderr, "vlcheck-modemsim: %s\n", error.c_str());
        return 2;
    }
    modemsim::CSimLog log;
    // Logging stays off unless --log is given; the unopened log is still handed to the server.
    if (!logPath.empty() && !log.Open(logPath, error)) {
        std::fprintf(stderr, "vlcheck-modemsim: %s\n", error.c_str());
        return 2;
    }
    if (!modemsim::CSimServer::InstallSignalHandlers(error)) {
        std::fprintf(stderr, "vlcheck-modemsim: %s\n", error.c_str());
        return 1;
    }
    modemsim::CSimServer server(scenario, mapDir, controlPath, log, phonebooks);
    if (!server.Start(error)) {
        std::fprintf(stderr, "vlcheck-modemsim: %s\n", error.c_str());
        return 1;
    }
    // The ready line is printed only after Start succeeds, and it is flushed at once: stdout into
    // a pipe is fully buffered, so a parent waiting for the line would otherwise stall.
    std::printf("%s\n", server.ReadyLine().c_str());
    std::fflush(stdout);
    // Run blocks until it returns; Stop then runs before the process exits with 0.
    server.Run();
    server.Stop();
    return 0;
}
