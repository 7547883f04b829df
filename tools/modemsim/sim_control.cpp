/*
 * Creates a FIFO at the given path, holds it open both for reading and for writing, and turns what
 * non-blocking reads return into newline-ended lines. Only a successful Open gives ReadLines a
 * descriptor; until then, and after Close, ReadLines adds nothing. Close, also run by the
 * destructor, closes both descriptors and unlinks the path. A line split across reads is carried
 * over between ReadLines calls in m_partial.
 */
#include "sim_control.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace modemsim {

namespace {

// Bytes past this many in one line are dropped, and the line is then handed over as empty.
constexpr size_t kMaxLine = 64 * 1024;

}  // namespace

CControlChannel::~CControlChannel() {
    Close();
}

bool CControlChannel::Open(const std::string& path, std::string& error) {
    // Only a FIFO is replaced: a path that names anything else is refused.
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a FIFO is refused as well.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISFIFO(st.st_mode)) {
            error = path + " exists and is not a FIFO";
            return false;
        }
        unlink(path.c_str());
    }
    m_path = path;
    if (mkfifo(m_path.c_str(), 0600) != 0) {
        error = "cannot create " + m_path + ": " + std::strerror(errno);
        // Cleared so that Close does not unlink a path this call did not create.
        m_path.clear();
        return false;
    }
    // The read end must be opened first: a non-blocking open for writing fails while the FIFO has
    // no reader.
    m_readFd = open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_readFd >= 0) m_keepFd = open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_readFd < 0 || m_keepFd < 0) {
        error = "cannot open " + m_path + ": " + std::strerror(errno);
        Close();
        return false;
    }
    return true;
}

void CControlChannel::Close() {
    for (int* fd : {&m_readFd, &m_keepFd}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    // m_path is set only once Open has made the FIFO.
    if (!m_path.empty()) unlink(m_path.c_str());
    m_path.clear();
}

void CControlChannel::ReadLines(std::vector<std::string>& lines) {
    char buffer[4096];
    ssize_t n = 0;
    // Non-blocking, so the loop ends when read finds nothing more (-1) instead of waiting; the
    // open writer keeps it from reading 0 between clients.
    while (m_readFd >= 0 && (n = read(m_readFd, buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                // A line that passed kMaxLine still ends here; its flag is reset for the next
                // line.
                lines.push_back(m_overlong ? std::string() : m_partial);
                m_partial.clear();
                m_overlong = false;
            } else if (m_partial.size() < kMaxLine) {
                m_partial += c;
            } else {
                m_overlong = true;
            }
        }
    }
}

}  // namespace modemsim
