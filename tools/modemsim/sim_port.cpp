#include "sim_port.h"

#include <fcntl.h>
#include <json/json.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pty_watcher.h"
#include "sim_clock.h"
#include "sim_log.h"

namespace modemsim {

namespace {

const struct {
    int speed;
    speed_t constant;
} kSpeedTable[] = {{1200, B1200},   {2400, B2400},     {4800, B4800},
                   {9600, B9600},   {19200, B19200},   {38400, B38400},
                   {57600, B57600}, {115200, B115200}, {230400, B230400}};

constexpr size_t kStreamChunk = 4096;

}  // namespace

speed_t SpeedConstant(int speed) {
    for (const auto& s : kSpeedTable) {
        if (s.speed == speed) return s.constant;
    }
    return B0;
}

int SpeedValue(speed_t constant) {
    for (const auto& s : kSpeedTable) {
        if (s.constant == constant) return s.speed;
    }
    return -1;
}

CSimPort::CSimPort(const ModemSpec& settings, CSimLog& log, CPhonebookStore& phonebooks,
                   CPtyWatcher& watcher, const std::string& mapDir)
    : m_spec(settings),
      m_log(log),
      m_watcher(watcher),
      m_modem(settings, log, phonebooks),
      m_mapDir(mapDir),
      m_linkPath(mapDir + "/" + settings.port),
      m_nowherePath(mapDir + "/.missing/" + settings.port) {
    if (m_spec.missing) m_slavePath = m_nowherePath;
}

CSimPort::~CSimPort() {
    Stop();
}

void CSimPort::Log(const char* event) {
    Json::Value e;
    e["event"] = event;
    e["port"] = m_spec.port;
    m_log.Write(e);
}

bool CSimPort::OpenPty(std::string& error) {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        ClosePty();
        return false;
    }
    char name[128];
    if (ptsname_r(m_master, name, sizeof name) != 0) {
        error = std::string("ptsname: ") + std::strerror(errno);
        ClosePty();
        return false;
    }
    m_slavePath = name;
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    // The simulator keeps a descriptor of the slave open itself (opened before the watcher
    // looks, so it is no client): the master never hangs up while clients come and go, and
    // output a client left unread (a pseudo-terminal keeps it for the next one) can be
    // flushed through it when the client closes.
    m_holdFd = open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_holdFd < 0) {
        error = "cannot open " + m_slavePath + ": " + std::strerror(errno);
        ClosePty();
        return false;
    }
    // Raw line at 38400: a client that sets no speed of its own hears nothing, and the slave
    // never echoes the modem's output back to it.
    termios tio{};
    if (tcgetattr(m_master, &tio) == 0) {
        cfmakeraw(&tio);
        cfsetispeed(&tio, B38400);
        cfsetospeed(&tio, B38400);
        tcsetattr(m_master, TCSANOW, &tio);
    }
    m_clientOpen = false;
    return true;
}

