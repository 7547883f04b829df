// The command executor and the fixed sequences of exchanges run on a driver.
//
// One exchange: write a command, then wait on the line for its reply. The wait wakes whenever
// bytes arrive and ends as soon as the reply reader (at/at_reply.h) finds the reply's end: its
// final result code, or the awaited prompt, report or listing end. The driver's handler then
// gets the reply once, without the unsolicited codes the modem sent on its own, together with
// the reader's verdict, and only parses values. An exchange whose reply never ends gives up
// once its budget has passed on the monotonic clock: the number of polls times 100 ms, 70 polls
// (7 s) for ordinary commands, 600 (60 s) for a message listing and 1200 (120 s) for a message
// payload; one whose read fails (the line was dropped) gives up at once.
//
//   RunInitSequence    the driver's InitCommands, one exchange each, outcome ignored
//   RunMessageModeStep CmdMessageMode
//   RunSendSequence    CmdReadServiceCentre, CmdMessageMode, then per part: command, ">"
//                      prompt, payload, final answer (the CDMA module: its send report)
//   RunReadSequence    CmdMessageMode, CmdReadyCheck, CmdListMessages (ends at a final result
//                      code or "SMS DONE"/"SMS FULL"), then one direct read per pending index
//                      (at most 100, each within 100 polls' time)
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "drivers/phone_card_base.h"

class CComPortBase;

// Judges the reply of one exchange on behalf of the driver.
using ResponseHandler =
    std::function<COM_CMD_OPERATE_RESULT_t(CPhoneCardBase*, const AtReply& reply)>;

// A stateless handler that forwards the reply to one virtual operation of the driver, so the
// override of the driver's own class runs.
template <COM_CMD_OPERATE_RESULT_t (CPhoneCardBase::*Operation)(const AtReply&)>
struct DriverHandler {
    COM_CMD_OPERATE_RESULT_t operator()(CPhoneCardBase* driver, const AtReply& reply) const {
        return (driver->*Operation)(reply);
    }
};

// The nine handlers of the system.
using InitHandler = DriverHandler<&CPhoneCardBase::OnInitResponse>;
using MessageModeHandler = DriverHandler<&CPhoneCardBase::OnMessageModeResponse>;
using ReadyCheckHandler = DriverHandler<&CPhoneCardBase::OnReadyCheckResponse>;
using ListMessagesHandler = DriverHandler<&CPhoneCardBase::OnListMessagesResponse>;
using UseMeStorageHandler = DriverHandler<&CPhoneCardBase::OnUseMeStorageResponse>;
using UseSimStorageHandler = DriverHandler<&CPhoneCardBase::OnUseSimStorageResponse>;
using ServiceCentreHandler = DriverHandler<&CPhoneCardBase::OnReadServiceCentreResponse>;
using SendPromptHandler = DriverHandler<&CPhoneCardBase::OnSendPromptResponse>;
using SendResultHandler = DriverHandler<&CPhoneCardBase::OnSendResultResponse>;

// Budgets, in polls of POLL_PAUSE_MS each.
constexpr int32_t COMMAND_POLLS = 70;
constexpr int32_t LIST_POLLS = 600;
constexpr int32_t PAYLOAD_POLLS = 1200;
constexpr uint32_t POLL_PAUSE_MS = 100;
// The per-index reads of one read sequence, and the budget of one such read.
constexpr int32_t MAX_READS_PER_SEQUENCE = 100;
constexpr int32_t MAX_POLLS_PER_READ = 100;

// One exchange. Neither pointer is owned. The command is written exactly as it stands.
struct AtCommandRequest {
    CPhoneCardBase* driver = nullptr;
    CComPortBase* link = nullptr;
    std::string command;
    ResponseHandler handler;
    int32_t polls = 0;
    // What ends the reply besides its structure.
    REPLY_AWAIT_t await = AWAIT_FINAL_RESULT;
};

// How one exchange ended.
enum EXCHANGE_END_t : int32_t {
    EXCHANGE_ACCEPTED = 0,     // the handler took the reply as a success
    EXCHANGE_REJECTED = 1,     // the reply ended, and the handler took it as a failure
    EXCHANGE_UNANSWERED = 2,   // the budget passed before anything ended the reply
    EXCHANGE_NOT_WRITTEN = 3,  // the command did not go out whole (the link's error says why)
    EXCHANGE_LINE_FAILED = 4,  // a read failed before the reply ended (the link's error says
                               // why)
    EXCHANGE_NOT_STARTED = 5,  // no driver, link, open link or handler: nothing was written
};

struct ExchangeResult {
    EXCHANGE_END_t end = EXCHANGE_NOT_STARTED;
    // The reader's verdict on the reply (REPLY_END_NONE when nothing ended it).
    ReplyVerdict verdict;
    explicit operator bool() const { return end == EXCHANGE_ACCEPTED; }
};

