// What a talkative modem says on its own: unsolicited result code lines, each sent framed as
// "\r\n<line>\r\n" and never inside a reply's own lines: just ahead of a reply's first line,
// right after its final result code, or on their own while the line is idle. The lines come
// round in turn, whatever the place.
#pragma once

#include <string>
#include <vector>

#include "modem_family.h"
#include "scenario.h"

namespace modemsim {

enum TALK_PLACE_t { TALK_AHEAD, TALK_AFTER, TALK_IDLE };

struct SpokenLine {
    TALK_PLACE_t place;
    std::string line;  // without its framing
};

class CUnsolicitedTalk {
  public:
    CUnsolicitedTalk(const UnsolicitedSettings& settings, const FamilyTraits& family);

    // Milliseconds of quiet after which the modem talks; 0 when it never talks while idle.
    int IdleMs() const { return m_settings.enabled ? m_settings.idleMs : 0; }

    // The reply with the lines that go with it; each line is added to `spoken`. An empty
    // reply stays empty, and a reply without a final result code gets no line after it.
    // `offset`, when given, is a byte offset into the reply, moved to the same place in the
    // result (a line that ends right there stays in front of it).
    std::string Wrap(const std::string& reply, std::vector<SpokenLine>& spoken,
                     size_t* offset = nullptr);

    // The framed line for an idle moment.
    std::string IdleLine(std::vector<SpokenLine>& spoken);

    static const char* PlaceName(TALK_PLACE_t place);

    // Where the last final result code line of a reply ends (past its CR LF); npos when the
    // reply holds none. Found from the end, so a message body never counts.
    static size_t FinalLineEnd(const std::string& reply);

  private:
    std::string Next(TALK_PLACE_t place, std::vector<SpokenLine>& spoken);

    UnsolicitedSettings m_settings;
    size_t m_next = 0;
};

}  // namespace modemsim
