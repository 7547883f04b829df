// The simulator's main loop: one CSimPort per modem, served from one thread with poll(),
// until SIGINT or SIGTERM.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "phonebook_store.h"
#include "pty_watcher.h"
#include "scenario.h"
#include "sim_control.h"
#include "sim_log.h"
#include "sim_port.h"

namespace modemsim {

class CSimServer {
  public:
    // `controlPath`: where to create the control channel's FIFO; empty for none.
    CSimServer(const ScenarioSpec& scenario, const std::string& mapDir,
               const std::string& controlPath, CSimLog& log, CPhonebookStore& phonebooks);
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
    // One line of the control channel: {"port": "COM3", "incoming": {...}}.
    void HandleControlLine(const std::string& line, int64_t nowMs);
    // {"port": "COM3", "move": {"to": "COM9", "after_ms": 500}}: false with the problem.
    bool MovePort(const std::string& name, const Json::Value& move, int64_t nowMs,
                  std::string& error);

    ScenarioSpec m_scenario;
    std::string m_mapDir;
    std::string m_controlPath;
    CSimLog& m_log;
    CPhonebookStore& m_phonebooks;
    CPtyWatcher m_watcher;
    CControlChannel m_control;
    std::vector<std::unique_ptr<CSimPort>> m_ports;
};

}  // namespace modemsim
