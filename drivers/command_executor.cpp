#include "drivers/command_executor.h"

#include "platform/clock.h"
#include "serial/com_port_base.h"

namespace {

bool HasOpenedLink(CPhoneCardBase* driver, CComPortBase* link) {
    return driver != nullptr && link != nullptr && link->Open();
}

AtCommandRequest MakeRequest(CPhoneCardBase* driver, CComPortBase* link, std::string command,
                             ResponseHandler handler, int32_t polls) {
    AtCommandRequest request;
    request.driver = driver;
    request.link = link;
    request.command = std::move(command);
    request.handler = std::move(handler);
    request.polls = polls;
    return request;
}

// One direct read for the per-index reading: a first read, then further reads without pause
// until the text holds a final result or the append budget is spent.
std::string ReadUntilFinal(CComPortBase* link) {
    std::string text;
    std::string buffer;
    link->Read(buffer);
    for (int32_t append = 0; append < MAX_APPENDS_PER_READ; ++append) {
        text += buffer;
        buffer.clear();
        if (text.find("OK") != std::string::npos || text.find("ERROR") != std::string::npos) {
            break;
        }
        link->Read(buffer);
    }
    return text;
}

}  // namespace

bool ExecuteAtCommand(AtCommandRequest request) {
    if (request.driver == nullptr || request.link == nullptr || !request.link->IsOpen() ||
        !request.handler) {
        return false;
    }
    // A failed write shows up as a time-out.
    request.link->Write(request.command);
    if (request.polls < 1) return false;

    std::string received;
    for (int32_t poll = 0; poll < request.polls; ++poll) {
        request.link->Read(received);
        const COM_CMD_OPERATE_RESULT_t verdict = request.handler(request.driver, received);
        if (verdict == COM_CMD_OPERATE_SUCCESS) return true;
        if (verdict == COM_CMD_OPERATE_FAILED) return false;
        // A read that failed (the line was dropped, the device is gone) will not be answered by
        // waiting; the port's error text tells the caller why.
        if (request.link->HasError()) return false;
        platform::SleepMs(POLL_PAUSE_MS);
    }
    return false;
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
        if (!ExecuteAtCommand(
                MakeRequest(driver, link, step.command, SendPromptHandler(), COMMAND_POLLS))) {
            return false;
        }
        if (!ExecuteAtCommand(
                MakeRequest(driver, link, step.payload, SendResultHandler(), PAYLOAD_POLLS))) {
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
                                      ListMessagesHandler(), LIST_POLLS))) {
        return false;
    }

    for (int32_t count = 0; count < MAX_READS_PER_SEQUENCE && driver->HasPendingReads(); ++count) {
        link->Write(driver->NextReadCommand());
        driver->OnReadMessageResponse(ReadUntilFinal(link));
    }
    return true;
}
