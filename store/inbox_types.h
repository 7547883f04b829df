// What the store keeps of the messages the modems receive: the inbox, the parts of long
// messages that wait for the rest, the keys of every message already stored, the on-receive
// command's pending runs, and the delivery reports that come back for sent messages. Times are
// UTC epoch milliseconds; texts are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The longest key a received message may have (ReceivedPart::key): a PDU is far shorter, and
// every database indexes a key of this size.
constexpr std::size_t MAX_RECEIVED_KEY_BYTES = 2048;

// One message, or one part of a long message, as a modem gave it.
struct ReceivedPart {
    int64_t modemId = 0;  // the modems row of the modem that received it
    std::string port;     // where that modem is now ("COM3")
    std::string iccid;    // its SIM card
    // Where the modem kept it ("SM", "ME"; empty for a message the modem only showed on the
    // line) and what it was there (the PDU as read, or the CDMA module's fields): the same
    // message found again, after a crash or left on the modem, has the same storage and key.
    std::string storage;
    std::string key;
    std::string sender;  // as the read document writes it: an international one with its "+"
    // This part's text as UTF-16 code units: the parts of a long message are joined unit by
    // unit, so a character whose surrogate pair two parts share survives.
    std::u16string text;
    std::string time;  // the service centre's time stamp, "YYYY-MM-DD hh:mm:ss"
    // A part of a long message: its reference, the number of parts and its own place (1 up to
    // partCount). A reference below 0, or a count below 2, is a message of one part.
    int32_t reference = -1;
    int32_t partCount = 1;
    int32_t partSequence = 1;
};

// How the receiving goes.
struct ReceiveSettings {
    // How long the parts of a long message wait for the rest before the message is stored
    // with the parts that came; a late part that finds its message stored that recently
    // becomes a row of its own at once.
    int64_t partWaitMs = 600000;
    // Every row stored gets a pending run of the on-receive command.
    bool runCommand = false;
};

// What StoreReceived did.
struct ReceiveResult {
    bool known = false;    // stored before (the same modem, storage and key): nothing changed
    bool waiting = false;  // a part now waiting for the rest of its message
    // The inbox rows this call committed, ascending: the message, a long message its part
    // completed, or the parts of an older message that reused the part's reference.
    std::vector<int64_t> storedIds;
};

struct InboxRecord {
    int64_t id = 0;
    int64_t modemId = 0;
    std::string host;  // of the gateway whose modem received it
    std::string port;
    std::string iccid;
    std::string sender;
    std::string text;        // UTF-8
    std::string time;        // of the last part that came
    int64_t receivedMs = 0;  // when the row was committed
    int32_t parts = 1;       // the parts it holds
    bool complete = true;    // false: stored after the part wait without every part
};

// A page of the inbox in id order: the rows after `afterId`, at most `limit`.
struct InboxFilter {
    int64_t afterId = 0;
    int32_t limit = 100;
};

// One run of the on-receive command, claimed for this process.
struct CommandRun {
    int64_t id = 0;
    int32_t run = 1;  // 1 for the first run of this message's command, 2 for its first retry...
    InboxRecord message;
};

// A status report for a message sent earlier, as a modem received it.
struct DeliveryReport {
    int32_t reference = 0;      // TP-MR: the reference the modem gave the sent part
    std::string recipient;      // TP-RA, as the report carries it
    int32_t status = 0;         // TP-ST
    std::string dischargeTime;  // TP-DT, "YYYY-MM-DD hh:mm:ss"
};
