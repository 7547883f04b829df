// The one sending path: every chosen device sends the text to every destination, one message
// at a time, all devices at once, each on a thread of its own. Every message ends in one
// result record; a device's records are printed in the interactive mode, or collected for the
// batch document, in list order as soon as that device and every one before it are done.
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "codec/program_texts.h"
#include "codec/text_convert.h"
#include "console/check_console.h"
#include "console/console_output.h"
#include "console/parallel_targets.h"
#include "console/progress.h"
#include "drivers/command_executor.h"
#include "drivers/driver_factory.h"
#include "drivers/phone_card_base.h"
#include "platform/serial_port.h"
#include "platform/stop_signal.h"
#include "serial/com_port_base.h"

namespace {

constexpr std::size_t SERVICE_NUMBER_LENGTH = 5;  // "10086": no time stamp is appended

// The reason shown for a message that was not sent, from its outcome.
std::string SendFailureText(const SendOutcome& outcome) {
    if (outcome.MayHaveBeenSent()) return ConsoleText(TEXT_RESULT_NO_ANSWER);
    if (!outcome.errorText.empty()) return outcome.errorText;
    if (outcome.portError != 0) return PortErrorText(outcome.portError);
    return ConsoleText(TEXT_RESULT_DEVICE_NOT_AT);
}

// What a usable target that has no driver reports: the first of the remaining state rules
// that applies. A device that passes them all still cannot send (no driver knows it), so it
// must not be reported as a success.
int32_t NoDriverCode(const SendTarget& target) {
    if (target.serialNumber.empty()) return SEND_NOT_VARNEL_SMS_DEVICE;
    if (target.signalText.empty()) return SEND_NO_SIGNAL;
    return SEND_NOT_VARNEL_DEVICE;
}

}  // namespace

std::string CCheckConsole::AppendSendTime(const std::string& text, const std::string& destination,
                                          const std::string& time) const {
    if (destination.size() == SERVICE_NUMBER_LENGTH) {
        return text;
    }
    return text + " " + time;
}

std::string CCheckConsole::SendResultText(int code) {
    switch (code) {
        case SEND_SUCCEED:
            return ConsoleText(TEXT_RESULT_SUCCEED);
        case SEND_NOT_VARNEL_DEVICE:
        case SEND_NOT_VARNEL_SMS_DEVICE:
            return ConsoleText(TEXT_RESULT_NOT_VARNEL);
        case SEND_NO_SIM_CARD:
            return ConsoleText(TEXT_RESULT_NO_SIM_CARD);
        case SEND_NO_SIGNAL:
            return ConsoleText(TEXT_RESULT_NO_SIGNAL);
        case SEND_NO_SUCH_PORT:
            return ConsoleText(TEXT_RESULT_NO_SUCH_PORT);
        case SEND_PORT_BUSY:
            return ConsoleText(TEXT_RESULT_PORT_BUSY);
        case SEND_NOT_SENT:
            return ConsoleText(TEXT_RESULT_NOT_SENT);
        default:
            return ConsoleText(TEXT_RESULT_DEVICE_NOT_AT);
    }
}

void CCheckConsole::PrintSendReport(const SendResultRecord& record) {
    const std::string port = platform::PortNameOf(record.com);
    if (record.code == SEND_SUCCEED) {
        PrintGreen(ConsoleText(TEXT_REPORT_PORT));
        PrintGreen(port);
        PrintGreen(ConsoleText(TEXT_REPORT_SENT_TO));
        PrintGreen(record.number);
        PrintGreen(ConsoleText(TEXT_REPORT_SEND_OK));
    } else {
        PrintRed(ConsoleText(TEXT_REPORT_PORT));
        PrintRed(port);
        PrintRed(ConsoleText(TEXT_REPORT_SENT_TO));
        PrintRed(record.number);
        PrintRed(ConsoleText(TEXT_REPORT_SEND_FAILED));
        // A failure text is often the modem's own answer.
        PrintRed(MakePrintable(record.message, TEXT_MULTI_LINE));
    }
    std::cout << '\n';
    std::cout.flush();
}

std::string WorkFaultText(const WorkOutcome& outcome) {
    return ConsoleText(TEXT_RESULT_WORK_FAULT) + outcome.reason;
}

