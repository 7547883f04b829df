// One message through one modem, as the gateway sends it, and what the queue makes of it.
//
// The dialogue is the batch command's (the same drivers, number rules and send sequence), with
// the text exactly as the client gave it: GSM 7-bit when every character allows it, else UCS-2
// (CPhoneCardBase::BuildTextSendSteps). A refusal for a busy network or module (+CMS ERROR 500
// to 600) before any part was accepted is sent again on the same modem, at most
// MAX_SEND_ATTEMPTS sends in all, as the batch command does; a message of which a part went
// out is never sent again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/command_executor.h"
#include "store/store_types.h"

class CComPortBase;
class CPhoneCardBase;

enum MODEM_SEND_END_t : int32_t {
    // Every part was accepted.
    MODEM_SEND_SENT = 0,
    // Nothing reached the network: refused before or in answer to the first payload, the line
    // failed before any payload went out whole, or the modem did not answer a command before it.
    MODEM_SEND_NOT_SENT = 1,
    // It may have reached the network: a payload went out and its answer never came, or some
    // parts were accepted and a later one was not. Never sent again by itself.
    MODEM_SEND_MAYBE_SENT = 2,
};

struct ModemSendResult {
    MODEM_SEND_END_t end = MODEM_SEND_NOT_SENT;
    std::string error;        // why it was not (surely) sent, UTF-8; empty when sent
    bool portFailed = false;  // the port's read or write failed: the modem is gone
    int32_t partCount = 0;
    int32_t partsAccepted = 0;
    std::vector<int32_t> references;  // each accepted part's message reference (-1: none given)
};

// Sends `text` (UTF-8) to `destination` through the modem on `link`; with `statusReport` each
// part asks the service centre for a status report.
ModemSendResult SendThroughModem(CPhoneCardBase& driver, CComPortBase& link,
                                 const std::string& destination, const std::string& text,
                                 bool statusReport = false);

// What the send sequence's outcome means for the gateway:
//   sent                                   sent
//   refused, modem silent before a payload not sent (the modem's line as the error)
//   line failed before a payload           not sent; the port failed
//   no answer after a payload              maybe sent (the port failed when it reported an
//                                          error)
//   partly sent                            maybe sent: its parts that went out cannot be
//                                          taken back, and it is never sent again
ModemSendResult ModemSendResultOf(const SendOutcome& outcome);

// What the queue records: sent; a message that did not reach the network goes back to the
// queue for another modem when `anotherModemMayTry`, else it has failed; one that may have
// reached it is unknown. The error text goes with it; a sent one keeps the parts' references.
MessageOutcome MessageOutcomeOf(const ModemSendResult& result, bool anotherModemMayTry);
