// The gateway's log: one line per event on standard error (or the stream given), each with the
// time at UTC+8 as the rest of the program writes it, its level and, where there is one, the
// port:
//
//   2026-12-15 15:02:35 info listening on http://127.0.0.1:8686, database /var/lib/x.db
//   2026-12-15 15:02:41 info COM3 message 17 sent
//
// --quiet keeps errors only, --verbose adds the debug lines (every request). Safe from any
// thread: each line is written whole.
#pragma once

#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>

enum LOG_LEVEL_t : int32_t {
    LOG_ERROR = 0,
    LOG_WARNING = 1,
    LOG_INFO = 2,
    LOG_DEBUG = 3,
};

class CGatewayLog {
  public:
    // Lines of `level` and more important ones go to `out`.
    CGatewayLog(std::ostream& out, LOG_LEVEL_t level);
    CGatewayLog(const CGatewayLog&) = delete;
    CGatewayLog& operator=(const CGatewayLog&) = delete;

    void Error(const std::string& text, const std::string& port = std::string());
    void Warning(const std::string& text, const std::string& port = std::string());
    void Info(const std::string& text, const std::string& port = std::string());
    void Debug(const std::string& text, const std::string& port = std::string());
    bool Shows(LOG_LEVEL_t level) const { return level <= m_level; }

    // Text from outside (a request's path, a modem's answer) fit for one line: control
    // characters become '?', and it is cut at `limit` bytes.
    static std::string Printable(const std::string& text, std::size_t limit = 200);

  private:
    void Write(LOG_LEVEL_t level, const std::string& port, const std::string& text);

    std::ostream& m_out;
    LOG_LEVEL_t m_level;
    std::mutex m_mutex;
};
