// The simulator's JSON-lines log: one object per line, flushed at once, so a test can read
// what the modems received while the simulator still runs.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "sms_pdu.h"

namespace Json {
class Value;
}

namespace modemsim {

// A concatenation header as the log writes it: {"ref", "count", "seq"}.
Json::Value ConcatEntry(const ConcatInfo& concat);

class CSimLog {
  public:
    CSimLog();
    ~CSimLog();
    CSimLog(const CSimLog&) = delete;
    CSimLog& operator=(const CSimLog&) = delete;

    // "-" logs to standard error; without Open nothing is logged.
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return m_file != nullptr; }

    // Adds "t" (milliseconds since start) and writes the entry as one line.
    void Write(Json::Value& entry);

    // Milliseconds since the log was created.
    double ElapsedMs() const;

  private:
    FILE* m_file = nullptr;
    bool m_ownsFile = false;
    std::chrono::steady_clock::time_point m_start;
};

}  // namespace modemsim
