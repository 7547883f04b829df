// The control channel: a FIFO (--control FILE) through which a test makes something happen now
// rather than on the scenario's schedule. Each line written to it is one JSON object
// (README.md), at most 64 KiB; a line of up to 4096 bytes written at once never mixes with
// another writer's.
#pragma once

#include <string>
#include <vector>

namespace modemsim {

class CControlChannel {
  public:
    CControlChannel() = default;
    ~CControlChannel();
    CControlChannel(const CControlChannel&) = delete;
    CControlChannel& operator=(const CControlChannel&) = delete;

    // Creates the FIFO at `path` (replacing a FIFO an earlier run left there) and opens it.
    bool Open(const std::string& path, std::string& error);
    // Closes it and removes the FIFO.
    void Close();
    int Fd() const { return m_readFd; }

    // The complete lines that arrived, without their line ends; over-long lines are replaced
    // by an empty one, which no command matches.
    void ReadLines(std::vector<std::string>& lines);

  private:
    std::string m_path;
    int m_readFd = -1;
    int m_keepFd = -1;  // our own writer: the FIFO never reads as ended between clients
    std::string m_partial;
    bool m_overlong = false;
};

}  // namespace modemsim
