// libFuzzer target for the drivers' reply handlers: CheckFinalResult, IsFinalOk and every
// On...Response of every driver class (AT, identification, ICCID, serial, signal, service
// centre, message mode, storages, init, send prompt and send result, ...), each offered the
// reply the way the command executor offers it: the text without its unsolicited codes and the
// reader's verdict, judged for the command and the await of that handler's exchange, for the
// whole reply and for texts cut short (an exchange that gave up).
//
// Input: byte 0 picks the driver class (the base class or one of the six device types) and
// byte 1 how many growing prefixes of the reply are offered before the whole; the rest is the
// reply (FE FE joins pieces that arrive on separate reads).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drivers/driver_factory.h"
#include "drivers/phone_card_base.h"
#include "fuzz/fuzz_support.h"

namespace {

using Handler = COM_CMD_OPERATE_RESULT_t (CPhoneCardBase::*)(const AtReply&);
using BoolHandler = bool (CPhoneCardBase::*)(const AtReply&);

// A handler with the command and await of its exchange.
struct HandlerCase {
    Handler handler;
    const char* command;
    REPLY_AWAIT_t await;
};

const HandlerCase HANDLERS[] = {
    {&CPhoneCardBase::OnAtResponse, "AT\r\n", AWAIT_FINAL_RESULT},
    {&CPhoneCardBase::OnIdentifyResponse, "ATI\r\n", AWAIT_FINAL_RESULT},
    {&CPhoneCardBase::OnMessageModeResponse, "at+cmgf=0\r\n", AWAIT_STORED_INDEX},
    {&CPhoneCardBase::OnSendResultResponse, "0011\x1A", AWAIT_FINAL_RESULT},
    {&CPhoneCardBase::OnSendResultResponse, "\x4E\x2D", AWAIT_CDMA_SEND_REPORT},
    {&CPhoneCardBase::OnSendPromptResponse, "AT+CMGS=18\r", AWAIT_SEND_PROMPT},
    {&CPhoneCardBase::OnReadIccidResponse, "AT+CCID\r\n", AWAIT_FINAL_RESULT},
    {&CPhoneCardBase::OnReadSerialResponse, "AT+CGSN\r\n", AWAIT_FINAL_RESULT},
    {&CPhoneCardBase::OnReadSignalResponse, "at+csq\r\n", AWAIT_FINAL_RESULT},
    {&CPhoneCardBase::OnReadServiceCentreResponse, "AT+CSCA?\r\n", AWAIT_FINAL_RESULT},
    {&CPhoneCardBase::OnDeleteAllResponse, "AT+CMGD=0,4\r\n", AWAIT_FINAL_RESULT},
    {&CPhoneCardBase::OnReadyCheckResponse, "AT\r", AWAIT_FINAL_RESULT},
    {&CPhoneCardBase::OnUseMeStorageResponse, "AT+CPMS=\"ME\"\r\n", AWAIT_FINAL_RESULT},
    {&CPhoneCardBase::OnUseSimStorageResponse, "AT+CPMS=\"SM\"\r\n", AWAIT_FINAL_RESULT},
    {&CPhoneCardBase::OnInitResponse, "AT+CMEE=1\r\n", AWAIT_FINAL_RESULT},
    {&CPhoneCardBase::CheckFinalResult, "AT\r\n", AWAIT_FINAL_RESULT},
};

const BoolHandler BOOL_HANDLERS[] = {
    &CPhoneCardBase::OnIdentifyCcidResponse, &CPhoneCardBase::OnDialResponse,
    &CPhoneCardBase::OnHangUpResponse,       &CPhoneCardBase::OnTextModeResponse,
    &CPhoneCardBase::OnTextSendResponse,     &CPhoneCardBase::OnTextSendBodyResponse,
    &CPhoneCardBase::OnReadFirstResponse,    &CPhoneCardBase::OnSetSimStorageResponse,
    &CPhoneCardBase::OnQueryStorageResponse, &CPhoneCardBase::IsFinalOk,
};

std::unique_ptr<CPhoneCardBase> MakeDriver(uint8_t selector) {
    const int32_t code = selector % 7 + 1;  // 1: the base class, 2..7 the device types
    if (code == PHONE_TYPE_GENERIC) return std::make_unique<CPhoneCardBase>();
    return std::unique_ptr<CPhoneCardBase>(CreatePhoneDriver(code));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CFuzzInput input(data, size);
    std::unique_ptr<CPhoneCardBase> driver = MakeDriver(input.NextByte());
    fuzz::Require(driver != nullptr);
    const size_t prefixes = input.NextByte() % 8;
    const std::vector<std::string> pieces = input.Replies();

    // The texts an exchange may end with: growing by one piece per read, then split evenly.
    std::vector<std::string> offered;
    std::string received;
    for (const std::string& piece : pieces) {
        received += piece;
        offered.push_back(received);
    }
    for (size_t i = 1; i <= prefixes && received.size() > 1; ++i) {
        offered.push_back(received.substr(0, received.size() * i / (prefixes + 1)));
    }

    for (const HandlerCase& c : HANDLERS) {
        for (const std::string& text : offered) {
            const AtReply reply = JudgedReply(text, ExpectReplyTo(c.command, c.await));
            const COM_CMD_OPERATE_RESULT_t verdict = ((*driver).*c.handler)(reply);
            fuzz::Require(verdict == COM_CMD_OPERATE_SUCCESS || verdict == COM_CMD_OPERATE_FAILED ||
                          verdict == COM_CMD_OPERATE_CONTINUE);
        }
    }
    for (BoolHandler handler : BOOL_HANDLERS) {
        for (const std::string& text : offered) {
            ((*driver).*handler)(JudgedReply(text, ExpectReplyTo("AT\r\n")));
        }
    }
    driver->MatchIdentifyText(received);
    IdentifyPhoneType(received, PHONE_TYPE_GENERIC);

    // Whatever a handler keeps comes from the reply.
    fuzz::Require(driver->m_iccid.size() <= received.size());
    fuzz::Require(driver->m_signal.size() <= received.size());
    fuzz::Require(driver->m_serial.size() <= received.size());
    fuzz::Require(driver->GetIccid().size() <= received.size() + 64);
    driver->GetSignal();
    driver->GetSerial();
    driver->GetLastErrorText();
    return 0;
}
