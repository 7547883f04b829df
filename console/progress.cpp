// The progress line on standard error. Each step writes the line from its first column and
// returns there ("\r"), so the console's own next line, written on standard output to the
// same terminal, starts over it and, being longer, hides it.
#include "console/progress.h"

#include <cstdio>

#include "platform/console.h"

CProgressLine::CProgressLine(TEXT_ID_t label, std::size_t total)
    : m_label(ConsoleText(label)), m_total(total), m_shown(platform::StandardErrorIsTerminal()) {}

CProgressLine::~CProgressLine() {
    if (m_shown && m_width > 0) Write(std::string(m_width, ' '));
}

void CProgressLine::Step() {
    if (!m_shown) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_started < m_total) ++m_started;
    const std::string text = m_label + std::to_string(m_started) + "/" + std::to_string(m_total);
    Write(text);
}

void CProgressLine::Write(const std::string& text) {
    std::string line = text;
    if (line.size() < m_width) line.append(m_width - line.size(), ' ');
    if (line.size() > m_width) m_width = line.size();
    std::fputs(("\r" + line + "\r").c_str(), stderr);
    std::fflush(stderr);
}
