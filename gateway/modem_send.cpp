// The gateway's send through one modem.
#include "gateway/modem_send.h"

#include "codec/program_texts.h"
#include "codec/text_convert.h"
#include "drivers/phone_card_base.h"
#include "platform/code_page.h"
#include "serial/com_port_base.h"

namespace {

// Why a part was not accepted, in words for the message's error text (UTF-8).
std::string CauseText(const SendOutcome& outcome) {
    // A refusal uses the modem's own error line, passed through AnsiToUtf8, when it gave one. A
    // nonzero port error adds the port's description, and any cause not listed is worded as a port
    // failure.
    switch (outcome.cause) {
        case SEND_OUTCOME_REFUSED:
            return outcome.errorText.empty() ? std::string("refused by the modem")
                                             : AnsiToUtf8(outcome.errorText);
        case SEND_OUTCOME_MODEM_SILENT:
            return "the modem did not answer";
        case SEND_OUTCOME_NO_ANSWER:
            return outcome.portError != 0 ? "the port failed while the answer was awaited (" +
                                                AnsiToUtf8(PortErrorText(outcome.portError)) + ")"
                                          : std::string("no answer after the message went out");
        case SEND_OUTCOME_LINE_FAILED:
        default:
            return outcome.portError != 0
                       ? "the port failed: " + AnsiToUtf8(PortErrorText(outcome.portError))
                       : std::string("the port failed");
    }
}

}  // namespace

ModemSendResult SendThroughModem(CPhoneCardBase& driver, CComPortBase& link,
                                 const std::string& destination, const std::string& text,
                                 bool statusReport) {
    const std::u16string units = platform::Utf8ToUtf16(text.data(), text.size());
    TextSendOptions options;
    options.statusReport = statusReport;
    // The builder captures destination, units and options by reference. All of them outlive every
    // RunSendSequence call made below.
    const SendStepBuilder build = [&destination, &units, &options](CPhoneCardBase& built) {
        return built.BuildTextSendSteps(destination, units, options);
    };
    SendOutcome outcome;
    int32_t sends = 0;
    // A send is repeated only while the modem refused, advised a retry, and fewer than
    // MAX_SEND_ATTEMPTS sends were made. For a limit of 3, refusals on sends 1 and 2 lead to a
    // third, and a refusal there is final. Any other outcome ends the loop at once.
    do {
        outcome = RunSendSequence(&driver, &link, build);
        ++sends;
    } while (outcome.result == SEND_OUTCOME_REFUSED && outcome.retryAdvised &&
             sends < MAX_SEND_ATTEMPTS);
    return ModemSendResultOf(outcome);
}

ModemSendResult ModemSendResultOf(const SendOutcome& outcome) {
    ModemSendResult result;
    result.partCount = outcome.partCount;
    result.partsAccepted = outcome.partsAccepted;
    result.references = outcome.references;
    // Only a sent result returns here, with its error left empty. Every other case falls through
    // to have the cause text appended.
    switch (outcome.result) {
        case SEND_OUTCOME_SENT:
            result.end = MODEM_SEND_SENT;
            return result;
        case SEND_OUTCOME_REFUSED:
        case SEND_OUTCOME_MODEM_SILENT:
            result.end = MODEM_SEND_NOT_SENT;
            break;
        case SEND_OUTCOME_LINE_FAILED:
            result.end = MODEM_SEND_NOT_SENT;
            result.portFailed = true;
            break;
        case SEND_OUTCOME_NO_ANSWER:
            result.end = MODEM_SEND_MAYBE_SENT;
            result.portFailed = outcome.portError != 0;
            break;
        case SEND_OUTCOME_PARTLY_SENT:
            result.end = MODEM_SEND_MAYBE_SENT;
            // The port counts as failed when the stopping cause was a line failure or a port error
            // was given. The error then starts with the count, e.g. "2 of 3 parts sent, then: "
            // followed by the cause.
            result.portFailed = outcome.cause == SEND_OUTCOME_LINE_FAILED || outcome.portError != 0;
            result.error = std::to_string(outcome.partsAccepted) + " of " +
                           std::to_string(outcome.partCount) + " parts sent, then: ";
            break;
    }
    result.error += CauseText(outcome);
    // For example, no answer after a payload with no port error reads "no answer after the message
    // went out; it may have been sent".
    if (result.end == MODEM_SEND_MAYBE_SENT) result.error += "; it may have been sent";
    return result;
}

MessageOutcome MessageOutcomeOf(const ModemSendResult& result, bool anotherModemMayTry) {
    switch (result.end) {
        case MODEM_SEND_SENT:
            return MessageOutcome{OUTCOME_SENT, std::string(), result.references};
        case MODEM_SEND_MAYBE_SENT:
            return MessageOutcome{OUTCOME_UNKNOWN, result.error};
        case MODEM_SEND_NOT_SENT:
            break;
    }
    // Only a not-sent result can go back to the queue for another modem. A maybe-sent one becomes
    // unknown, so it is not sent twice, and only a sent one carries the parts' references.
    return MessageOutcome{anotherModemMayTry ? OUTCOME_RETRY : OUTCOME_FAILED, result.error};
}