void CCheckConsole::SendThroughTarget(const SendTarget& target,
                                      const std::vector<std::string>& numbers,
                                      const std::string& text, CProgressLine& progress,
                                      std::vector<SendResultRecord>& records) const {
    // Opening the port is part of serving every target, whether or not anything is sent;
    // except for a port the check found held, which would only be waited for a second time.
    std::unique_ptr<CComPortBase> link;
    if (!target.portBusy) {
        link = std::make_unique<CComPortBase>(target.portPath,
                                              static_cast<uint32_t>(std::max(target.baudRate, 0)));
    }
    // Held by someone else since the check (another run took it in between, and kept it past
    // the wait): nothing can be sent through it.
    const bool heldSinceCheck =
        link && !link->IsOpen() && platform::IsPortBusyError(link->GetErrorCode());
    std::unique_ptr<CPhoneCardBase> driver(CreatePhoneDriver(target.phoneType));

    for (const std::string& number : numbers) {
        SendResultRecord record;
        record.com = target.portPath;
        record.number = number;
        record.time = NowTimestampText();
        record.code = SEND_SUCCEED;

        // Only a destination that the list parser admits is ever written to a modem, so
        // no caller can smuggle a command line in through it.
        const bool admitted = ParseNumberList(number) == std::vector<std::string>{number};

        progress.Step();
        if (platform::StopRequested()) {
            // The run was interrupted: the message in progress was finished, the rest is not
            // begun, and the document says so.
            record.code = SEND_NOT_SENT;
        } else if (const int32_t unusable = UnusableTargetCode(target); unusable != SEND_SUCCEED) {
            record.code = unusable;
        } else if (heldSinceCheck) {
            record.code = SEND_PORT_BUSY;
        } else if (target.unknownSignal) {
            record.code = SEND_NO_SIGNAL;
        } else if (!admitted) {
            record.code = SEND_FAILED;
            record.message = ConsoleText(TEXT_RESULT_DEVICE_NOT_AT);
        } else if (driver) {
            const std::string message = AppendSendTime(text, number, record.time);
            RunInitSequence(driver.get(), link.get());
            int attempts = 0;
            SendOutcome outcome;
            do {
                outcome = RunSendSequence(driver.get(), link.get(), number, message);
                ++attempts;
            } while (outcome.result != SEND_OUTCOME_SENT && outcome.retryAdvised &&
                     attempts < MAX_SEND_ATTEMPTS && !platform::StopRequested());
            if (outcome.result != SEND_OUTCOME_SENT) {
                record.code = SEND_FAILED;
                record.message = SendFailureText(outcome);
                record.mayHaveBeenSent = outcome.MayHaveBeenSent();
            }
        } else {
            record.code = NoDriverCode(target);
            record.message = ConsoleText(TEXT_RESULT_DEVICE_NOT_AT);
        }
        records.push_back(std::move(record));
    }
}

void CCheckConsole::SendToTargets(const std::vector<SendTarget>& targets,
                                  const std::vector<std::string>& numbers,
                                  const std::string& text) {
    m_sendResults.clear();
    CProgressLine progress(TEXT_PROGRESS_MESSAGE, targets.size() * numbers.size());

    // Each target's records are reported together, in list order, once that target and every
    // one before it are done: the lines and the document are those of a one-by-one run.
    std::vector<std::vector<SendResultRecord>> perTarget(targets.size());
    RunTargetsInParallel(
        PortPathsOf(targets),
        [&](std::size_t i) {
            perTarget[i].reserve(numbers.size());
            SendThroughTarget(targets[i], numbers, text, progress, perTarget[i]);
        },
        [&](std::size_t i, const WorkOutcome& outcome) {
            // A target whose work broke off: the messages it did not finish failed.
            for (std::size_t n = perTarget[i].size(); outcome.threw && n < numbers.size(); ++n) {
                SendResultRecord record;
                record.com = targets[i].portPath;
                record.number = numbers[n];
                record.time = NowTimestampText();
                record.code = SEND_FAILED;
                record.message = WorkFaultText(outcome);
                perTarget[i].push_back(std::move(record));
            }
            for (SendResultRecord& record : perTarget[i]) {
                if (m_interactive) {
                    if (record.message.empty()) {
                        record.message = SendResultText(record.code);
                    }
                    PrintSendReport(record);
                } else {
                    m_sendResults.push_back(std::move(record));
                }
            }
            perTarget[i].clear();
        });
}
