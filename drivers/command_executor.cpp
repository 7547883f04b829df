#include "drivers/command_executor.h"

#include "platform/clock.h"
#include "serial/com_port_base.h"

namespace {

// The unsolicited codes of a reply stay with the driver for a caller that takes them; the
// oldest go when too many wait.
void KeepUnsolicited(CPhoneCardBase& driver, const std::string& unsolicited) {
    if (unsolicited.empty()) return;
    std::string& kept = driver.m_unsolicited;
    kept += unsolicited;
    if (kept.size() > MAX_KEPT_UNSOLICITED) kept.erase(0, kept.size() - MAX_KEPT_UNSOLICITED);
}

// Ends a message's text entry that a payload cut short left open (3GPP TS 27.005: ESC cancels
// the send).
constexpr char CANCEL_TEXT_ENTRY[] = "\x1B";
// The wait for the modem's answer to that ESC, which is read so that it does not arrive in
// front of the next command's reply.
constexpr int32_t CANCEL_POLLS = 10;

bool HasOpenedLink(CPhoneCardBase* driver, CComPortBase* link) {
    return driver != nullptr && link != nullptr && link->Open();
}

AtCommandRequest MakeRequest(CPhoneCardBase* driver, CComPortBase* link, std::string command,
                             ResponseHandler handler, int32_t polls,
                             REPLY_AWAIT_t await = AWAIT_FINAL_RESULT) {
    AtCommandRequest request;
    request.driver = driver;
    request.link = link;
    request.command = std::move(command);
    request.handler = std::move(handler);
    request.polls = polls;
    request.await = await;
    return request;
}

// True when the command went out whole. An empty command has nothing to write.
bool WriteWhole(CComPortBase* link, const std::string& command) {
    return command.empty() || link->Write(command);
}

uint64_t DeadlineAfter(int32_t polls) {
    return platform::MonotonicMs() + static_cast<uint64_t>(polls) * POLL_PAUSE_MS;
}

// Ends a text entry that a payload left open: ESC, then its answer, which is read so that it
// does not come in front of the next reply. False while ESC does not go out.
bool EndOpenTextEntry(CPhoneCardBase* driver, CComPortBase* link) {
    if (!driver->m_textEntryOpen) return true;
    if (!link->Write(CANCEL_TEXT_ENTRY)) return false;
    driver->m_textEntryOpen = false;
    std::string answer;
    link->ReadReply(answer, StateRuleFor(ExpectReplyTo(CANCEL_TEXT_ENTRY)),
                    DeadlineAfter(CANCEL_POLLS));
    return true;
}

// One direct read for the per-index reading: the reply up to its end, the budget of one read,
// or a failed read.
AtReply ReadIndexedMessage(CComPortBase* link, const std::string& command) {
    const ReplyExpectation expectation = ExpectReplyTo(command);
    std::string text;
    const WAIT_END_t waited =
        link->ReadReply(text, StateRuleFor(expectation), DeadlineAfter(MAX_POLLS_PER_READ));
    return JudgedReply(waited == WAIT_COMPLETE ? text : WithoutUnendedRest(text), expectation);
}

// The outcome of a message whose part `part` (from 0) did not get through: how the exchange
// ended, and whether the part's payload had gone out whole.
SendOutcome FailedAt(const SendOutcome& sofar, const ExchangeResult& exchange,
                     const CComPortBase* link, bool payloadOut) {
    SendOutcome outcome = sofar;
    switch (exchange.end) {
        case EXCHANGE_REJECTED: {
            outcome.cause = SEND_OUTCOME_REFUSED;
            outcome.errorText = exchange.verdict.line;
            const RESULT_CODE_t code = exchange.verdict.result;
            if (code == RESULT_CME_ERROR || code == RESULT_CMS_ERROR) {
                outcome.errorCode = exchange.verdict.number;
            }
            break;
        }
        case EXCHANGE_UNANSWERED:
            outcome.cause = payloadOut ? SEND_OUTCOME_NO_ANSWER : SEND_OUTCOME_MODEM_SILENT;
            break;
        case EXCHANGE_NOT_WRITTEN:
        case EXCHANGE_LINE_FAILED:
        case EXCHANGE_NOT_STARTED:
        case EXCHANGE_ACCEPTED:
        default:
            outcome.cause = payloadOut ? SEND_OUTCOME_NO_ANSWER : SEND_OUTCOME_LINE_FAILED;
            outcome.portError = link->GetErrorCode();
            break;
    }
    outcome.result = outcome.partsAccepted > 0 ? SEND_OUTCOME_PARTLY_SENT : outcome.cause;
    return outcome;
}

}  // namespace

