// What the durable store keeps: messages (one per destination) with their state and the modem
// that sent or last tried them, the modems with their counters, and the gateways' leases. Each
// gateway serves one host, known by its name, and sends only through that host's modems.
// Times are UTC epoch milliseconds; 0 means "none".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/sms_status_report.h"

enum MESSAGE_STATE_t : int32_t {
    MESSAGE_QUEUED = 0,   // waits for a modem
    MESSAGE_SENDING = 1,  // a modem has it now
    MESSAGE_SENT = 2,     // the network accepted it
    MESSAGE_FAILED = 3,   // refused by every modem it may try, or it may try no other
    MESSAGE_UNKNOWN = 4,  // its text may or may not have gone out; never sent again by itself
};
constexpr int32_t MESSAGE_STATE_COUNT = 5;

enum MODEM_STATE_t : int32_t {
    MODEM_READY = 0,
    MODEM_BUSY = 1,
    MODEM_BLOCKED = 2,
    MODEM_GONE = 3,
    MODEM_NO_SIM = 4,
    MODEM_NOT_MODEM = 5,
};
constexpr int32_t MODEM_STATE_COUNT = 6;

// The names the database and the API use: "queued", "sending", ...; "ready", "busy", ...
const char* MessageStateName(MESSAGE_STATE_t state);
const char* ModemStateName(MODEM_STATE_t state);
// False (and `state` untouched) for any other text.
bool ParseMessageState(const std::string& text, MESSAGE_STATE_t& state);
bool ParseModemState(const std::string& text, MODEM_STATE_t& state);
// The outcome of a delivery report from its name (DeliveryOutcomeName).
bool ParseDeliveryOutcome(const std::string& text, DELIVERY_OUTCOME_t& outcome);

// One destination of an accepted request.
struct NewMessage {
    std::string destination;
    std::string text;     // UTF-8, exactly as the client gave it
    std::string port;     // the only port it may go through ("COM3"); empty: any
    std::string host;     // the only host whose modems may send it; empty: any
    bool report = false;  // ask the service centre for a delivery report
};

struct MessageRecord {
    int64_t id = 0;
    std::string destination;
    std::string text;
    std::string port;  // as NewMessage::port
    std::string host;  // as NewMessage::host
    MESSAGE_STATE_t state = MESSAGE_QUEUED;
    // The modem that sent or last tried it; modemId 0 and empty texts while none has.
    int64_t modemId = 0;
    std::string modemHost;
    std::string modemPort;
    std::string modemIccid;
    std::string modemImei;
    int32_t attempts = 0;  // modems that have taken it
    std::string error;     // the last error text; empty when none
    int64_t createdMs = 0;
    int64_t sentMs = 0;
    // The delivery report, when one was asked for: the outcome so far (pending until a report
    // decides it; a message of several parts is delivered once every part is, failed once one
    // failed), and the TP-ST and discharge time of the report that said so (-1 and empty
    // before any came).
    bool reportRequested = false;
    DELIVERY_OUTCOME_t reportOutcome = DELIVERY_PENDING;
    int32_t reportCode = -1;
    std::string reportTime;
};

// A page of messages in id order: those after `afterId`, at most `limit`, of one state when
// `anyState` is false.
struct MessageFilter {
    bool anyState = true;
    MESSAGE_STATE_t state = MESSAGE_QUEUED;
    int64_t afterId = 0;
    int32_t limit = 100;
};

// How many messages are in each state, indexed by MESSAGE_STATE_t.
struct MessageCounts {
    int64_t byState[MESSAGE_STATE_COUNT] = {};
};

// What a check or a worker saw of a modem on the store's own host. A modem is known by its
// IMEI, else by its ICCID, else (a port that holds no modem) by its host and port.
struct ModemSighting {
    std::string imei;
    std::string iccid;
    std::string port;
    std::string module;
    MODEM_STATE_t state = MODEM_READY;
    int32_t rssi = 99;  // 99: unknown
    std::string operatorName;
};

struct ModemRecord {
    int64_t id = 0;
    std::string host;  // the host whose gateway last saw it
    std::string imei;
    std::string iccid;
    std::string port;
    std::string module;
    MODEM_STATE_t state = MODEM_READY;
    int32_t rssi = 99;
    std::string operatorName;
    int64_t sentToday = 0;  // on the store's current UTC+8 day
    // Sent today with its SIM card (by ICCID), whichever modem the card was in; sentToday for
    // a modem whose card is not known.
    int64_t cardSentToday = 0;
    int64_t sentTotal = 0;
    int64_t failedTotal = 0;
    int32_t failedInARow = 0;
    int64_t blockedUntilMs = 0;
    int64_t seenMs = 0;  // the last sighting
};

// What became of a message a modem took.
enum MESSAGE_OUTCOME_t : int32_t {
    OUTCOME_SENT = 0,     // accepted by the network
    OUTCOME_RETRY = 1,    // did not reach the network; queued again for another modem
    OUTCOME_FAILED = 2,   // did not reach the network; no other modem will try it
    OUTCOME_UNKNOWN = 3,  // the payload went out but its answer never came
};

struct MessageOutcome {
    MESSAGE_OUTCOME_t outcome = OUTCOME_SENT;
    std::string error;  // kept as the message's error text (empty for a plain success)
    // OUTCOME_SENT: the reference the modem answered for each part, in part order; kept when
    // the message asked for a delivery report, to match the reports that come back.
    std::vector<int32_t> references;
};

// A message handed to a modem by a claim.
struct ClaimedMessage {
    MessageRecord message;  // as it is after the claim: sending, with that modem
    ModemRecord modem;
};

// A gateway whose lease ran out, as another gateway found it: what it left was taken over.
struct ExpiredGateway {
    std::string name;
    int64_t unknownMessages = 0;  // its `sending` messages, now `unknown`
    int64_t goneModems = 0;       // its modems, now `gone`
};
