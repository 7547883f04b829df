// One simulated modem's side of the dialogue: it takes the bytes a client sent (at the right
// line speed), runs the AT commands and send payloads in them, and hands back what the modem
// writes, as timed chunks, with its scripted faults applied. It knows nothing of file
// descriptors; CSimPort moves the bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "modem_family.h"
#include "scenario.h"
#include "sim_inbox.h"
#include "unsolicited_talk.h"

namespace Json {
class Value;
}

namespace modemsim {

class CSimLog;
class CPhonebookStore;

enum CHUNK_KIND_t {
    CHUNK_BYTES,   // write these bytes
    CHUNK_DROP,    // the line drops here
    CHUNK_STREAM,  // from here on, stream these bytes without end
};

struct OutputChunk {
    int64_t delayMs = 0;  // after the previous chunk
    CHUNK_KIND_t kind = CHUNK_BYTES;
    std::string bytes;
    int reconnectMs = -1;  // CHUNK_DROP: the port returns after this time; -1 never
    int hangupMs = 0;      // CHUNK_DROP: the hang-up follows the last bytes after this time
};

class CSimModem {
  public:
    CSimModem(const ModemSpec& settings, CSimLog& log, CPhonebookStore& phonebooks);

    // Bytes that arrived while the line ran at the modem's speed; what the modem sends back
    // is appended to `out`.
    void Receive(const std::string& bytes, int clientSpeed, std::vector<OutputChunk>& out);

    // The client closed the port: a half-received command or payload is forgotten.
    void ResetLine();

    // A client opened the port: a fault scripted "on": "open" acts now.
    void ClientOpened(std::vector<OutputChunk>& out);

    const ModemSpec& Spec() const { return m_spec; }

    // The modem now answers on another port: its log events name that port. What it stores
    // (its phone book above all) stays its own.
    void Rename(const std::string& port) { m_spec.port = port; }

    // Idle talk: milliseconds of quiet after which the modem sends an unsolicited line (0:
    // never), whether it may now (not while it takes a send payload), and the line itself.
    int IdleTalkMs() const { return m_spec.silent ? 0 : m_talk.IdleMs(); }
    bool MayTalkIdle() const { return m_state == INPUT_COMMAND; }
    void TalkIdle(std::vector<OutputChunk>& out);

    // Incoming messages and status reports (CSimInbox): the schedule starts at `nowMs`; work
    // that falls due, its notices appended to `out` when a client listens and the line is
    // free (no reply queued, `replyQueued` false, and no payload awaited); whether there is
    // any now, and when there will be.
    void StartMessages(int64_t nowMs) { m_inbox.Start(nowMs); }
    void TickMessages(int64_t nowMs, bool listening, bool replyQueued,
                      std::vector<OutputChunk>& out);
    bool MessageWorkDue(int64_t nowMs) const { return m_inbox.WorkDue(nowMs); }
    int64_t NextMessageWakeMs(int64_t nowMs, bool replyQueued) const;
    // A control line's incoming message arrives (its at_ms after now); false with the problem.
    bool Deliver(const Json::Value& entry, int64_t nowMs, std::string& error);

  private:
    enum INPUT_STATE_t { INPUT_COMMAND, INPUT_PDU, INPUT_TEXT, INPUT_CDMA };

    struct Reply {
        std::string bytes;
        INPUT_STATE_t awaits = INPUT_COMMAND;  // a prompt: the payload that follows
    };

    void HandleCommand(const std::string& raw, int clientSpeed, std::vector<OutputChunk>& out);
    void HandlePayload(std::vector<OutputChunk>& out);
    Reply Execute(const std::string& text, const std::string& upper);
    Reply ExecuteSms(const std::string& upper, bool& handled);
    Reply ExecuteCdma(const std::string& text, const std::string& upper, bool& handled);
    Reply ExecutePhonebook(const std::string& text, const std::string& upper, bool& handled);
    Reply AcceptPdu(const std::string& payload);
    Reply AcceptWrite(const std::string& payload);
    Reply AcceptText(const std::string& payload);
    Reply AcceptCdma(const std::string& payload);

    enum TRIGGER_t { TRIGGER_COMMAND, TRIGGER_PAYLOAD, TRIGGER_OPEN };
    const FaultSpec* MatchFault(const std::string& upper, TRIGGER_t trigger);
    void Emit(const std::string& echo, const Reply& reply, const FaultSpec* fault,
              const std::string& to, std::vector<OutputChunk>& out);
    void LogReply(const std::string& to, const std::string& bytes);
    // The reply with the modem's unsolicited lines around it, the lines logged.
    std::string Talk(const std::string& reply, const std::string& to, size_t* offset = nullptr);
    void LogSpoken(const std::string& to, const std::vector<SpokenLine>& spoken);
    void LogEvent(const char* event, Json::Value& entry);

    std::string Error() const;
    std::string CmeError(int code) const;
    static std::string CmsError(int code);
    static std::string Ok(const std::string& lines);
    void NoteJoined(const std::string& to, int ref, int count, int seq, const std::string& text);
    static bool SplitPartMarker(const std::string& text, std::string& body, int& seq, int& count);

    ModemSpec m_spec;
    std::string m_phonebookKey;  // the port it started on, which keys its phone book
    CSimLog& m_log;
    CPhonebookStore& m_phonebooks;
    IdentityReplies m_identity;
    CUnsolicitedTalk m_talk;

    bool m_echo;
    int m_cmee = 0;
    int m_cmgf = 0;
    int m_modeConfig;
    int m_messageRef = 0;
    std::vector<int> m_faultSeen;
    std::vector<int> m_faultActed;
    CSimInbox m_inbox;

    INPUT_STATE_t m_state = INPUT_COMMAND;
    std::string m_line;         // command bytes so far
    std::string m_payload;      // send payload so far
    std::string m_sendCommand;  // the command that opened the payload
    int m_announcedLength = 0;
    int m_writeStatus = -1;  // AT+CMGW: the status to keep the payload with; -1 for a send
    std::string m_sendNumber;

    // Parts of concatenated messages received, until all have come: key "number/ref".
    std::map<std::string, std::map<int, std::string>> m_partial;
};

}  // namespace modemsim
