/*
 * Runs the simulator. Start creates the map directory, the watcher of slave opens and closes, the
 * optional control FIFO and one CSimPort per scenario modem, and Run then serves them all from one
 * thread with poll. Signal handlers only set flags and write a byte to a self-pipe, so a signal
 * that arrives while poll is blocked still wakes it. Each loop turn ticks every port first and
 * takes the earliest timed wake as poll's timeout. It then handles slave opens and closes before
 * control lines and master-side events. A control line is a JSON object that either delivers an
 * incoming message to a port or moves the port to another name, and each line is logged as one
 * control event.
 */
#include "sim_server.h"

#include <fcntl.h>
#include <json/json.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sstream>

#include "sim_clock.h"
#include "sim_text.h"

namespace modemsim {

namespace {

// The self-pipe: Run polls [0] and the signal handlers write [1]; both stay -1 until
// InstallSignalHandlers creates them.
int gWakePipe[2] = {-1, -1};
// sig_atomic_t flags, the kind a handler may set; Run reads and clears them.
volatile sig_atomic_t gStopRequested = 0;
volatile sig_atomic_t gSyncRequested = 0;

// Both pipe ends are non-blocking, so a pipe already full of wake bytes makes write fail instead
// of stalling the handler; one waiting byte is enough to wake poll.
void WakeLoop() {
    if (gWakePipe[1] >= 0) {
        const char byte = 1;
        const ssize_t ignored = write(gWakePipe[1], &byte, 1);
        (void)ignored;
    }
}

void OnStopSignal(int) {
    gStopRequested = 1;
    WakeLoop();
}

void OnSyncSignal(int) {
    gSyncRequested = 1;
    WakeLoop();
}

// Works like mkdir -p: it tries each prefix ending before a slash, then the whole path, and an
// existing one (EEXIST) is accepted. For "/tmp/map" the search starts past the leading slash, so
// it tries "/tmp" and then "/tmp/map".
bool MakeDirectories(const std::string& path, std::string& error) {
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        // Only an empty path gives an empty prefix, and the stat below then reports it.
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
            error = "cannot create " + partial + ": " + std::strerror(errno);
            return false;
        }
    }
    // EEXIST also comes back when the name is a file, so this final check confirms a directory.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = path + " is not a directory";
        return false;
    }
    return true;
}

}  // namespace

// Trailing slashes are dropped but a lone "/" is kept, so "/tmp/map//" appears as "/tmp/map" in
// the ready event and ReadyLine.
CSimServer::CSimServer(const ScenarioSpec& scenario, const std::string& mapDir,
                       const std::string& controlPath, CSimLog& log, CPhonebookStore& phonebooks)
    : m_scenario(scenario),
      m_mapDir(mapDir),
      m_controlPath(controlPath),
      m_log(log),
      m_phonebooks(phonebooks) {
    while (m_mapDir.size() > 1 && m_mapDir.back() == '/') m_mapDir.pop_back();
}

CSimServer::~CSimServer() {
    Stop();
}

