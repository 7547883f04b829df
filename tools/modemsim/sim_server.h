// The simulator's main loop: one CSimPort per modem, served from one thread with poll(),
// until SIGINT or SIGTERM.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "phonebook_store.h"
#include "pty_watcher.h"
#include "scenario.h"
#include "sim_log.h"
#include "sim_port.h"

namespace modemsim {

class CSimServer {
  public:
    CSimServer(const ScenarioSpec& scenario, const std::string& mapDir, CSimLog& log,
               CPhonebookStore& phonebooks);
    ~CSimServer();

    // Creates the map directory, the pseudo-terminals and the links; false with a reason.
    bool Start(std::string& error);
    // Serves the ports until a stop signal; then removes the links.
    void Run();
    void Stop();

    // "ready map=DIR ports=COM3,COM4"
    std::string ReadyLine() const;

    // Installs the SIGINT/SIGTERM/SIGHUP handlers that end Run, and the SIGUSR1 handler that
    // makes Run log a "sync" event once it has handled every open and close of a port that
    // came before the signal.
    static bool InstallSignalHandlers(std::string& error);

  private:
    ScenarioSpec m_scenario;
    std::string m_mapDir;
    CSimLog& m_log;
    CPhonebookStore& m_phonebooks;
    CPtyWatcher m_watcher;
    std::vector<std::unique_ptr<CSimPort>> m_ports;
};

}  // namespace modemsim
