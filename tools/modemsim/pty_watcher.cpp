/*
 * Wraps one inotify descriptor, which the caller polls through Fd() and drains with Dispatch when
 * it turns readable. Add maps each watch descriptor to the port whose slave device it watches.
 * Dispatch looks up each event's port in that map and calls its NoteSlaveEvent, with true for an
 * open and false for a close. Open must succeed before Add, which otherwise returns -1.
 */
#include "pty_watcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim_port.h"

namespace modemsim {

CPtyWatcher::~CPtyWatcher() {
    if (m_fd >= 0) close(m_fd);
}

bool CPtyWatcher::Open(std::string& error) {
    // The descriptor is non-blocking, so Dispatch's read loop ends when read fails on an empty
    // queue instead of waiting.
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        error = std::string("inotify: ") + std::strerror(errno);
        return false;
    }
    return true;
}

int CPtyWatcher::Add(const std::string& path, CSimPort* port) {
    if (m_fd < 0) return -1;
    const int watch =
        inotify_add_watch(m_fd, path.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
    if (watch >= 0) m_ports[watch] = port;
    return watch;
}

void CPtyWatcher::Remove(int watch) {
    if (m_fd < 0 || watch < 0) return;
    if (m_ports.erase(watch) != 0) inotify_rm_watch(m_fd, watch);
}

void CPtyWatcher::Dispatch(std::vector<CSimPort*>& touched) {
    // The buffer is aligned for inotify_event because the kernel writes event records straight
    // into it.
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n <= 0) return;
        for (ssize_t pos = 0; pos < n;) {
            inotify_event event;
            std::memcpy(&event, buffer + pos, sizeof event);
            // Records vary in length: a fixed header followed by `len` bytes of name. The next
            // record therefore starts past both.
            pos += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            const auto it = m_ports.find(event.wd);
            if (it == m_ports.end()) continue;
            // IN_IGNORED arrives when the kernel drops a watch, and the map entry is removed with
            // it. After Remove the entry is already gone, so that event is skipped by the lookup
            // above.
            if (event.mask & IN_IGNORED) {
                m_ports.erase(it);
                continue;
            }
            CSimPort* port = it->second;
            if (event.mask & IN_OPEN) port->NoteSlaveEvent(true);
            if (event.mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) port->NoteSlaveEvent(false);
            // A port with several events in one batch is listed once, at the place of its first
            // event.
            if (std::find(touched.begin(), touched.end(), port) == touched.end()) {
                touched.push_back(port);
            }
        }
    }
}

}  // namespace modemsim