// Must run before Run, which polls gWakePipe[0]. SIGPIPE is ignored so that a write with no reader
// on the other end fails with EPIPE instead of ending the process.
bool CSimServer::InstallSignalHandlers(std::string& error) {
    if (pipe(gWakePipe) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    for (int fd : gWakePipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    sa.sa_handler = OnSyncSignal;
    sigaction(SIGUSR1, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return true;
}

// Ports start in scenario order. If one fails, Stop tears down the ports started so far and the
// error gets the port name in front, e.g. "COM4: ...". On success a "ready" event lists the map
// directory and the port names.
bool CSimServer::Start(std::string& error) {
    if (!MakeDirectories(m_mapDir, error) || !m_watcher.Open(error)) return false;
    if (!m_controlPath.empty() && !m_control.Open(m_controlPath, error)) return false;
    for (const auto& settings : m_scenario.modems) {
        m_ports.push_back(
            std::make_unique<CSimPort>(settings, m_log, m_phonebooks, m_watcher, m_mapDir));
        if (!m_ports.back()->Start(error)) {
            error = settings.port + ": " + error;
            Stop();
            return false;
        }
    }
    Json::Value e;
    e["event"] = "ready";
    e["map"] = m_mapDir;
    Json::Value ports(Json::arrayValue);
    for (const auto& p : m_ports) ports.append(p->Name());
    e["ports"] = ports;
    m_log.Write(e);
    return true;
}

std::string CSimServer::ReadyLine() const {
    std::string names;
    for (const auto& p : m_ports) names += (names.empty() ? "" : ",") + p->Name();
    return "ready map=" + m_mapDir + " ports=" + names;
}

// fds and owners are parallel vectors: the first three slots (wake pipe, watcher, control channel)
// have no owner, and port masters follow. Ports are ticked before poll so that work already due is
// not waited on. The timeout stays -1, which blocks until an event, when no port has timed work.
void CSimServer::Run() {
    std::vector<pollfd> fds;
    std::vector<CSimPort*> owners;
    while (!gStopRequested) {
        int64_t now = NowMs();
        int64_t timeout = -1;
        fds.clear();
        owners.clear();
        fds.push_back(pollfd{gWakePipe[0], POLLIN, 0});
        owners.push_back(nullptr);
        fds.push_back(pollfd{m_watcher.Fd(), POLLIN, 0});
        owners.push_back(nullptr);
        fds.push_back(pollfd{m_control.Fd(), POLLIN, 0});
        owners.push_back(nullptr);
        for (const auto& p : m_ports) {
            p->OnTick(now);
            if (p->WantsPoll()) {
                fds.push_back(pollfd{p->Fd(), p->PollEvents(), 0});
                owners.push_back(p.get());
            }
            const int64_t wake = p->NextWakeMs(now);
            if (wake >= 0) timeout = timeout < 0 ? wake : std::min(timeout, wake);
        }
        const int ready = poll(fds.data(), fds.size(), static_cast<int>(timeout));
        if (ready < 0) {
            // An interrupted poll just starts a new turn, where the loop condition sees any stop
            // request; any other poll error ends Run.
            if (errno == EINTR) continue;
            break;
        }
        // All wake bytes are drained so that the next poll blocks again; the flags, not the bytes,
        // carry what the signal asked for.
        if (fds[0].revents & POLLIN) {
            char drain[16];
            while (read(gWakePipe[0], drain, sizeof drain) > 0) {
            }
        }
        // Read again because poll may have slept up to the whole timeout.
        now = NowMs();
        // Opens and closes first: bytes read from a master after them belong to the session
        // of the client that has the port now.
        if (fds[1].revents & POLLIN) {
            std::vector<CSimPort*> touched;
            m_watcher.Dispatch(touched);
            for (CSimPort* p : touched) p->SyncClientState(now);
        }
        if (fds[2].revents & POLLIN) {
            std::vector<std::string> lines;
            m_control.ReadLines(lines);
            for (const std::string& line : lines) HandleControlLine(line, now);
        }
        for (size_t i = 3; i < fds.size(); ++i) {
            if (fds[i].revents != 0) owners[i]->OnEvents(fds[i].revents, now);
        }
        // Every open and close made before the signal was among the events just handled
        // (they were queued when poll returned), so the log now holds them all.
        if (gSyncRequested != 0) {
            gSyncRequested = 0;
            Json::Value e;
            e["event"] = "sync";
            m_log.Write(e);
        }
    }
}

// A move is tested before the incoming form, so a line that has both "move" and "incoming" is
// taken as a move. Unparsable input is quoted as printable text, cut to 200 bytes. Every line,
// accepted or not, yields exactly one control log event.
void CSimServer::HandleControlLine(const std::string& line, int64_t nowMs) {
    Json::Value e;
    e["event"] = "control";
    Json::CharReaderBuilder builder;
    Json::Value command;
    std::string problem;
    std::istringstream in(line);
    if (!Json::parseFromStream(builder, in, &command, &problem) || !command.isObject()) {
        e["error"] = "not a JSON object: " + PrintableText(line.substr(0, 200));
    } else if (command["port"].isString() && command["move"].isObject()) {
        e["port"] = command["port"].asString();
        std::string error;
        if (MovePort(command["port"].asString(), command["move"], nowMs, error)) {
            e["accepted"] = true;
        } else {
            e["error"] = error;
        }
    } else if (!command["port"].isString() || !command["incoming"].isObject()) {
        e["error"] =
            "needs \"port\" (a port name) and \"incoming\" (a message) or \"move\" (a move)";
    } else {
        const std::string name = command["port"].asString();
        e["port"] = name;
        CSimPort* port = nullptr;
        for (const auto& p : m_ports) {
            if (p->Name() == name) port = p.get();
        }
        std::string error;
        if (port == nullptr) {
            e["error"] = "no port " + PrintableText(name);
        } else if (!port->Deliver(command["incoming"], nowMs, error)) {
            e["error"] = error;
        } else {
            e["accepted"] = true;
        }
    }
    m_log.Write(e);
}

// Checks in order: the port exists, the move has no fields besides "to" and "after_ms", "to" is a
// port name, no other port has that name (compared case-insensitively, so "com4" clashes with
// "COM4"), and after_ms is absent or 0 to 600000. A move to the port's own name passes the clash
// check, and an absent after_ms means 0.
bool CSimServer::MovePort(const std::string& name, const Json::Value& move, int64_t nowMs,
                          std::string& error) {
    CSimPort* port = nullptr;
    for (const auto& p : m_ports) {
        if (p->Name() == name) port = p.get();
    }
    if (port == nullptr) {
        error = "no port " + PrintableText(name);
        return false;
    }
    for (const std::string& key : move.getMemberNames()) {
        if (key != "to" && key != "after_ms") {
            error = "move: unknown field \"" + PrintableText(key) + "\" (known: to, after_ms)";
            return false;
        }
    }
    const std::string to = move["to"].isString() ? move["to"].asString() : std::string();
    if (!IsPortName(to)) {
        error = "move.to: not a port name like COM3";
        return false;
    }
    for (const auto& p : m_ports) {
        if (p.get() != port && ToUpper(p->Name()) == ToUpper(to)) {
            error = "move.to: port " + to + " is taken";
            return false;
        }
    }
    const Json::Value& after = move["after_ms"];
    if (!after.isNull() && (!after.isInt() || after.asInt() < 0 || after.asInt() > 600000)) {
        error = "move.after_ms: a whole number from 0 to 600000";
        return false;
    }
    port->MoveTo(to, after.isNull() ? 0 : after.asInt(), nowMs);
    return true;
}

// Also runs from the destructor. The stop event is logged only when ports existed, so a second
// call after ports are cleared logs nothing.
void CSimServer::Stop() {
    m_control.Close();
    const bool hadPorts = !m_ports.empty();
    for (auto& p : m_ports) p->Stop();
    m_ports.clear();
    if (hadPorts) {
        Json::Value e;
        e["event"] = "stop";
        m_log.Write(e);
    }
}

}  // namespace modemsim
