// The scenario: which modems the simulator runs and what is inside each (README.md gives the
// JSON form). Reading a scenario checks it whole; the first problem found is reported with
// the place it was found ("modems[1].faults[0].action: ...").
#pragma once

#include <map>
#include <string>
#include <vector>

#include "modem_family.h"
#include "sms_pdu.h"

namespace Json {
class Value;
}

namespace modemsim {

struct StoredMessage {
    int index = 0;
    int status = 1;   // 0 received unread, 1 received read, 2 stored unsent, 3 stored sent
    std::string pdu;  // GSM families: the PDU hex text
    // CDMA family: the message as ^HCMGR shows it.
    std::string number;
    SmsTime time;
    std::string text;  // UTF-8
    int format = 6;    // 6 UCS-2, 1 ASCII
};

// A part of a message that arrives while the simulator runs, with what the log tells of it.
struct IncomingPart {
    StoredMessage message;  // index and status are given when it is stored
    std::string from;
    std::string text;     // UTF-8, this part's own
    std::string coding;   // "ucs2", "7bit", "8bit", "pdu" (GSM) or "cdma"
    ConcatInfo concat;    // GSM: the part's concatenation header
    bool silent = false;  // stored without its notice, as when the notice is lost on the line
};

// A message that arrives on a schedule (the scenario's "incoming") or when the control channel
// says (README.md).
struct IncomingSpec {
    int atMs = 0;                     // after the start, or after the control line
    int gapMs = 0;                    // between its parts, in arrival order
    std::vector<IncomingPart> parts;  // in arrival order
};

// The status reports of submitted PDUs that ask for one.
struct StatusReportSpec {
    int delayMs = 1000;
    // The TP-ST values of the reports each such PDU gets, the lists taken in turn, one per
    // PDU; an empty list: no report for that one.
    std::vector<std::vector<int>> outcomes = {{0}};
};

struct PhonebookEntry {
    int index = 1;
    std::string number;
    int type = 129;
    std::string name;
};

enum FAULT_ACTION_t {
    FAULT_SILENT,
    FAULT_ERROR,
    FAULT_CME_ERROR,
    FAULT_CMS_ERROR,
    FAULT_REPLY,
    FAULT_CUT,
    FAULT_DELAY,
    FAULT_PAUSE,
    FAULT_PAD,
    FAULT_NOISE,
    FAULT_DROP,
    FAULT_STREAM,
};

struct FaultSpec {
    std::string on;  // upper-case command prefix, "*" or "PAYLOAD"
    FAULT_ACTION_t action = FAULT_ERROR;
    std::string actionName;
    int code = 0;       // cme_error, cms_error
    std::string bytes;  // reply, stream
    int count = 0;      // cut, pad, drop: bytes
    int ms = 0;         // delay, pause
    int at = 0;         // pause
    int after = 0;      // matches let through first
    int times = -1;     // matches acted on; -1 all
    int reconnectMs = -1;
    int hangupMs = 200;  // drop: time between the last bytes and the hang-up
};

// Result code lines the modem sends on its own (URCs): just ahead of a reply's first line, right
// after a reply's final result code, and every `idleMs` while the line is idle.
struct UnsolicitedSettings {
    bool enabled = false;
    std::vector<std::string> lines;  // empty: the family's usual ones
    bool ahead = true;
    bool after = true;
    int idleMs = 0;  // 0: no idle talk
};

struct ModemSpec {
    std::string port;
    const FamilyTraits* family = nullptr;
    int speed = 115200;
    bool echo = true;
    std::string iccid;
    std::string serial;
    std::string imei;
    std::string esn;
    std::string serviceCentre;
    std::string operatorText;
    int rssi = 23;
    int ber = 99;
    int modeConfig = 2;
    int capacity = 50;
    std::string listEnd = "OK";
    bool loneCrLineEnds = false;                 // lines end with CR alone instead of CR LF
    std::map<std::string, std::string> replies;  // upper-case command -> reply bytes
    std::vector<PhonebookEntry> phonebook;
    std::vector<StoredMessage> storageMe;
    std::vector<StoredMessage> storageSm;
    bool silent = false;
    bool busy = false;
    bool missing = false;
    std::vector<FaultSpec> faults;
    UnsolicitedSettings unsolicited;
    std::vector<IncomingSpec> incoming;
    std::vector<int> cnmi;          // the AT+CNMI settings at start; empty: the family's
    std::vector<std::string> cpms;  // the storages at start (mem1, mem2, mem3); empty: default
    StatusReportSpec statusReports;
};

struct ScenarioSpec {
    std::vector<ModemSpec> modems;
};

// A port name as a scenario may give it: 1 to 32 letters, digits and '_' ("COM3").
bool IsPortName(const std::string& name);

bool ParseScenario(const Json::Value& root, ScenarioSpec& scenario, std::string& error);
bool ParseScenarioText(const std::string& text, ScenarioSpec& scenario, std::string& error);
bool LoadScenarioFile(const std::string& path, ScenarioSpec& scenario, std::string& error);

// One incoming message (a scenario "incoming" entry, or a control line's) for that modem.
bool ParseIncoming(const Json::Value& entry, const std::string& path, const ModemSpec& modem,
                   IncomingSpec& incoming, std::string& error);

// The modems of --demo, as scenario JSON.
std::string DemoScenarioText();

}  // namespace modemsim
