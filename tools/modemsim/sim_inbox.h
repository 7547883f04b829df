// The message side of one simulated modem: its storages ("ME", "SM", and "SR" for the status
// reports of the GSM families) and the three AT+CPMS chose (read and delete, write, receive),
// the AT+CNMI settings, the messages that arrive (on the scenario's schedule or when the control
// channel says) and the status reports of submitted PDUs that ask for one, with the notices
// they bring to the line. It answers AT+CPMS, AT+CNMI and AT+CMGD; the listing, reading and
// writing commands work on its storages.
//
// Notices go out only between exchanges: a notice that falls due while a reply is queued or a
// payload is awaited waits for the line to be free. With AT+CNMI mode 0 they are kept (at
// most 64, the oldest dropped) until a mode of 1 to 3 is set, which sends them after its OK
// (<bfr> 0) or drops them (<bfr> 1). A notice due while no client listens at the modem's
// speed is lost, as on a real line; the message itself is stored all the same.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "scenario.h"

namespace Json {
class Value;
}

namespace modemsim {

class CSimLog;
struct NoticeTraits;

class CSimInbox {
  public:
    CSimInbox(const ModemSpec& spec, CSimLog& log);

    std::vector<StoredMessage>& Storage(const std::string& name);
    const std::string& ReadStorage() const { return m_mem[0]; }
    const std::string& WriteStorage() const { return m_mem[1]; }

    // AT+CPMS, AT+CNMI and AT+CMGD in all their forms; `handled` is false for other commands.
    std::string Execute(const std::string& upper, bool& handled);

    // AT+CMGW: keeps a PDU in the write storage with `status`; the reply (+CMS ERROR: 322 when
    // the storage is full).
    std::string Write(const std::string& pdu, int status);

    // The scenario's schedule counts from `nowMs`.
    void Start(int64_t nowMs);
    // A message that arrives `incoming.atMs` after `fromMs`, its parts `gapMs` apart.
    void Schedule(const IncomingSpec& incoming, int64_t fromMs);
    // A PDU that asked for a status report was accepted with this reference.
    void NoteReportRequested(int reference, const std::string& destination);

    // Milliseconds until Tick has work to do; -1 for none. `lineFree`: no reply is queued and
    // no payload awaited.
    int64_t NextWakeMs(int64_t nowMs, bool lineFree) const;
    // Whether Tick has anything to do now.
    bool WorkDue(int64_t nowMs) const;
    // Arrivals and reports that fall due, messages held back that fit now; the notices that go
    // to the line are appended to `out`. `listening`: a client hears the line at the modem's
    // speed (notices due while none does are lost).
    void Tick(int64_t nowMs, bool listening, bool lineFree, std::string& out);

  private:
    struct Arrival {
        int64_t dueMs;
        uint64_t order;
        IncomingPart part;
    };
    struct Report {
        int64_t dueMs;
        uint64_t order;
        int reference;
        std::string destination;
        int64_t takenEpoch;
        int status;
    };
    struct Notice {
        std::string bytes;  // as it goes to the line, framed
        std::string text;   // its first line, for the log
    };

    std::string ExecuteCpms(const std::string& upper);
    std::string ExecuteCnmi(const std::string& upper);
    std::string ExecuteCmgd(const std::string& upper);
    std::string StorageCounts() const;
    bool Fits(const std::string& storage) const;
    bool HeldMayArrive() const;
    int Store(const std::string& storage, StoredMessage message);
    void Arrive(const IncomingPart& part, bool wasHeld);
    void SendReport(const Report& report);
    void Notify(const std::string& text, const std::string& body = std::string());
    void LogEvent(const char* event, Json::Value& entry);

    const ModemSpec& m_spec;
    const NoticeTraits& m_traits;
    CSimLog& m_log;
    std::map<std::string, std::vector<StoredMessage>> m_storages;
    std::string m_mem[3];
    int m_cnmi[5];
    std::vector<Arrival> m_arrivals;  // in order of falling due
    std::vector<Report> m_reports;    // in order of falling due
    std::deque<IncomingPart> m_held;  // arrived while the receiving storage was full
    std::deque<Notice> m_pending;     // due, waiting for the line
    std::deque<Notice> m_buffered;    // kept under mode 0
    uint64_t m_order = 0;
    size_t m_reportTurn = 0;
};

// An MC323 message as the module shows it: the header line (`prefix` then caller, time, format,
// length and status, as ^HCMGR and ^HCMT write them), CR LF, and the body ending in 0x00 0x1A.
std::string CdmaMessageLines(const char* prefix, const StoredMessage& message);

}  // namespace modemsim
