/*
 * Writes the simulator's log entries as JSON lines, each stamped with the milliseconds since the
 * CSimLog was built. Open chooses where they go: standard error for "-", otherwise a file it
 * truncates, owns and closes in the destructor. Write does nothing until Open has succeeded.
 */
#include "sim_log.h"

#include <json/json.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace modemsim {

Json::Value ConcatEntry(const ConcatInfo& concat) {
    Json::Value c;
    c["ref"] = concat.ref;
    c["count"] = concat.count;
    c["seq"] = concat.seq;
    return c;
}

CSimLog::CSimLog() : m_start(std::chrono::steady_clock::now()) {}

CSimLog::~CSimLog() {
    if (m_file != nullptr && m_ownsFile) std::fclose(m_file);
}

bool CSimLog::Open(const std::string& path, std::string& error) {
    if (path == "-") {
        m_file = stderr;
        m_ownsFile = false;
        return true;
    }
    // Mode "w" empties an existing log, so a run never appends to the entries of an earlier one.
    m_file = std::fopen(path.c_str(), "w");
    if (m_file == nullptr) {
        error = "cannot write log " + path + ": " + std::strerror(errno);
        return false;
    }
    m_ownsFile = true;
    return true;
}

double CSimLog::ElapsedMs() const {
    const auto elapsed = std::chrono::steady_clock::now() - m_start;
    return std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() / 1000.0;
}

void CSimLog::Write(Json::Value& entry) {
    if (m_file == nullptr) return;
    // "t" goes first, written with one decimal: a double through the JSON writer would show
    // its binary value (40554.699999999997).
    char time[32];
    std::snprintf(time, sizeof(time), "%.1f", ElapsedMs());
    // Dropped so that a "t" set by the caller is not written a second time after the one put in
    // front.
    entry.removeMember("t");
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    const std::string members = Json::writeString(builder, entry).substr(1);  // after "{"
    // Example: an empty entry gives "{}", so members is "}" and the line is {"t":12.3};
    // {"event":"x"} gives {"t":12.3,"event":"x"}.
    const std::string line = std::string("{\"t\":") + time + (members == "}" ? "" : ",") + members;
    std::fputs(line.c_str(), m_file);
    std::fputc('\n', m_file);
    std::fflush(m_file);
}

}  // namespace modemsim
