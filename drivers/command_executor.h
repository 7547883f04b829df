// The command executor and the fixed sequences of exchanges run on a driver.
//
// One exchange: write a command, then poll the line; each poll appends what arrived to one
// growing text, offers the text to a response handler (without the unsolicited lines the modem
// sent on its own), and pauses 100 ms when the handler wants more. A poll's read returns as
// soon as the reply is complete (its final result code, or the awaited prompt or report, has
// come, see at/at_reply.h), and otherwise once the line has gone quiet. The budget is time on
// the monotonic clock, the number of polls times the 100 ms pause: 70 polls (7 s) for ordinary
// commands, 600 (60 s) for a message listing and 1200 (120 s) for a message payload.
//
//   RunInitSequence    the driver's InitCommands, one read each, outcome ignored
//   RunMessageModeStep CmdMessageMode
//   RunSendSequence    CmdReadServiceCentre, CmdMessageMode, then per part: command, ">"
//                      prompt, payload, final answer (the CDMA module: its send report)
//   RunReadSequence    CmdMessageMode, CmdReadyCheck, CmdListMessages (ends at a final result
//                      code or "SMS DONE"/"SMS FULL"), then one direct read per pending index
//                      (at most 100, each within 100 polls' time, reads without pause)
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "drivers/phone_card_base.h"

class CComPortBase;

// Judges the accumulated reply (passed by value) on behalf of the driver.
using ResponseHandler = std::function<COM_CMD_OPERATE_RESULT_t(CPhoneCardBase*, std::string)>;

// A stateless handler that forwards the text to one virtual operation of the driver, so the
// override of the driver's own class runs.
template <COM_CMD_OPERATE_RESULT_t (CPhoneCardBase::*Operation)(std::string)>
struct DriverHandler {
    COM_CMD_OPERATE_RESULT_t operator()(CPhoneCardBase* driver, std::string text) const {
        return (driver->*Operation)(std::move(text));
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

// True only when the handler answered COM_CMD_OPERATE_SUCCESS within the budget. False
// at once, writing nothing, without a driver, a link, an open link or a handler; false at
// once, reading nothing, when the command did not go out whole (the link's error says why);
// false after the first poll whose read failed (the link's error says why) unless that poll's
// text decided.
bool ExecuteAtCommand(AtCommandRequest request);

bool RunMessageModeStep(CPhoneCardBase* driver, CComPortBase* link);

// Opens the link when it is closed; each init command gets its exchange, results ignored.
void RunInitSequence(CPhoneCardBase* driver, CComPortBase* link);

// Sends one message (every part) to one number. Parts sent before a failing one stay sent;
// nothing is repeated here (see CPhoneCardBase::m_retryRequested).
bool RunSendSequence(CPhoneCardBase* driver, CComPortBase* link, const std::string& number,
                     const std::string& text);

// Reads the currently selected storage into driver->m_messages. False when the link cannot
// be opened or the message-mode, ready-check or list exchange fails (an ERROR, or no end of
// the listing within its polls), or a per-index read command did not go out whole (the link's
// error says why); driver->m_messages is then not this storage's list.
bool RunReadSequence(CPhoneCardBase* driver, CComPortBase* link);
