// The gateway's send through one modem.
#include "gateway/modem_send.h"

#include "codec/program_texts.h"
#include "codec/text_convert.h"
#include "drivers/command_executor.h"
#include "drivers/phone_card_base.h"
#include "platform/code_page.h"
#include "serial/com_port_base.h"

// Until the send sequence reports its outcome as data, this adapter sends the text through the
// batch command's sequence (console code page, UCS-2) and cannot tell a payload left without
// an answer from a refusal.
ModemSendResult SendThroughModem(CPhoneCardBase& driver, CComPortBase& link,
                                 const std::string& destination, const std::string& text) {
    const std::u16string units = platform::Utf8ToUtf16(text.data(), text.size());
    const std::string consoleText = platform::Utf16ToAnsi(units.data(), units.size());
    ModemSendResult result;
    bool sent = false;
    int32_t tries = 0;
    do {
        sent = RunSendSequence(&driver, &link, destination, consoleText);
        ++tries;
    } while (!sent && driver.m_retryRequested && tries < SEND_TRIES_PER_MODEM);
    if (sent) {
        result.end = MODEM_SEND_SENT;
        return result;
    }
    result.portFailed = link.HasError();
    const std::string lastError = driver.GetLastErrorText();
    result.error = AnsiToUtf8(!lastError.empty()  ? lastError
                              : result.portFailed ? PortErrorText(link.GetErrorCode())
                                                  : std::string("the modem did not answer"));
    return result;
}

MessageOutcome MessageOutcomeOf(const ModemSendResult& result, bool anotherModemMayTry) {
    switch (result.end) {
        case MODEM_SEND_SENT:
            return MessageOutcome{OUTCOME_SENT, std::string()};
        case MODEM_SEND_MAYBE_SENT:
            return MessageOutcome{OUTCOME_UNKNOWN, result.error};
        case MODEM_SEND_NOT_SENT:
            break;
    }
    return MessageOutcome{anotherModemMayTry ? OUTCOME_RETRY : OUTCOME_FAILED, result.error};
}
