// The phone books of the simulated modems, by port. Kept for one run, or across runs in a
// state file (JSON) that is rewritten after every change.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "scenario.h"

namespace modemsim {

class CPhonebookStore {
  public:
    // Reads the state file when it exists; an empty path keeps everything in memory.
    bool Open(const std::string& path, std::string& error);

    // The scenario's entries of a port, unless the state file already holds that port.
    void Seed(const std::string& port, const std::vector<PhonebookEntry>& entries);

    const PhonebookEntry* Find(const std::string& port, int index) const;
    void Put(const std::string& port, const PhonebookEntry& entry);
    void Erase(const std::string& port, int index);
    int Count(const std::string& port) const;

  private:
    void Save() const;

    std::string m_path;
    std::map<std::string, std::map<int, PhonebookEntry>> m_books;
};

}  // namespace modemsim
