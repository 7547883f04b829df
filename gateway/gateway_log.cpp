// Log lines: time, level, port, text.
#include "gateway/gateway_log.h"

#include "codec/text_convert.h"

namespace {

// Any value past the four named levels also prints as "debug", so every level gets a name.
const char* LevelName(LOG_LEVEL_t level) {
    switch (level) {
        case LOG_ERROR:
            return "error";
        case LOG_WARNING:
            return "warning";
        case LOG_INFO:
            return "info";
        default:
            return "debug";
    }
}

}  // namespace

CGatewayLog::CGatewayLog(std::ostream& out, LOG_LEVEL_t level) : m_out(out), m_level(level) {}

void CGatewayLog::Error(const std::string& text, const std::string& port) {
    Write(LOG_ERROR, port, text);
}

void CGatewayLog::Warning(const std::string& text, const std::string& port) {
    Write(LOG_WARNING, port, text);
}

void CGatewayLog::Info(const std::string& text, const std::string& port) {
    Write(LOG_INFO, port, text);
}

void CGatewayLog::Debug(const std::string& text, const std::string& port) {
    Write(LOG_DEBUG, port, text);
}

std::string CGatewayLog::Printable(const std::string& text, std::size_t limit) {
    std::string line = text.substr(0, limit);
    for (char& c : line) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = '?';
    }
    return line;
}

// The level test comes before any formatting, and the whole line is built outside the lock, so the
// mutex covers one write and flush only and lines from separate threads never mix.
void CGatewayLog::Write(LOG_LEVEL_t level, const std::string& port, const std::string& text) {
    if (!Shows(level)) return;
    std::string line = NowTimestampText() + " " + LevelName(level) + " ";
    if (!port.empty()) line += port + " ";
    line += text;
    line += '\n';
    std::lock_guard<std::mutex> lock(m_mutex);
    m_out << line;
    m_out.flush();
}