bool CSimPort::Watch(std::string& error) {
    m_watch = m_watcher.Add(m_slavePath, this);
    if (m_watch < 0) {
        error = "cannot watch " + m_slavePath + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void CSimPort::ClosePty() {
    m_watcher.Remove(m_watch);
    m_watch = -1;
    m_slaveOpens = 0;
    m_closedSinceSync = false;
    m_hungUp = false;
    if (m_busyFd >= 0) {
        ioctl(m_busyFd, TIOCNXCL);
        flock(m_busyFd, LOCK_UN);
        close(m_busyFd);
        m_busyFd = -1;
    }
    if (m_holdFd >= 0) {
        close(m_holdFd);
        m_holdFd = -1;
    }
    if (m_master >= 0) {
        close(m_master);
        m_master = -1;
    }
    m_clientOpen = false;
}

bool CSimPort::PointLink(const std::string& target, std::string& error) {
    const std::string temp = m_linkPath + ".tmp";
    unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) != 0 ||
        rename(temp.c_str(), m_linkPath.c_str()) != 0) {
        error = "cannot write link " + m_linkPath + ": " + std::strerror(errno);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool CSimPort::Start(std::string& error) {
    // Messages arrive on the schedule even while the line is down or nobody listens.
    m_modem.StartMessages(NowMs());
    if (!m_spec.missing) {
        if (!OpenPty(error)) return false;
        if (m_spec.busy) {
            m_busyFd = open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (m_busyFd < 0 || flock(m_busyFd, LOCK_EX | LOCK_NB) != 0 ||
                ioctl(m_busyFd, TIOCEXCL) != 0) {
                error = "cannot hold " + m_slavePath + ": " + std::strerror(errno);
                return false;
            }
        } else if (!Watch(error)) {
            return false;
        }
    }
    return PointLink(m_slavePath, error);
}

void CSimPort::Stop() {
    // The link goes before the terminal: a freed terminal's number is soon another's.
    struct stat st {};
    if (!m_linkPath.empty() && lstat(m_linkPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        unlink(m_linkPath.c_str());
    }
    m_linkPath.clear();
    ClosePty();
}

bool CSimPort::WantsPoll() const {
    return m_master >= 0 && m_busyFd < 0 && m_clientOpen && !m_hungUp;
}

void CSimPort::NoteSlaveEvent(bool opened) {
    if (opened) {
        ++m_slaveOpens;
    } else {
        m_slaveOpens = std::max(0, m_slaveOpens - 1);
        m_closedSinceSync = true;
    }
}

void CSimPort::SyncClientState(int64_t nowMs) {
    // A close counts even when the client is back already: its session ended.
    if (m_closedSinceSync && m_clientOpen) ClientClosed(m_slaveOpens == 0);
    m_closedSinceSync = false;
    if (m_slaveOpens > 0 && !m_clientOpen && m_master >= 0) {
        m_clientOpen = true;
        m_hungUp = false;
        m_lastActivityMs = nowMs;
        Log("open");
        std::vector<OutputChunk> chunks;
        m_modem.ClientOpened(chunks);
        Enqueue(chunks, nowMs);
    }
}

short CSimPort::PollEvents() const {
    return static_cast<short>(POLLIN | ((!m_out.empty() || m_streaming) ? POLLOUT : 0));
}

int64_t CSimPort::NextWakeMs(int64_t nowMs) const {
    int64_t wake = -1;
    if (!m_queue.empty()) wake = std::max<int64_t>(0, m_queue.front().dueMs - nowMs);
    if (m_hangupAtMs >= 0) {
        const int64_t h = std::max<int64_t>(0, m_hangupAtMs - nowMs);
        wake = wake < 0 ? h : std::min(wake, h);
    }
    if (m_master < 0 && m_reconnectAtMs >= 0) {
        const int64_t r = std::max<int64_t>(0, m_reconnectAtMs - nowMs);
        wake = wake < 0 ? r : std::min(wake, r);
    }
    if (IdleNow()) {
        const int64_t t = std::max<int64_t>(0, m_lastActivityMs + m_modem.IdleTalkMs() - nowMs);
        wake = wake < 0 ? t : std::min(wake, t);
    }
    const int64_t messages = m_modem.NextMessageWakeMs(nowMs, !m_queue.empty());
    if (messages >= 0) wake = wake < 0 ? messages : std::min(wake, messages);
    return wake;
}

bool CSimPort::Listening() const {
    return m_master >= 0 && m_clientOpen && m_slaveOpens > 0 && !m_hungUp && m_hangupAtMs < 0 &&
           !m_streaming && ClientSpeed() == m_spec.speed;
}

bool CSimPort::Deliver(const Json::Value& entry, int64_t nowMs, std::string& error) {
    return m_modem.Deliver(entry, nowMs, error);
}

void CSimPort::OnTick(int64_t nowMs) {
    if (m_hangupAtMs >= 0 && nowMs >= m_hangupAtMs) {
        m_hangupAtMs = -1;
        Drop(m_hangupReconnectMs, nowMs);
    }
    if (m_master < 0 && m_reconnectAtMs >= 0 && nowMs >= m_reconnectAtMs) {
        m_reconnectAtMs = -1;
        if (!m_movingTo.empty()) {
            m_spec.port = m_movingTo;
            m_modem.Rename(m_movingTo);
            m_linkPath = m_mapDir + "/" + m_movingTo;
            m_nowherePath = m_mapDir + "/.missing/" + m_movingTo;
            m_movingTo.clear();
        }
        std::string error;
        if (OpenPty(error) && Watch(error) && PointLink(m_slavePath, error)) {
            Json::Value e;
            e["event"] = "reconnect";
            e["port"] = m_spec.port;
            e["device"] = m_slavePath;
            m_log.Write(e);
        } else {
            Json::Value e;
            e["event"] = "reconnect_failed";
            e["port"] = m_spec.port;
            e["error"] = error;
            m_log.Write(e);
        }
    }
    if (m_clientOpen) ProcessDue(nowMs);
    if (m_modem.MessageWorkDue(nowMs)) {
        // Incoming messages and status reports; their notices go out between exchanges.
        const bool listening = Listening();
        std::vector<OutputChunk> chunks;
        m_modem.TickMessages(nowMs, listening, !m_queue.empty(), chunks);
        if (listening && !chunks.empty()) Enqueue(chunks, nowMs);
    }
    if (IdleNow() && nowMs >= m_lastActivityMs + m_modem.IdleTalkMs()) {
        m_lastActivityMs = nowMs;
        // A client at another speed would hear only garbage: the modem keeps quiet then.
        if (ClientSpeed() == m_spec.speed) {
            std::vector<OutputChunk> chunks;
            m_modem.TalkIdle(chunks);
            Enqueue(chunks, nowMs);
        }
    }
}

bool CSimPort::IdleNow() const {
    return m_modem.IdleTalkMs() > 0 && m_master >= 0 && m_clientOpen && m_slaveOpens > 0 &&
           !m_hungUp && m_hangupAtMs < 0 && m_queue.empty() && m_out.empty() && !m_streaming &&
           m_modem.MayTalkIdle();
}

int CSimPort::ClientSpeed() const {
    termios tio{};
    return tcgetattr(m_master, &tio) == 0 ? SpeedValue(cfgetospeed(&tio)) : -1;
}

void CSimPort::OnEvents(short revents, int64_t nowMs) {
    if (m_master < 0 || !m_clientOpen) return;
    if (revents & POLLIN) {
        ReadInput(nowMs);
    } else if (revents & (POLLHUP | POLLERR)) {
        m_hungUp = true;  // not expected while the simulator holds the slave: stop polling
        return;
    }
    if (m_master >= 0 && m_clientOpen && (revents & POLLOUT)) FlushOutput();
}

void CSimPort::ReadInput(int64_t nowMs) {
    char buffer[4096];
    const ssize_t n = read(m_master, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        m_hungUp = true;
        return;
    }
    if (m_hangupAtMs >= 0) return;  // the line is going down: nothing more is heard
    m_lastActivityMs = nowMs;
    const int clientSpeed = ClientSpeed();
    if (clientSpeed != m_spec.speed) {
        Json::Value e;
        e["event"] = "ignored";
        e["port"] = m_spec.port;
        e["bytes"] = static_cast<int>(n);
        e["speed"] = clientSpeed;
        e["expected"] = m_spec.speed;
        m_log.Write(e);
        return;
    }
    std::vector<OutputChunk> chunks;
    m_modem.Receive(std::string(buffer, static_cast<size_t>(n)), clientSpeed, chunks);
    Enqueue(chunks, nowMs);
}

void CSimPort::Enqueue(const std::vector<OutputChunk>& chunks, int64_t nowMs) {
    for (const auto& c : chunks) {
        const int64_t due = std::max(nowMs, m_lastDueMs) + c.delayMs;
        m_lastDueMs = due;
        m_queue.push_back(Pending{due, c});
    }
    ProcessDue(nowMs);
}

void CSimPort::ProcessDue(int64_t nowMs) {
    while (!m_queue.empty() && m_queue.front().dueMs <= nowMs) {
        const Pending next = m_queue.front();
        m_queue.pop_front();
        switch (next.chunk.kind) {
            case CHUNK_BYTES:
                m_out += next.chunk.bytes;
                m_lastActivityMs = nowMs;
                break;
            case CHUNK_DROP:
                // The bytes before the drop reach the client; a pseudo-terminal throws away
                // what the client has not read when it hangs up, so the hang-up waits a little.
                FlushOutput();
                m_queue.clear();
                m_hangupAtMs = nowMs + next.chunk.hangupMs;
                m_hangupReconnectMs = next.chunk.reconnectMs;
                if (next.chunk.hangupMs == 0) {
                    m_hangupAtMs = -1;
                    Drop(next.chunk.reconnectMs, nowMs);
                }
                return;
            case CHUNK_STREAM:
                m_streaming = true;
                m_streamPattern = next.chunk.bytes;
                break;
        }
    }
    FlushOutput();
}

void CSimPort::FlushOutput() {
    // Bytes written while no client has the slave open would wait there for the next client.
    if (m_master < 0 || !m_clientOpen || m_slaveOpens == 0) return;
    if (m_out.empty() && m_streaming && !m_streamPattern.empty()) {
        while (m_out.size() < kStreamChunk) m_out += m_streamPattern;
    }
    while (!m_out.empty()) {
        const ssize_t n = write(m_master, m_out.data(), m_out.size());
        if (n <= 0) return;  // full: POLLOUT brings us back
        m_out.erase(0, static_cast<size_t>(n));
        if (m_streaming) return;  // one chunk per wake keeps the other ports served
    }
}

void CSimPort::Drop(int reconnectMs, int64_t nowMs, bool unplugged) {
    Log("dropped");
    // The link is pointed nowhere (or removed, for a device unplugged) before the terminal
    // closes. The system gives a freed pseudo-terminal's number to the next one it creates,
    // maybe another simulator's: a link left on the old path would lead a client still using
    // this map to that other modem.
    std::string error;
    if (unplugged || !PointLink(m_nowherePath, error)) unlink(m_linkPath.c_str());
    ClosePty();
    m_modem.ResetLine();
    m_queue.clear();
    m_out.clear();
    m_streaming = false;
    m_lastDueMs = 0;
    if (reconnectMs >= 0) m_reconnectAtMs = nowMs + reconnectMs;
}

void CSimPort::MoveTo(const std::string& port, int afterMs, int64_t nowMs) {
    Json::Value e;
    e["event"] = "moved";
    e["port"] = m_spec.port;
    e["to"] = port;
    m_log.Write(e);
    m_hangupAtMs = -1;
    // An unplugged device's name leaves the port list as its line drops.
    if (m_master >= 0) {
        Drop(afterMs, nowMs, true);
    } else {
        unlink(m_linkPath.c_str());
    }
    if (m_reconnectAtMs < 0) m_reconnectAtMs = nowMs + afterMs;
    m_movingTo = port;
}

void CSimPort::ClientClosed(bool drain) {
    if (!m_clientOpen) return;
    if (drain && m_master >= 0) {
        // What the client wrote just before it closed is still heard (a command written
        // without waiting for its reply changes the modem all the same); the replies go
        // nowhere.
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(m_master, buffer, sizeof buffer)) > 0) {
            std::vector<OutputChunk> ignored;
            if (ClientSpeed() == m_spec.speed) {
                m_modem.Receive(std::string(buffer, static_cast<size_t>(n)), m_spec.speed, ignored);
            }
        }
    }
    m_clientOpen = false;
    m_modem.ResetLine();
    m_queue.clear();
    m_out.clear();
    m_streaming = false;
    m_lastDueMs = 0;
    // What the client left unread would greet the next client: flush it. (A client that
    // reopens the port at once may still catch some of it first, as on a real line.)
    if (m_holdFd >= 0) tcflush(m_holdFd, TCIFLUSH);
    Log("close");
}

}  // namespace modemsim