// Runs one exchange. A handler that accepts an unended reply (one that does not hold up a
// sequence) makes it EXCHANGE_ACCEPTED too. With fewer than one poll the command is written
// and nothing is read (EXCHANGE_UNANSWERED). While the driver's text entry is open
// (CPhoneCardBase::m_textEntryOpen), ESC goes out first and its answer is read; when ESC does
// not go out, neither does the command (EXCHANGE_NOT_WRITTEN).
ExchangeResult ExecuteAtCommand(AtCommandRequest request);

ExchangeResult RunMessageModeStep(CPhoneCardBase* driver, CComPortBase* link);

// Opens the link when it is closed; each init command gets its exchange, results ignored.
void RunInitSequence(CPhoneCardBase* driver, CComPortBase* link);

// What became of one message.
enum SEND_OUTCOME_t : int32_t {
    SEND_OUTCOME_SENT = 0,  // every part accepted
    // An error result code (or another end than the one awaited) to a command or to the first
    // payload: nothing reached the network.
    SEND_OUTCOME_REFUSED = 1,
    // The line failed (the port's error) before any payload went out whole: nothing reached
    // the network.
    SEND_OUTCOME_LINE_FAILED = 2,
    // A command before the first payload was not answered within its budget: nothing reached
    // the network.
    SEND_OUTCOME_MODEM_SILENT = 3,
    // A payload went out whole and its answer never came within its budget, or the line
    // failed while it was awaited: the message may have been sent.
    SEND_OUTCOME_NO_ANSWER = 4,
    // Some parts were accepted, then a part was refused or failed (`cause` says how).
    SEND_OUTCOME_PARTLY_SENT = 5,
};

// The outcome of one message, as data for its caller.
struct SendOutcome {
    SEND_OUTCOME_t result = SEND_OUTCOME_LINE_FAILED;
    // How the send ended: the result itself, or for SEND_OUTCOME_PARTLY_SENT how the first part
    // that was not accepted failed (REFUSED, LINE_FAILED, MODEM_SILENT or NO_ANSWER).
    SEND_OUTCOME_t cause = SEND_OUTCOME_LINE_FAILED;
    int32_t partCount = 0;  // the parts the message was cut into; 0 when none could be built
    int32_t partsAccepted = 0;
    // The message reference of each accepted part, in order ("+CMGS: <mr>", the CDMA
    // module's "^HCMGSS:<reference>"); -1 for a part whose answer gave none.
    std::vector<int32_t> references;
    // A refusal: the modem's line ("+CMS ERROR: 500"), and its +CMS / +CME number (-1: none).
    std::string errorText;
    int32_t errorCode = -1;
    // A line failure: the port's error code (0 when the port reported none).
    int32_t portError = 0;
    // The refusal was a busy network or module (an error number from 500 to 600), which a new
    // attempt may overcome (CPhoneCardBase::m_retryRequested as this message left it).
    bool retryAdvised = false;

    // True when the message may have reached the network although it was not confirmed.
    bool MayHaveBeenSent() const {
        return result == SEND_OUTCOME_NO_ANSWER ||
               (result == SEND_OUTCOME_PARTLY_SENT && cause == SEND_OUTCOME_NO_ANSWER);
    }
};

// A message that a busy network or module refused (SendOutcome::retryAdvised) is sent again by
// its caller, at most this many sends in all.
constexpr int32_t MAX_SEND_ATTEMPTS = 3;

// Sends one message (every part) to one number. Parts sent before a failing one stay sent;
// nothing is repeated here (SendOutcome::retryAdvised). A payload that did not go out whole
// leaves the modem in its text entry: ESC (0x1B) ends it at once, or, when the line takes
// nothing now, before anything else is written to it.
SendOutcome RunSendSequence(CPhoneCardBase* driver, CComPortBase* link, const std::string& number,
                            const std::string& text);

// The same sequence with the parts the caller builds once the service centre is known (the
// gateway's text: CPhoneCardBase::BuildTextSendSteps). No parts: refused, nothing was sent.
using SendStepBuilder = std::function<std::vector<SendStep>(CPhoneCardBase& driver)>;
SendOutcome RunSendSequence(CPhoneCardBase* driver, CComPortBase* link,
                            const SendStepBuilder& buildSteps);

// Reads the currently selected storage into driver->m_messages. False when the link cannot
// be opened or the message-mode, ready-check or list exchange fails (an error, or no end of
// the listing within its budget), or a per-index read command did not go out whole (the
// link's error says why); driver->m_messages is then not this storage's list.
bool RunReadSequence(CPhoneCardBase* driver, CComPortBase* link);
