/*
 * Emulates one modem's AT command line, byte by byte. Receive gathers bytes into command lines
 * ended by CR. HandleCommand logs each line and answers it through Execute, which tries the
 * built-in commands, the phonebook, the inbox and then the family's SMS or CDMA commands. A
 * command that prompts with "> " switches Receive to a payload state, and the payload goes to one
 * of the Accept methods once its end marker arrives. Every reply leaves through Emit, which wraps
 * it in unsolicited talk and applies any scenario fault that MatchFault picks. Incoming messages
 * and their notices are left to m_inbox, which is ticked with whether the line is free.
 */
#include "sim_modem.h"

#include <json/json.h>

#include <algorithm>
#include <cstdio>

#include "phonebook_store.h"
#include "sim_log.h"
#include "sim_text.h"
#include "sms_pdu.h"
#include "submit_codec_hook.h"

namespace modemsim {

namespace {

// A line that grows past this without a CR is thrown away, and the bytes after it start a new
// line.
constexpr size_t kMaxCommandLength = 4096;
// A payload that grows past this is handed on as if it had ended, and the Accept method then
// judges it.
constexpr size_t kMaxPayloadLength = 8192;
const char kPrompt[] = "\r\n> ";

// Repeats a fixed 55-byte line and cuts the result to exactly `count` bytes. Example: 60 gives one
// whole line plus "+XPAD".
std::string Filler(int count) {
    static const char kLine[] = "+XPAD: 0123456789abcdefghijklmnopqrstuvwxyz0123456789\r\n";
    std::string out;
    while (static_cast<int>(out.size()) < count) out += kLine;
    out.resize(static_cast<size_t>(count));
    return out;
}

// Where the final result line of a reply starts (its CR LF in front), or the end.
size_t FinalLineStart(const std::string& reply) {
    // The search starts at size-3 so that it skips the CR LF ending the last line. Example:
    // "\r\nOK\r\n" gives 0, and "\r\n+CSQ: 5,0\r\n\r\nOK\r\n" gives the CR LF just before OK. A
    // reply of fewer than 4 bytes gives its end.
    if (reply.size() < 4) return reply.size();
    const size_t pos = reply.rfind("\r\n", reply.size() - 3);
    return pos == std::string::npos ? reply.size() : pos;
}

// A listing filter of 4 takes every status; any other value takes only the messages with exactly
// that status.
bool StatusMatches(int wanted, int status) {
    return wanted == 4 || wanted == status;
}

}  // namespace

// The fault counters get one slot per scenario fault, indexed like m_spec.faults.
CSimModem::CSimModem(const ModemSpec& settings, CSimLog& log, CPhonebookStore& phonebooks)
    : m_spec(settings),
      m_phonebookKey(settings.port),
      m_log(log),
      m_phonebooks(phonebooks),
      m_identity(BuildIdentity(*settings.family, settings.imei, settings.esn)),
      m_talk(settings.unsolicited, *settings.family),
      m_echo(settings.echo),
      m_modeConfig(settings.modeConfig),
      m_faultSeen(settings.faults.size(), 0),
      m_faultActed(settings.faults.size(), 0),
      m_inbox(m_spec, log) {
    // The shared phonebook store is keyed by port, so each modem starts with the scenario's own
    // entries.
    m_phonebooks.Seed(settings.port, settings.phonebook);
}

// Drops a half-typed command and any payload being gathered, so the next byte is read as the start
// of a command.
void CSimModem::ResetLine() {
    m_state = INPUT_COMMAND;
    m_line.clear();
    m_payload.clear();
}

void CSimModem::LogEvent(const char* event, Json::Value& entry) {
    entry["event"] = event;
    entry["port"] = m_spec.port;
    m_log.Write(entry);
}

void CSimModem::LogReply(const std::string& to, const std::string& bytes) {
    if (bytes.empty()) return;
    Json::Value e;
    e["to"] = to;
    e["raw"] = EscapeBytes(bytes);
    LogEvent("reply", e);
}

void CSimModem::LogSpoken(const std::string& to, const std::vector<SpokenLine>& spoken) {
    for (const SpokenLine& s : spoken) {
        Json::Value e;
        e["where"] = CUnsolicitedTalk::PlaceName(s.place);
        e["text"] = PrintableText(s.line);
        // Lines spoken while idle surround no command, so they carry no "to".
        if (s.place != TALK_IDLE) e["to"] = to;
        LogEvent("unsolicited", e);
    }
}

// `offset`, when given, is passed through to Wrap so that a position inside the reply can be moved
// to the same byte of the wrapped text.
std::string CSimModem::Talk(const std::string& reply, const std::string& to, size_t* offset) {
    std::vector<SpokenLine> spoken;
    std::string out = m_talk.Wrap(reply, spoken, offset);
    LogSpoken(to, spoken);
    return out;
}

void CSimModem::TalkIdle(std::vector<OutputChunk>& out) {
    std::vector<SpokenLine> spoken;
    OutputChunk c;
    c.bytes = m_talk.IdleLine(spoken);
    // Idle lines get the lone CR line ends as well, so the line looks the same whether it answers
    // a command or not.
    if (m_spec.loneCrLineEnds) c.bytes = WithLoneCrLineEnds(c.bytes);
    out.push_back(c);
    LogSpoken("", spoken);
}

// A single call may finish several commands or payloads, and the state can change between two
// bytes of the same call.
void CSimModem::Receive(const std::string& bytes, int clientSpeed, std::vector<OutputChunk>& out) {
    for (char c : bytes) {
        switch (m_state) {
            case INPUT_COMMAND:
                // Only an LF that comes first on an empty line is skipped, which drops the LF of a
                // CR LF. An LF inside a line stays part of it.
                if (c == '\n' && m_line.empty()) break;  // the LF of a CR LF line end
                m_line += c;
                if (c == '\r') {
                    std::string raw;
                    // The swap empties m_line before HandleCommand runs, so whatever that call
                    // does to the state starts from an empty line.
                    raw.swap(m_line);
                    HandleCommand(raw, clientSpeed, out);
                } else if (m_line.size() > kMaxCommandLength) {
                    m_line.clear();  // an endless line: dropped as modems do
                }
                break;
            case INPUT_PDU:
            case INPUT_TEXT:
                // ESC abandons the payload. The send is logged as cancelled and answered with OK,
                // and nothing is accepted.
                if (c == 0x1B) {
                    Json::Value e;
                    e["to"] = m_sendCommand;
                    LogEvent("cancelled", e);
                    m_payload.clear();
                    m_state = INPUT_COMMAND;
                    const Reply ok{"\r\nOK\r\n"};
                    Emit("", ok, nullptr, "payload", out);
                    break;
                }
                // Ctrl-Z ends the payload and is not part of it.
                if (c == 0x1A) {
                    HandlePayload(out);
                    break;
                }
                m_payload += c;
                if (m_payload.size() > kMaxPayloadLength) HandlePayload(out);
                break;
            case INPUT_CDMA:
                m_payload += c;
                // The payload is UCS-2, so its end is a 00 1A pair starting at an even offset.
                // Example: 00 41 00 1A ends with the payload 00 41 ("A"), while 41 00 1A has odd
                // length and goes on.
                if (m_payload.size() % 2 == 0 && m_payload.size() >= 2 &&
                    m_payload[m_payload.size() - 2] == '\0' && m_payload.back() == 0x1A) {
                    m_payload.resize(m_payload.size() - 2);
                    HandlePayload(out);
                } else if (m_payload.size() > kMaxPayloadLength) {
                    HandlePayload(out);
                }
                break;
        }
    }
}

void CSimModem::HandleCommand(const std::string& raw, int clientSpeed,
                              std::vector<OutputChunk>& out) {
    // Every line is logged, including lines of a silent modem and lines that are not commands.
    const std::string text = Trim(raw);
    const std::string upper = ToUpper(text);
    Json::Value e;
    e["text"] = PrintableText(text);
    e["raw"] = EscapeBytes(raw);
    e["speed"] = clientSpeed;
    LogEvent("command", e);
    // A silent modem never echoes or answers, so it also never enters a payload state.
    if (m_spec.silent) return;
    // The echo is chosen before Execute runs, so ATE0 is still echoed and ATE1 is not echoed when
    // echo was off.
    const std::string echo = m_echo ? raw : std::string();
    // The prefix test uses the upper-cased text, so "at" and "At" count as commands.
    if (!StartsWith(upper, "AT")) {
        // Not a command: a modem echoes it and says nothing.
        if (!echo.empty()) Emit(echo, Reply{}, nullptr, PrintableText(text), out);
        return;
    }
    // Execute runs before a fault is looked up, so the command's effects (ATE0, AT+CMGF, a stored
    // setting) hold even when a fault replaces its reply.
    Reply reply = Execute(text, upper);
    const FaultSpec* fault = MatchFault(upper, TRIGGER_COMMAND);
    if (fault != nullptr) {
        switch (fault->action) {
            case FAULT_SILENT:
            case FAULT_ERROR:
            case FAULT_CME_ERROR:
            case FAULT_CMS_ERROR:
            case FAULT_REPLY:
            case FAULT_CUT:
            case FAULT_DROP:
            case FAULT_STREAM:
                // A fault that replaces or cuts the reply also withholds the prompt, so a send
                // that was cut keeps the modem reading commands and not payload bytes.
                reply.awaits = INPUT_COMMAND;  // the prompt never came
                break;
            default:
                break;
        }
    }
    if (reply.awaits != INPUT_COMMAND) {
        m_state = reply.awaits;
        m_payload.clear();
        // The command's text is kept so that a later ESC cancel can be logged against it.
        m_sendCommand = PrintableText(text);
    }
    Emit(echo, reply, fault, PrintableText(text), out);
}

// The state goes back to command before the payload is judged, so bytes after Ctrl-Z are read as
// commands whatever the outcome.
void CSimModem::HandlePayload(std::vector<OutputChunk>& out) {
    const INPUT_STATE_t kind = m_state;
    std::string payload;
    payload.swap(m_payload);
    m_state = INPUT_COMMAND;
    // PDU payloads go to AcceptWrite when AT+CMGW set m_writeStatus to 0-3, and to AcceptPdu after
    // AT+CMGS set it to -1.
    Reply reply = kind == INPUT_PDU
                      ? (m_writeStatus >= 0 ? AcceptWrite(payload) : AcceptPdu(payload))
                  : kind == INPUT_TEXT ? AcceptText(payload)
                                       : AcceptCdma(payload);
    const FaultSpec* fault = MatchFault("PAYLOAD", TRIGGER_PAYLOAD);
    Emit("", reply, fault, "payload", out);
}

void CSimModem::ClientOpened(std::vector<OutputChunk>& out) {
    // Only a fault whose "on" is "OPEN" can match here. It acts on an empty reply, so it is the
    // fault's own bytes, delay or drop that reach the client.
    const FaultSpec* fault = MatchFault("OPEN", TRIGGER_OPEN);
    if (fault != nullptr) Emit("", Reply{}, fault, "open", out);
}

// Returns the first fault, in scenario order, that matches and is armed. A fault acts from its
// (after+1)th match and then at most `times` times, or without end when `times` is negative.
// Example: after 2, times 1 skips matches 1 and 2, acts on the 3rd and skips the rest, so a later
// fault can act instead. Faults listed after the one that acts are not counted for that event.
const FaultSpec* CSimModem::MatchFault(const std::string& upper, TRIGGER_t trigger) {
    for (size_t i = 0; i < m_spec.faults.size(); ++i) {
        const FaultSpec& f = m_spec.faults[i];
        bool matches = false;
        if (f.on == "PAYLOAD") {
            matches = trigger == TRIGGER_PAYLOAD;
        } else if (f.on == "OPEN") {
            matches = trigger == TRIGGER_OPEN;
        } else if (f.on == "*") {
            matches = trigger == TRIGGER_COMMAND;
        } else {
            // Other fault keys are prefixes of the upper-cased command, so "AT+CMGS" catches every
            // AT+CMGS= form.
            matches = trigger == TRIGGER_COMMAND && StartsWith(upper, f.on);
        }
        if (!matches) continue;
        ++m_faultSeen[i];
        if (m_faultSeen[i] <= f.after) continue;
        if (f.times >= 0 && m_faultActed[i] >= f.times) continue;
        ++m_faultActed[i];
        return &f;
    }
    return nullptr;
}

void CSimModem::Emit(const std::string& echo, const Reply& reply, const FaultSpec* fault,
                     const std::string& to, std::vector<OutputChunk>& out) {
    // An empty chunk is skipped only when it has no delay, so a delayed empty reply still queues a
    // timed chunk. LogReply ignores empty bytes.
    auto bytes = [&](const std::string& b, int64_t delay) {
        if (b.empty() && delay == 0) return;
        OutputChunk c;
        c.delayMs = delay;
        c.bytes = m_spec.loneCrLineEnds ? WithLoneCrLineEnds(b) : b;
        out.push_back(c);
        LogReply(to, c.bytes);
    };
    // Bytes not answering a command (a fault on the client's open) get no talk around them.
    auto talk = [&](const std::string& b) { return to == "open" ? b : Talk(b, to); };
    if (fault == nullptr) {
        bytes(echo + talk(reply.bytes), 0);
        return;
    }
    Json::Value e;
    e["action"] = fault->actionName;
    e["on"] = to;
    LogEvent("fault", e);
    const std::string& r = reply.bytes;
    switch (fault->action) {
        // Only the echo goes out, and the reply itself is withheld.
        case FAULT_SILENT:
            bytes(echo, 0);
            break;
        case FAULT_ERROR:
            bytes(echo + talk("\r\nERROR\r\n"), 0);
            break;
        case FAULT_CME_ERROR:
            bytes(echo + talk("\r\n+CME ERROR: " + std::to_string(fault->code) + "\r\n"), 0);
            break;
        case FAULT_CMS_ERROR:
            bytes(echo + talk("\r\n+CMS ERROR: " + std::to_string(fault->code) + "\r\n"), 0);
            break;
        case FAULT_REPLY:
            bytes(echo + talk(fault->bytes), 0);
            break;
        // The reply is cut to `count` bytes before the talk is wrapped around it, so the
        // unsolicited lines stay whole.
        case FAULT_CUT:
            bytes(echo + talk(r.substr(0, std::min(r.size(), static_cast<size_t>(fault->count)))),
                  0);
            break;
        // The echo goes out at once and the wrapped reply follows `ms` later in its own chunk.
        case FAULT_DELAY:
            bytes(echo, 0);
            bytes(talk(r), fault->ms);
            break;
        case FAULT_PAUSE: {
            // The pause falls at the same reply byte, the talk around the reply kept whole.
            size_t at = std::min(r.size(), static_cast<size_t>(fault->at));
            // Talk moves `at` to the same reply byte inside the wrapped text, so the split falls
            // where the scenario asked and not inside a talk line.
            const std::string whole = to == "open" ? r : Talk(r, to, &at);
            bytes(echo + whole.substr(0, at), 0);
            bytes(whole.substr(at), fault->ms);
            break;
        }
        case FAULT_PAD:
            // The filler comes before the reply inside the wrapped text, so any talk frames the
            // filler and the reply together.
            bytes(echo + talk(Filler(fault->count) + r), 0);
            break;
        case FAULT_NOISE: {
            std::string noisy = r;
            // Five bytes (00 FF FE 00 FF) go in front of the final result line's CR LF, so they
            // land after any information lines.
            noisy.insert(FinalLineStart(noisy), std::string("\x00\xFF\xFE\x00\xFF", 5));
            bytes(echo + talk(noisy), 0);
            break;
        }
        // The cut reply goes out first; the drop chunk after it carries the reconnect and hangup
        // times for whoever closes the line.
        case FAULT_DROP: {
            bytes(echo + talk(r.substr(0, std::min(r.size(), static_cast<size_t>(fault->count)))),
                  0);
            OutputChunk drop;
            drop.kind = CHUNK_DROP;
            drop.reconnectMs = fault->reconnectMs;
            drop.hangupMs = fault->hangupMs;
            out.push_back(drop);
            break;
        }
        // The whole reply goes out, then a chunk of kind CHUNK_STREAM that carries the fault's
        // bytes.
        case FAULT_STREAM: {
            bytes(echo + talk(r), 0);
            OutputChunk stream;
            stream.kind = CHUNK_STREAM;
            stream.bytes = fault->bytes;
            out.push_back(stream);
            break;
        }
    }
}

// Example: Ok("+CMEE: 1") gives "\r\n+CMEE: 1\r\n\r\nOK\r\n".
std::string CSimModem::Ok(const std::string& lines) {
    return "\r\n" + lines + "\r\n\r\nOK\r\n";
}

std::string CSimModem::Error() const {
    return "\r\nERROR\r\n";
}

// With AT+CMEE=0 the code is hidden behind a plain ERROR; 1 and 2 both give the number.
std::string CSimModem::CmeError(int code) const {
    if (m_cmee == 0) return Error();
    return "\r\n+CME ERROR: " + std::to_string(code) + "\r\n";
}

// Unlike CmeError, this gives the number whatever AT+CMEE says.
std::string CSimModem::CmsError(int code) {
    return "\r\n+CMS ERROR: " + std::to_string(code) + "\r\n";
}

void CSimModem::TickMessages(int64_t nowMs, bool listening, bool replyQueued,
                             std::vector<OutputChunk>& out) {
    std::string notices;
    // The line counts as free only when no reply is queued and no payload is awaited, so notices
    // never split a reply or land inside a prompt.
    m_inbox.Tick(nowMs, listening, !replyQueued && m_state == INPUT_COMMAND, notices);
    if (notices.empty()) return;
    // All notices due in one tick go out as one chunk.
    OutputChunk c;
    c.bytes = notices;
    out.push_back(c);
}

int64_t CSimModem::NextMessageWakeMs(int64_t nowMs, bool replyQueued) const {
    return m_inbox.NextWakeMs(nowMs, !replyQueued && m_state == INPUT_COMMAND);
}

// The control channel's message counts from now; when parsing fails the inbox is left alone and
// `error` says why.
bool CSimModem::Deliver(const Json::Value& entry, int64_t nowMs, std::string& error) {
    IncomingSpec incoming;
    if (!ParseIncoming(entry, "incoming", m_spec, incoming, error)) return false;
    m_inbox.Schedule(incoming, nowMs);
    return true;
}

CSimModem::Reply CSimModem::Execute(const std::string& text, const std::string& upper) {
    // Scenario replies are looked up first, so they override built-in commands too, and then the
    // command has none of its built-in effects (a custom ATE0 leaves echo on).
    const auto custom = m_spec.replies.find(upper);
    if (custom != m_spec.replies.end()) return Reply{custom->second};
    const std::string ok = "\r\nOK\r\n";
    const FamilyTraits& family = *m_spec.family;
    if (upper == "AT") return Reply{ok};
    if (upper == "ATE0" || upper == "ATE") {
        m_echo = false;
        return Reply{ok};
    }
    if (upper == "ATE1") {
        m_echo = true;
        return Reply{ok};
    }
    // Echo goes back to the scenario's setting and AT+CMEE to 0; the message format, phonebook and
    // inbox settings are kept.
    if (upper == "ATZ" || upper == "AT&F") {
        m_echo = m_spec.echo;
        m_cmee = 0;
        return Reply{ok};
    }
    if (upper == "ATI" || upper == "ATI0") return Reply{m_identity.ati};
    if (upper == "ATI3") return Reply{m_identity.ati3};
    if (upper == "AT+CGMI" || upper == "AT+GMI") return Reply{m_identity.cgmi};
    if (upper == "AT+CGMM" || upper == "AT+GMM") return Reply{m_identity.cgmm};
    if (upper == "AT+CGMR" || upper == "AT+GMR") return Reply{m_identity.cgmr};
    if (StartsWith(upper, "AT+CMEE=")) {
        long long v = 0;
        // Only 0, 1 and 2 are accepted; anything else is a plain ERROR.
        if (!ParseInt(upper.substr(8), v) || v < 0 || v > 2) return Reply{Error()};
        m_cmee = static_cast<int>(v);
        return Reply{ok};
    }
    if (upper == "AT+CMEE?") return Reply{Ok("+CMEE: " + std::to_string(m_cmee))};
    if (upper == "AT+CGSN" || upper == "AT+GSN") {
        return Reply{m_spec.serial.empty() ? CmeError(100) : Ok(m_spec.serial)};
    }
    if (upper == "AT+WMSN") {
        if (!family.wavecomSerial || m_spec.serial.empty()) return Reply{Error()};
        return Reply{Ok("Serial Number " + m_spec.serial)};
    }
    // An empty ICCID stands for a modem without a SIM: the SIM queries answer +CME ERROR: 10 and
    // AT+COPS? answers 0.
    const bool noSim = m_spec.iccid.empty();
    if (upper == "AT^ICCID?") {
        if (family.iccidStyle != ICCID_HUAWEI) return Reply{Error()};
        return Reply{noSim ? CmeError(10) : Ok("^ICCID: " + m_spec.iccid)};
    }
    if (upper == "AT+CXXCID") {
        if (family.iccidStyle != ICCID_SIEMENS) return Reply{Error()};
        return Reply{noSim ? CmeError(10) : Ok("+CXXCID: " + m_spec.iccid)};
    }
    if (upper == "AT+CCID" || upper == "AT+CCID?") {
        if (noSim) return Reply{CmeError(10)};
        return Reply{
            Ok("+CCID: " + (family.quotedIccid ? "\"" + m_spec.iccid + "\"" : m_spec.iccid))};
    }
    if (upper == "AT+CIMI") {
        if (noSim) return Reply{CmeError(10)};
        // Example: a 20-character ICCID "89860012345678901234" gives "460005678901234"; an ICCID
        // of 10 characters or fewer is used whole.
        return Reply{Ok("46000" + m_spec.iccid.substr(
                                      m_spec.iccid.size() > 10 ? m_spec.iccid.size() - 10 : 0))};
    }
    if (upper == "AT+CSQ") {
        return Reply{Ok("+CSQ: " + std::to_string(m_spec.rssi) + "," + std::to_string(m_spec.ber))};
    }
    if (upper == "AT+COPS?") {
        return Reply{Ok("+COPS: " + (noSim ? std::string("0") : m_spec.operatorText))};
    }
    if (family.modeConfig) {
        if (upper == "AT^MODECONFIG?") {
            return Reply{Ok("^MODECONFIG: " + std::to_string(m_modeConfig))};
        }
        if (StartsWith(upper, "AT^MODECONFIG=")) {
            long long v = 0;
            // Any integer is taken as the new mode; only text that does not parse gives +CME
            // ERROR: 50.
            if (!ParseInt(upper.substr(14), v)) return Reply{CmeError(50)};
            m_modeConfig = static_cast<int>(v);
            return Reply{ok};
        }
        if (StartsWith(upper, "AT+ATVER")) return Reply{Ok("+ATVER: CLM920_NC5-V1")};
    }
    if (family.huaweiCommands &&
        (StartsWith(upper, "AT^CURC=") || StartsWith(upper, "AT^RSSIREP="))) {
        return Reply{ok};
    }
    if (upper == "ATH" || upper == "AT+CHUP" || upper == "AT+CHUP;") return Reply{ok};
    if (StartsWith(upper, "AT+CSCS=") || StartsWith(upper, "AT+CSMP=") ||
        StartsWith(upper, "AT+CSDH=")) {
        return Reply{ok};
    }
    // The order matters: phonebook first, then the inbox's storage commands, then the family's own
    // message commands, with AT+CMGF and AT+CSCA last; anything left over is ERROR.
    bool handled = false;
    Reply r = ExecutePhonebook(text, upper, handled);
    if (handled) return r;
    // Storages, new message notices and deletes, shared by every family.
    r = Reply{m_inbox.Execute(upper, handled)};
    if (handled) return r;
    r = family.cdma ? ExecuteCdma(text, upper, handled) : ExecuteSms(upper, handled);
    if (handled) return r;
    // The message format is shared by every family.
    if (StartsWith(upper, "AT+CMGF=")) {
        long long v = 0;
        if (!ParseInt(upper.substr(8), v) || v < 0 || v > 1) return Reply{CmsError(302)};
        m_cmgf = static_cast<int>(v);
        return Reply{ok};
    }
    if (upper == "AT+CMGF?") return Reply{Ok("+CMGF: " + std::to_string(m_cmgf))};
    if (upper == "AT+CSCA?") {
        if (family.cdma) return Reply{Error()};
        const std::string& sc = m_spec.serviceCentre;
        // The type is 145 for a number starting with "+" and 129 otherwise.
        return Reply{Ok("+CSCA: \"" + sc + "\"," + (StartsWith(sc, "+") ? "145" : "129"))};
    }
    if (StartsWith(upper, "AT+CSCA=")) {
        // The original text is split, so the service centre keeps its case.
        const std::vector<std::string> args = SplitArguments(text.substr(8));
        m_spec.serviceCentre = Unquote(args[0]);
        return Reply{ok};
    }
    return Reply{Error()};
}

CSimModem::Reply CSimModem::ExecutePhonebook(const std::string& text, const std::string& upper,
                                             bool& handled) {
    // `handled` is set at once and cleared only at the end, so every early return counts as
    // handled.
    handled = true;
    const bool huawei = m_spec.family->huaweiCommands;
    if (StartsWith(upper, "AT+CPBS=")) {
        // Only "ME" and "SM" are accepted, and neither switches the book: the query always reports
        // "ME", its entry count and room for 250.
        const std::string book = Unquote(Trim(upper.substr(8)));
        if (book != "ME" && book != "SM") return Reply{CmeError(3)};
        return Reply{"\r\nOK\r\n"};
    }
    if (upper == "AT+CPBS?") {
        return Reply{
            Ok("+CPBS: \"ME\"," + std::to_string(m_phonebooks.Count(m_phonebookKey)) + ",250")};
    }
    // The ^ forms have the same length as the + forms, so substr(8) strips either; the reply's
    // prefix follows the one that was sent, by upper[2].
    const bool read = StartsWith(upper, "AT+CPBR=") || (huawei && StartsWith(upper, "AT^CPBR="));
    const bool write = StartsWith(upper, "AT+CPBW=") || (huawei && StartsWith(upper, "AT^CPBW="));
    if (read) {
        long long index = 0;
        const std::vector<std::string> args = SplitArguments(upper.substr(8));
        // Only the first argument is read, so the end of an index range is ignored.
        if (!ParseInt(args[0], index)) return Reply{CmeError(21)};
        const PhonebookEntry* entry = m_phonebooks.Find(m_phonebookKey, static_cast<int>(index));
        if (entry == nullptr) return Reply{CmeError(22)};
        const std::string prefix = upper[2] == '^' ? "^CPBR: " : "+CPBR: ";
        return Reply{Ok(prefix + std::to_string(entry->index) + ",\"" + entry->number + "\"," +
                        std::to_string(entry->type) + ",\"" + entry->name + "\"")};
    }
    if (write) {
        const std::vector<std::string> args = SplitArguments(text.substr(8));
        long long index = 0;
        // Indexes outside 1-250 are refused with +CME ERROR: 21.
        if (!ParseInt(args[0], index) || index < 1 || index > 250) return Reply{CmeError(21)};
        Json::Value e;
        e["index"] = static_cast<int>(index);
        // An index with nothing after it erases that entry.
        if (args.size() == 1) {
            m_phonebooks.Erase(m_phonebookKey, static_cast<int>(index));
            e["erased"] = true;
            LogEvent("phonebook", e);
            return Reply{"\r\nOK\r\n"};
        }
        PhonebookEntry entry;
        entry.index = static_cast<int>(index);
        entry.number = Unquote(args[1]);
        // Without a type the entry gets 129.
        long long type = 129;
        if (args.size() > 2 && !ParseInt(args[2], type)) return Reply{CmeError(50)};
        entry.type = static_cast<int>(type);
        entry.name = args.size() > 3 ? Unquote(args[3]) : std::string();
        m_phonebooks.Put(m_phonebookKey, entry);
        e["number"] = PrintableText(entry.number);
        e["name"] = PrintableText(entry.name);
        LogEvent("phonebook", e);
        return Reply{"\r\nOK\r\n"};
    }
    handled = false;
    return Reply{};
}

CSimModem::Reply CSimModem::ExecuteSms(const std::string& upper, bool& handled) {
    handled = true;
    if (StartsWith(upper, "AT+CMGL")) {
        // The listing exists only in PDU mode. A bare AT+CMGL keeps `wanted` at 0, so it lists
        // only unread messages.
        if (m_cmgf != 0) return Reply{CmsError(302)};
        long long wanted = 0;
        if (StartsWith(upper, "AT+CMGL=") &&
            (!ParseInt(upper.substr(8), wanted) || wanted < 0 || wanted > 4)) {
            return Reply{CmsError(302)};
        }
        std::string body = "\r\n";
        for (auto& m : m_inbox.Storage(m_inbox.ReadStorage())) {
            if (!StatusMatches(static_cast<int>(wanted), m.status)) continue;
            body += "+CMGL: " + std::to_string(m.index) + "," + std::to_string(m.status) + ",," +
                    std::to_string(TpduLength(m.pdu)) + "\r\n" + m.pdu + "\r\n";
            // The line has already been written, so the listing still shows 0 and only later
            // commands see the message as read.
            if (m.status == 0) m.status = 1;
        }
        // An empty listing has no leading CR LF. Example: no messages gives "\r\n" + listEnd +
        // "\r\n", where listEnd comes from the scenario.
        return Reply{(body == "\r\n" ? "" : body) + "\r\n" + m_spec.listEnd + "\r\n"};
    }
    if (StartsWith(upper, "AT+CMGR=")) {
        long long index = 0;
        // An index that does not parse and one that no stored message has both give +CMS ERROR:
        // 321.
        if (!ParseInt(upper.substr(8), index)) return Reply{CmsError(321)};
        for (auto& m : m_inbox.Storage(m_inbox.ReadStorage())) {
            if (m.index != index) continue;
            const std::string reply = "\r\n+CMGR: " + std::to_string(m.status) + ",," +
                                      std::to_string(TpduLength(m.pdu)) + "\r\n" + m.pdu +
                                      "\r\n\r\nOK\r\n";
            if (m.status == 0) m.status = 1;
            return Reply{reply};
        }
        return Reply{CmsError(321)};
    }
    if (StartsWith(upper, "AT+CMGW=")) {
        // PDU mode: AT+CMGW=<length>[,<stat>], then the PDU as for a send.
        const std::vector<std::string> args = SplitArguments(upper.substr(8));
        long long length = 0;
        long long status = 2;
        // The length must be 7-176 and the status 0-3, defaulting to 2; text mode is refused too.
        if (m_cmgf != 0 || !ParseInt(args[0], length) || length < 7 || length > 176 ||
            (args.size() > 1 && (!ParseInt(args[1], status) || status < 0 || status > 3))) {
            return Reply{CmsError(304)};
        }
        m_announcedLength = static_cast<int>(length);
        // A status of 0 or more sends the coming PDU to AcceptWrite.
        m_writeStatus = static_cast<int>(status);
        return Reply{kPrompt, INPUT_PDU};
    }
    if (StartsWith(upper, "AT+CMGS=")) {
        const std::string arg = Trim(upper.substr(8));
        if (m_cmgf == 0) {
            long long length = 0;
            if (!ParseInt(arg, length) || length < 7 || length > 176) return Reply{CmsError(304)};
            m_announcedLength = static_cast<int>(length);
            // -1 marks the coming PDU as a send for AcceptPdu.
            m_writeStatus = -1;
            return Reply{kPrompt, INPUT_PDU};
        }
        // In text mode the first argument is the destination, and an empty one is refused.
        const std::string number = Unquote(SplitArguments(arg)[0]);
        if (number.empty()) return Reply{CmsError(304)};
        m_sendNumber = number;
        return Reply{kPrompt, INPUT_TEXT};
    }
    handled = false;
    return Reply{};
}

CSimModem::Reply CSimModem::ExecuteCdma(const std::string& text, const std::string& upper,
                                        bool& handled) {
    handled = true;
    if (StartsWith(upper, "AT^HSMSSS=")) return Reply{"\r\nOK\r\n"};
    if (StartsWith(upper, "AT^HCMGS=")) {
        const std::string number = Unquote(SplitArguments(text.substr(9))[0]);
        if (number.empty()) return Reply{CmsError(304)};
        m_sendNumber = number;
        return Reply{kPrompt, INPUT_CDMA};
    }
    if (StartsWith(upper, "AT^HCMGL")) {
        // A bare AT^HCMGL keeps `wanted` at 4 and lists every message, unlike AT+CMGL, which lists
        // only unread ones.
        long long wanted = 4;
        if (StartsWith(upper, "AT^HCMGL=") &&
            (!ParseInt(upper.substr(9), wanted) || wanted < 0 || wanted > 4)) {
            return Reply{CmsError(302)};
        }
        std::string body;
        for (auto& m : m_inbox.Storage(m_inbox.ReadStorage())) {
            if (!StatusMatches(static_cast<int>(wanted), m.status)) continue;
            body += "^HCMGL: " + std::to_string(m.index) + "," + std::to_string(m.status) + "\r\n";
            if (m.status == 0) m.status = 1;
        }
        // Without messages the reply is just the OK.
        return Reply{(body.empty() ? "" : "\r\n" + body) + "\r\nOK\r\n"};
    }
    if (StartsWith(upper, "AT^HCMGR=")) {
        long long index = 0;
        if (!ParseInt(upper.substr(9), index)) return Reply{CmsError(321)};
        for (auto& m : m_inbox.Storage(m_inbox.ReadStorage())) {
            if (m.index != index) continue;
            const std::string lines = CdmaMessageLines("^HCMGR:", m);
            if (m.status == 0) m.status = 1;
            return Reply{"\r\n" + lines + "\r\n\r\nOK\r\n"};
        }
        return Reply{CmsError(321)};
    }
    // These GSM commands are caught here so that on CDMA modems they do not fall through to the
    // shared handlers.
    if (StartsWith(upper, "AT+CMGS") || StartsWith(upper, "AT+CMGL") ||
        StartsWith(upper, "AT+CMGR") || StartsWith(upper, "AT+CMGW")) {
        return Reply{Error()};  // the CDMA module lists, reads and sends with its own commands
    }
    handled = false;
    return Reply{};
}

CSimModem::Reply CSimModem::AcceptPdu(const std::string& payload) {
    std::string hex;
    // CR, LF and spaces are dropped, so a PDU typed across several lines is read as one hex
    // string.
    for (char c : payload) {
        if (c != '\r' && c != '\n' && c != ' ') hex += c;
    }
    SubmitPduInfo info;
    std::string problem;
    bool good = ParseSubmitPdu(hex, info, problem);
    // A PDU that parses but whose TPDU length differs from AT+CMGS's is refused as well.
    if (good && info.tpduLength != m_announcedLength) {
        problem = "announced length " + std::to_string(m_announcedLength) + " but the TPDU has " +
                  std::to_string(info.tpduLength) + " octets";
        good = false;
    }
    if (!good) {
        Json::Value e;
        e["reason"] = problem;
        e["pdu"] = PrintableText(hex);
        LogEvent("rejected", e);
        return Reply{CmsError(304)};
    }
    // The reference goes up before it is used and wraps from 255 back to 0.
    m_messageRef = (m_messageRef + 1) % 256;
    Json::Value e;
    e["kind"] = "pdu";
    e["to"] = info.destination;
    e["text"] = info.text;
    e["pdu"] = ToUpper(hex);
    e["length"] = m_announcedLength;
    e["dcs"] = info.dcs;
    e["smsc"] = info.smsc;
    e["ref"] = m_messageRef;
    if (info.concat.present) e["concat"] = ConcatEntry(info.concat);
    // Bit 0x20 of the first octet is TP-SRR; when it is set, the inbox later produces a status
    // report for this reference.
    const bool reportWanted = (info.firstOctet & 0x20) != 0;  // TP-SRR
    if (reportWanted) e["report"] = true;
    std::string codecText;
    // The extra "codec_text" member appears only when the codec hook decodes the PDU.
    if (DecodeSubmitWithProgramCodec(ToUpper(hex), codecText)) e["codec_text"] = codecText;
    LogEvent("message", e);
    if (info.concat.present) {
        NoteJoined(info.destination, info.concat.ref, info.concat.count, info.concat.seq,
                   info.text);
    }
    if (reportWanted) m_inbox.NoteReportRequested(m_messageRef, info.destination);
    return Reply{"\r\n+CMGS: " + std::to_string(m_messageRef) + "\r\n\r\nOK\r\n"};
}

// The PDU is stored upper-cased once it is valid hex of the announced TPDU length; it is not
// parsed as a SUBMIT.
CSimModem::Reply CSimModem::AcceptWrite(const std::string& payload) {
    std::string hex;
    for (char c : payload) {
        if (c != '\r' && c != '\n' && c != ' ') hex += c;
    }
    std::string bytes;
    if (!FromHex(hex, bytes) || TpduLength(hex) != m_announcedLength) {
        Json::Value e;
        e["reason"] = "not a PDU of the announced length " + std::to_string(m_announcedLength);
        e["pdu"] = PrintableText(hex);
        LogEvent("rejected", e);
        return Reply{CmsError(304)};
    }
    return Reply{m_inbox.Write(ToUpper(hex), m_writeStatus)};
}

void CSimModem::NoteJoined(const std::string& to, int ref, int count, int seq,
                           const std::string& text) {
    // Parts are gathered by destination and reference, so equal references to different numbers
    // are kept apart.
    const std::string key = to + "/" + std::to_string(ref);
    auto& parts = m_partial[key];
    // A repeated sequence number replaces the earlier text and does not count twice.
    parts[seq] = text;
    // A count of 0 or less never joins. Otherwise the parts are joined, logged and forgotten once
    // as many distinct numbers as the count have arrived.
    if (count <= 0 || static_cast<int>(parts.size()) < count) return;
    std::string whole;
    for (const auto& p : parts) whole += p.second;
    Json::Value e;
    e["to"] = to;
    e["ref"] = ref;
    e["count"] = count;
    e["text"] = whole;
    LogEvent("joined", e);
    m_partial.erase(key);
}

// Nothing is checked: the text is logged as valid UTF-8 and acknowledged with the next reference.
CSimModem::Reply CSimModem::AcceptText(const std::string& payload) {
    m_messageRef = (m_messageRef + 1) % 256;
    Json::Value e;
    e["kind"] = "text";
    e["to"] = PrintableText(m_sendNumber);
    e["text"] = SanitizeUtf8(payload);
    e["ref"] = m_messageRef;
    LogEvent("message", e);
    return Reply{"\r\n+CMGS: " + std::to_string(m_messageRef) + "\r\n\r\nOK\r\n"};
}

// "text(k/n)" with 1 <= k <= n: the text before the marker, k and n.
bool CSimModem::SplitPartMarker(const std::string& text, std::string& body, int& seq, int& count) {
    // Example: "hello(2/3)" gives "hello", 2 and 3. "(0/3)", "x(4/3)", "x(1/10000)" and "x(1/3) "
    // (space at the end) are refused.
    if (text.empty() || text.back() != ')') return false;
    const size_t open = text.rfind('(');
    if (open == std::string::npos) return false;
    const std::string marker = text.substr(open + 1, text.size() - open - 2);
    const size_t slash = marker.find('/');
    if (slash == std::string::npos) return false;
    long long k = 0;
    long long n = 0;
    if (!ParseInt(marker.substr(0, slash), k) || !ParseInt(marker.substr(slash + 1), n)) {
        return false;
    }
    if (k < 1 || n < 1 || k > n || n > 9999) return false;
    body = text.substr(0, open);
    seq = static_cast<int>(k);
    count = static_cast<int>(n);
    return true;
}

CSimModem::Reply CSimModem::AcceptCdma(const std::string& payload) {
    // An odd byte count cannot be UCS-2, and a payload this long arrived without its 00 1A; both
    // get a plain ERROR.
    if (payload.size() % 2 != 0 || payload.size() > kMaxPayloadLength) {
        Json::Value e;
        e["reason"] = payload.size() % 2 != 0 ? "odd number of UCS-2 bytes" : "payload too long";
        // Only the first 512 bytes of a refused payload are logged.
        e["payload"] = ToHex(payload.substr(0, 512));
        LogEvent("rejected", e);
        return Reply{"\r\nERROR\r\n"};
    }
    m_messageRef = (m_messageRef + 1) % 256;
    Json::Value e;
    e["kind"] = "cdma";
    e["to"] = PrintableText(m_sendNumber);
    e["text"] = Ucs2BeToUtf8(payload);
    e["payload"] = ToHex(payload);
    e["ref"] = m_messageRef;
    LogEvent("message", e);
    // The CDMA module has no concatenation header: parts of a long text carry "(k/n)" at
    // their end, and are joined by destination with the reference -1.
    int seq = 0;
    int count = 0;
    std::string body;
    if (SplitPartMarker(e["text"].asString(), body, seq, count)) {
        NoteJoined(PrintableText(m_sendNumber), -1, count, seq, body);
    }
    const std::string ref = std::to_string(m_messageRef);
    // After the OK comes a separate ^HCMGSS line carrying the same reference.
    return Reply{"\r\n^HCMGS:" + ref + "\r\n\r\nOK\r\n\r\n^HCMGSS:" + ref + "\r\n"};
}

}  // namespace modemsim