ExchangeResult ExecuteAtCommand(AtCommandRequest request) {
    ExchangeResult result;
    if (request.driver == nullptr || request.link == nullptr || !request.link->IsOpen() ||
        !request.handler) {
        return result;
    }
    // A command that did not go out whole is never answered as asked: the exchange fails at
    // once, and the port's error says why.
    if (!EndOpenTextEntry(request.driver, request.link) ||
        !WriteWhole(request.link, request.command)) {
        result.end = EXCHANGE_NOT_WRITTEN;
        return result;
    }
    result.end = EXCHANGE_UNANSWERED;
    if (request.polls < 1) return result;

    const ReplyExpectation expectation = ExpectReplyTo(request.command, request.await);
    std::string received;
    const WAIT_END_t waited =
        request.link->ReadReply(received, StateRuleFor(expectation), DeadlineAfter(request.polls));
    const AtReply reply = JudgedReply(received, expectation);
    result.verdict = reply.verdict;
    KeepUnsolicited(*request.driver, reply.unsolicited);
    if (request.handler(request.driver, reply) == COM_CMD_OPERATE_SUCCESS) {
        result.end = EXCHANGE_ACCEPTED;
    } else if (reply.verdict.end != REPLY_END_NONE) {
        result.end = EXCHANGE_REJECTED;
    } else if (waited == WAIT_FAILED) {
        // The line was dropped or the device is gone: the port's error tells the caller why.
        result.end = EXCHANGE_LINE_FAILED;
    }
    return result;
}

ExchangeResult RunMessageModeStep(CPhoneCardBase* driver, CComPortBase* link) {
    if (driver == nullptr) return ExchangeResult();
    return ExecuteAtCommand(MakeRequest(driver, link, driver->CmdMessageMode(),
                                        MessageModeHandler(), COMMAND_POLLS,
                                        driver->MessageModeAwait()));
}

void RunInitSequence(CPhoneCardBase* driver, CComPortBase* link) {
    if (!HasOpenedLink(driver, link)) return;
    for (std::string& command : driver->InitCommands()) {
        ExecuteAtCommand(
            MakeRequest(driver, link, std::move(command), InitHandler(), COMMAND_POLLS));
    }
}

SendOutcome RunSendSequence(CPhoneCardBase* driver, CComPortBase* link, const std::string& number,
                            const std::string& text) {
    return RunSendSequence(driver, link, [&number, &text](CPhoneCardBase& built) {
        return built.BuildSendSteps(number, text);
    });
}

SendOutcome RunSendSequence(CPhoneCardBase* driver, CComPortBase* link,
                            const SendStepBuilder& buildSteps) {
    SendOutcome outcome;
    if (driver == nullptr || link == nullptr) return outcome;
    if (!link->Open()) {
        outcome.portError = link->GetErrorCode();
        return outcome;
    }
    // The retry flag belongs to this message: no earlier message's refusal counts here.
    driver->m_retryRequested = false;
    ExchangeResult exchange = ExecuteAtCommand(MakeRequest(
        driver, link, driver->CmdReadServiceCentre(), ServiceCentreHandler(), COMMAND_POLLS));
    if (exchange) exchange = RunMessageModeStep(driver, link);
    if (!exchange) return FailedAt(outcome, exchange, link, false);

    const std::vector<SendStep> steps = buildSteps(*driver);
    if (steps.empty()) {
        // Nothing can be sent (no destination a modem may be given): nothing reached it.
        outcome.result = outcome.cause = SEND_OUTCOME_REFUSED;
        return outcome;
    }
    outcome.partCount = static_cast<int32_t>(steps.size());
    for (const SendStep& step : steps) {
        exchange = ExecuteAtCommand(MakeRequest(driver, link, step.command, SendPromptHandler(),
                                                COMMAND_POLLS, AWAIT_SEND_PROMPT));
        if (!exchange) return FailedAt(outcome, exchange, link, false);
        driver->m_messageReference = -1;
        exchange = ExecuteAtCommand(MakeRequest(driver, link, step.payload, SendResultHandler(),
                                                PAYLOAD_POLLS, driver->SendResultAwait()));
        if (exchange.end == EXCHANGE_NOT_WRITTEN) {
            // The modem took part of the payload, or none, as message text and waits for its
            // end: ESC cancels it before anything else reaches the modem. Its Ctrl-Z never went
            // out, so nothing was sent.
            const SendOutcome failed = FailedAt(outcome, exchange, link, false);
            driver->m_textEntryOpen = true;
            EndOpenTextEntry(driver, link);
            return failed;
        }
        if (!exchange) {
            outcome.retryAdvised = driver->m_retryRequested;
            return FailedAt(outcome, exchange, link, true);
        }
        ++outcome.partsAccepted;
        outcome.references.push_back(driver->m_messageReference);
    }
    outcome.result = outcome.cause = SEND_OUTCOME_SENT;
    return outcome;
}

bool RunReadSequence(CPhoneCardBase* driver, CComPortBase* link) {
    if (!HasOpenedLink(driver, link)) return false;
    if (!RunMessageModeStep(driver, link)) return false;
    if (!ExecuteAtCommand(MakeRequest(driver, link, driver->CmdReadyCheck(), ReadyCheckHandler(),
                                      COMMAND_POLLS))) {
        return false;
    }
    // A listing that failed or never ended fails the read: the driver's list may still be
    // that of the storage read before, and must not be taken for this storage's.
    if (!ExecuteAtCommand(MakeRequest(driver, link, driver->CmdListMessages(),
                                      ListMessagesHandler(), LIST_POLLS, AWAIT_LISTING_END))) {
        return false;
    }

    for (int32_t count = 0; count < MAX_READS_PER_SEQUENCE && driver->HasPendingReads(); ++count) {
        const std::string command = driver->NextReadCommand();
        if (!WriteWhole(link, command)) return false;
        driver->OnReadMessageResponse(ReadIndexedMessage(link, command));
    }
    return true;
}
