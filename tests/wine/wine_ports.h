// The COM ports that run_wine_tests.py maps before it starts a test program: a port whose far
// end answers the peer's commands (pty_peer.py), a port nobody answers, and the port names it
// wrote into the registry's serial device map. Unset when a test program runs on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// "\\.\COM5" for the port named in `variable`; empty when the variable is not set.
std::string WinePortPath(const char* variable);

// The port answered by the peer (VLCHECK_WINE_PEER_PORT).
std::string PeerPortPath();
// The port nobody answers (VLCHECK_WINE_SILENT_PORT).
std::string SilentPortPath();
// The names in the serial device map, in registry order (VLCHECK_WINE_LISTED_PORTS, "COM5,COM6").
std::vector<std::string> ListedPortNames();

// Milliseconds since an arbitrary start, for loose bounds on how long a read waited.
uint64_t ElapsedMs(uint64_t since);
uint64_t NowMs();
