/*
 * Adds unsolicited lines to modem replies, taking them in turn from the settings, or from the
 * family's defaults when the settings list none. Wrap puts one line ahead of a reply and one after
 * its last final result code line; IdleLine sends one alone. Each line spoken is recorded with its
 * place in the caller's vector.
 */
#include "unsolicited_talk.h"

#include "sim_text.h"

namespace modemsim {

namespace {

// Final result codes of 3GPP TS 27.007 and the modules, and the lines that end a listing in
// their place.
bool IsFinalLine(const std::string& line) {
    static const char* const kWhole[] = {
        "OK",        "ERROR",       "NO CARRIER",          "BUSY",
        "NO ANSWER", "NO DIALTONE", "COMMAND NOT SUPPORT", "SMS DONE",
        "SMS FULL"};
    for (const char* code : kWhole) {
        if (line == code) return true;
    }
    return StartsWith(line, "+CME ERROR:") || StartsWith(line, "+CMS ERROR:");
}

}  // namespace

CUnsolicitedTalk::CUnsolicitedTalk(const UnsolicitedSettings& settings, const FamilyTraits& family)
    : m_settings(settings) {
    // Next indexes and wraps over this list, so it is filled before any line is spoken.
    if (m_settings.lines.empty()) m_settings.lines = DefaultUnsolicitedLines(family);
}

const char* CUnsolicitedTalk::PlaceName(TALK_PLACE_t place) {
    switch (place) {
        case TALK_AHEAD:
            return "ahead";
        case TALK_AFTER:
            return "after";
        case TALK_IDLE:
            break;
    }
    return "idle";
}

std::string CUnsolicitedTalk::Next(TALK_PLACE_t place, std::vector<SpokenLine>& spoken) {
    const std::string& line = m_settings.lines[m_next];
    // With three lines the order runs 0, 1, 2, 0, whichever place asks.
    m_next = (m_next + 1) % m_settings.lines.size();
    spoken.push_back(SpokenLine{place, line});
    return "\r\n" + line + "\r\n";
}

size_t CUnsolicitedTalk::FinalLineEnd(const std::string& reply) {
    size_t lineEnd = reply.rfind("\r\n");
    while (lineEnd != std::string::npos) {
        // Lines are walked from the end: the line sits between the previous CR LF (or the reply's
        // start) and lineEnd. For "\r\nOK\r\n", lineEnd is 4, before is 0, the line is "OK", and 6
        // is returned.
        const size_t before = lineEnd == 0 ? std::string::npos : reply.rfind("\r\n", lineEnd - 1);
        const size_t lineStart = before == std::string::npos ? 0 : before + 2;
        if (IsFinalLine(reply.substr(lineStart, lineEnd - lineStart))) return lineEnd + 2;
        lineEnd = before;
    }
    return std::string::npos;
}

std::string CUnsolicitedTalk::Wrap(const std::string& reply, std::vector<SpokenLine>& spoken,
                                   size_t* offset) {
    if (!m_settings.enabled || reply.empty()) return reply;
    // The ahead line takes its turn first, so a reply with both places uses two consecutive lines.
    std::string out = m_settings.ahead ? Next(TALK_AHEAD, spoken) : std::string();
    if (offset != nullptr) *offset += out.size();
    const size_t end = m_settings.after ? FinalLineEnd(reply) : std::string::npos;
    if (end == std::string::npos) return out + reply;
    const std::string after = Next(TALK_AFTER, spoken);
    // The offset already counts the ahead line; one at or past the insertion point also moves past
    // the after line.
    if (offset != nullptr && *offset >= out.size() + end) *offset += after.size();
    return out + reply.substr(0, end) + after + reply.substr(end);
}

std::string CUnsolicitedTalk::IdleLine(std::vector<SpokenLine>& spoken) {
    return Next(TALK_IDLE, spoken);
}

}  // namespace modemsim
