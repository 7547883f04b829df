// Tells the ports when clients open and close their slave devices. A pseudo-terminal master
// sees a hang-up only while no slave descriptor is open, so a client that closes and at once
// reopens the port could go unnoticed; inotify reports every open and close of the device
// node, in order, and costs nothing while nothing happens (no periodic checks).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace modemsim {

class CSimPort;

class CPtyWatcher {
  public:
    CPtyWatcher() = default;
    ~CPtyWatcher();
    CPtyWatcher(const CPtyWatcher&) = delete;
    CPtyWatcher& operator=(const CPtyWatcher&) = delete;

    bool Open(std::string& error);
    int Fd() const { return m_fd; }

    // Watches the device for opens and closes on behalf of `port`; the watch descriptor, or
    // -1 when it cannot be watched.
    int Add(const std::string& path, CSimPort* port);
    void Remove(int watch);

    // Reads the queued events and passes each to its port; `touched` gets every port that
    // had one (once each, in order).
    void Dispatch(std::vector<CSimPort*>& touched);

  private:
    int m_fd = -1;
    std::map<int, CSimPort*> m_ports;
};

}  // namespace modemsim
