// Progress of long work (the messages of a send, the devices of a read) for the person at the
// terminal: one line on standard error, "正在发送短信 3/10", rewritten in place at every step and
// erased when the work ends. It is shown only when standard error is a terminal; nothing ever
// goes to standard output, so the console report and the batch document stay as they are.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "codec/program_texts.h"

class CProgressLine {
  public:
    // `label` is followed by "i/n" on the line; `total` is n.
    CProgressLine(TEXT_ID_t label, std::size_t total);
    ~CProgressLine();
    CProgressLine(const CProgressLine&) = delete;
    CProgressLine& operator=(const CProgressLine&) = delete;

    // The next item begins. Safe to call from several threads.
    void Step();

  private:
    void Write(const std::string& text);

    std::mutex m_mutex;
    const std::string m_label;
    const std::size_t m_total;
    const bool m_shown;
    std::size_t m_started = 0;
    std::size_t m_width = 0;  // bytes of the longest line written: at least its columns
};
