// One simulated modem on a pseudo-terminal: the master side that the simulator serves, the
// map link to the slave side that clients open, the line speed check, the timed output queue
// and the line faults that need the descriptor (dropping the line, streaming without end,
// holding the port busy).
#pragma once

#include <termios.h>

#include <cstdint>
#include <deque>
#include <string>

#include "sim_modem.h"

namespace Json {
class Value;
}

namespace modemsim {

class CPtyWatcher;

class CSimPort {
  public:
    CSimPort(const ModemSpec& settings, CSimLog& log, CPhonebookStore& phonebooks,
             CPtyWatcher& watcher, const std::string& mapDir);
    ~CSimPort();
    CSimPort(const CSimPort&) = delete;
    CSimPort& operator=(const CSimPort&) = delete;

    // Creates the pseudo-terminal (unless the device is to be missing), holds it when busy,
    // and writes the map link.
    bool Start(std::string& error);
    // Closes everything and removes the map link.
    void Stop();

    const std::string& Name() const { return m_spec.port; }

    // For the poll loop: whether the master is to be polled, and for what.
    bool WantsPoll() const;
    short PollEvents() const;
    int Fd() const { return m_master; }
    void OnEvents(short revents, int64_t nowMs);

    // Work that comes with time: replies that fall due, a hang-up, a dropped line coming back.
    void OnTick(int64_t nowMs);
    // Milliseconds until OnTick has timed work to do; -1 for none.
    int64_t NextWakeMs(int64_t nowMs) const;

    // A control line's incoming message for this modem; false with the problem.
    bool Deliver(const Json::Value& entry, int64_t nowMs, std::string& error);

    // The device is unplugged now (the line drops, the port's link is removed) and comes back
    // `afterMs` later under the port name `port` (checked by the caller), as a USB modem
    // plugged into another socket does: the same modem, a new pseudo-terminal.
    void MoveTo(const std::string& port, int afterMs, int64_t nowMs);

    // A client opened (true) or closed (false) the slave device (CPtyWatcher); after a batch
    // of these, SyncClientState acts on them.
    void NoteSlaveEvent(bool opened);
    void SyncClientState(int64_t nowMs);

  private:
    struct Pending {
        int64_t dueMs;
        OutputChunk chunk;
    };

    bool OpenPty(std::string& error);
    bool Watch(std::string& error);
    void ClosePty();
    bool PointLink(const std::string& target, std::string& error);
    void ReadInput(int64_t nowMs);
    void Enqueue(const std::vector<OutputChunk>& chunks, int64_t nowMs);
    void ProcessDue(int64_t nowMs);
    void FlushOutput();
    // The line drops; it comes back after reconnectMs (never when negative). `unplugged`
    // removes the port's link instead of pointing it nowhere.
    void Drop(int reconnectMs, int64_t nowMs, bool unplugged = false);
    // Ends a client's session; `drain` hears out what it wrote before closing.
    void ClientClosed(bool drain);
    // Whether the line is quiet enough for the modem's idle talk: a client at the modem's
    // speed, nothing queued or unwritten, no stream, no drop under way.
    bool IdleNow() const;
    // Whether a client hears what the modem writes now: the line is up, a client has it open
    // at the modem's speed and no stream or drop is under way.
    bool Listening() const;
    int ClientSpeed() const;
    void Log(const char* event);

    ModemSpec m_spec;
    CSimLog& m_log;
    CPtyWatcher& m_watcher;
    CSimModem m_modem;
    std::string m_mapDir;
    std::string m_linkPath;
    std::string m_movingTo;  // the port name a move brings the modem back under
    // Where the link of a missing device, and of a dropped line until it comes back, points:
    // a path that never exists.
    std::string m_nowherePath;
    std::string m_slavePath;
    int m_master = -1;
    int m_busyFd = -1;
    int m_holdFd = -1;
    bool m_clientOpen = false;
    bool m_hungUp = false;  // the master reports no client: not polled until the next open
    int m_watch = -1;
    int m_slaveOpens = 0;  // client descriptors open on the slave
    bool m_closedSinceSync = false;
    int64_t m_reconnectAtMs = -1;
    int64_t m_hangupAtMs = -1;  // a line drop under way: the hang-up comes then
    int m_hangupReconnectMs = -1;
    std::deque<Pending> m_queue;
    int64_t m_lastDueMs = 0;
    std::string m_out;
    int64_t m_lastActivityMs = 0;  // the last bytes in or out, or the client's open
    bool m_streaming = false;
    std::string m_streamPattern;
};

// speed_t for a line speed in bits per second (B0 when unknown), and back (-1 when unknown).
speed_t SpeedConstant(int speed);
int SpeedValue(speed_t constant);

}  // namespace modemsim
