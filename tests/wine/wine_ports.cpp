#include "wine_ports.h"

#include <chrono>
#include <cstdlib>

std::string WinePortPath(const char* variable) {
    const char* name = std::getenv(variable);
    if (name == nullptr || name[0] == '\0') return std::string();
    return std::string("\\\\.\\") + name;
}

std::string PeerPortPath() {
    return WinePortPath("VLCHECK_WINE_PEER_PORT");
}

std::string SilentPortPath() {
    return WinePortPath("VLCHECK_WINE_SILENT_PORT");
}

// Splits on commas and drops empty items, so "COM5,,COM6," gives COM5 and COM6; an unset variable
// gives an empty list.
std::vector<std::string> ListedPortNames() {
    std::vector<std::string> names;
    const char* list = std::getenv("VLCHECK_WINE_LISTED_PORTS");
    if (list == nullptr) return names;
    std::string current;
    for (const char* at = list;; ++at) {
        if (*at == ',' || *at == '\0') {
            if (!current.empty()) names.push_back(current);
            current.clear();
            if (*at == '\0') break;
        } else {
            current += *at;
        }
    }
    return names;
}

uint64_t NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

uint64_t ElapsedMs(uint64_t since) {
    return NowMs() - since;
}
