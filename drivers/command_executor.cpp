#include "drivers/command_executor.h"

#include "platform/clock.h"
#include "serial/com_port_base.h"

namespace {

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

CComPortBase::ReplyCompleteRule CompletionOf(const ReplyExpectation& expectation) {
    return [&expectation](const std::string& text) { return IsReplyComplete(text, expectation); };
}

// True when the command went out whole. An empty command has nothing to write.
bool WriteWhole(CComPortBase* link, const std::string& command) {
    return command.empty() || link->Write(command);
}

uint64_t BudgetMs(int32_t polls) {
    return static_cast<uint64_t>(polls) * POLL_PAUSE_MS;
}

// One direct read for the per-index reading: reads follow each other without a pause until
// the reply is complete, the line stays quiet after a final result code (a reply whose body
// lacks its closing), the read fails, or the budget is spent. Unsolicited lines are left out.
std::string ReadIndexedMessage(CComPortBase* link, const std::string& command) {
    const ReplyExpectation expectation = ExpectReplyTo(command);
    const uint64_t deadline = platform::MonotonicMs() + BudgetMs(MAX_POLLS_PER_READ);
    std::string text;
    while (true) {
        const size_t before = text.size();
        link->Read(text, CompletionOf(expectation));
        if (IsReplyComplete(text, expectation)) break;
        if (text.size() == before && HoldsReplyEnd(text, expectation)) break;
        if (link->HasError() || platform::MonotonicMs() >= deadline) break;
    }
    return WithoutUnsolicited(text, expectation);
}

}  // namespace

bool ExecuteAtCommand(AtCommandRequest request) {
    if (request.driver == nullptr || request.link == nullptr || !request.link->IsOpen() ||
        !request.handler) {
        return false;
    }
    // A command that did not go out whole is never answered as asked: the exchange fails at
    // once, and the port's error says why.
    if (!WriteWhole(request.link, request.command)) return false;
    if (request.polls < 1) return false;

    const ReplyExpectation expectation = ExpectReplyTo(request.command, request.await);
    const uint64_t deadline = platform::MonotonicMs() + BudgetMs(request.polls);
    std::string received;
    while (true) {
        request.link->Read(received, CompletionOf(expectation));
        const COM_CMD_OPERATE_RESULT_t verdict =
            request.handler(request.driver, WithoutUnsolicited(received, expectation));
        if (verdict == COM_CMD_OPERATE_SUCCESS) return true;
        if (verdict == COM_CMD_OPERATE_FAILED) return false;
        // A read that failed (the line was dropped, the device is gone) will not be answered by
        // waiting; the port's error text tells the caller why.
        if (request.link->HasError()) return false;
        if (platform::MonotonicMs() >= deadline) return false;
        platform::SleepMs(POLL_PAUSE_MS);
    }
}

bool RunMessageModeStep(CPhoneCardBase* driver, CComPortBase* link) {
    if (driver == nullptr) return false;
    return ExecuteAtCommand(
        MakeRequest(driver, link, driver->CmdMessageMode(), MessageModeHandler(), COMMAND_POLLS));
}

void RunInitSequence(CPhoneCardBase* driver, CComPortBase* link) {
    if (!HasOpenedLink(driver, link)) return;
    for (std::string& command : driver->InitCommands()) {
        ExecuteAtCommand(
            MakeRequest(driver, link, std::move(command), InitHandler(), COMMAND_POLLS));
    }
}

bool RunSendSequence(CPhoneCardBase* driver, CComPortBase* link, const std::string& number,
                     const std::string& text) {
    if (!HasOpenedLink(driver, link)) return false;
    if (!ExecuteAtCommand(MakeRequest(driver, link, driver->CmdReadServiceCentre(),
                                      ServiceCentreHandler(), COMMAND_POLLS))) {
        return false;
    }
    if (!RunMessageModeStep(driver, link)) return false;

    const std::vector<SendStep> steps = driver->BuildSendSteps(number, text);
    if (steps.empty()) return false;
    for (const SendStep& step : steps) {
        if (!ExecuteAtCommand(MakeRequest(driver, link, step.command, SendPromptHandler(),
                                          COMMAND_POLLS, AWAIT_SEND_PROMPT))) {
            return false;
        }
        if (!ExecuteAtCommand(MakeRequest(driver, link, step.payload, SendResultHandler(),
                                          PAYLOAD_POLLS, driver->SendResultAwait()))) {
            return false;
        }
    }
    return true;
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
