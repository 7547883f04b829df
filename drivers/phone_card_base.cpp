// CPhoneCardBase: command texts, the shared final-result check, and the reply parsers of the
// information queries. Sending is in gsm_sending.cpp, reading in gsm_reading.cpp.
#include "drivers/phone_card_base.h"

#include "codec/text_convert.h"
#include "drivers/reply_text.h"

using reply::Slice;
using reply::TrimEach;
using reply::TrimLineEnds;

namespace {

// The reply prefixes the information queries read behind, and their lengths.
constexpr char ICCID_TAG[] = "+CCID:";
constexpr char SERIAL_ECHO[] = "AT+CGSN";
constexpr char SIGNAL_TAG[] = "+CSQ:";
constexpr char SERVICE_CENTRE_TAG[] = "+CSCA: \"";
template <size_t N>
constexpr int64_t LengthOf(const char (&)[N]) {
    return static_cast<int64_t>(N - 1);
}
// The CR LF CR LF between a value's line and the "OK" behind it.
constexpr int64_t LINE_ENDS_BEFORE_OK = 4;
// The closing quote in front of the comma that ends the service centre address.
constexpr int64_t CLOSING_QUOTE = 1;

}  // namespace

std::string PhoneTypeName(int32_t code) {
    switch (code) {
        case PHONE_TYPE_UN_KNOWN:
            return "PHONE_TYPE_UN_KNOWN";
        case PHONE_TYPE_QV70_B:
            return "QV70_B";
        case PHONE_TYPE_QL44_RT_UP:
            return "QL44-RT-UP";
        case PHONE_TYPE_QV70_A:
            return "QV70_A";
        case PHONE_TYPE_QG52_UP:
            return "QG52_UP";
        case PHONE_TYPE_QV90C_RT_UP:
            return "QV90C_RT_UP";
        case PHONE_TYPE_QC61_UP:
            return "QC61_UP";
        default:
            return "TYPE_UNKNOWN";
    }
}

CPhoneCardBase::~CPhoneCardBase() = default;

// ---- Shared checks ----

COM_CMD_OPERATE_RESULT_t CPhoneCardBase::CheckFinalResult(std::string text) {
    for (const std::string& line : SplitLines(text)) {
        if (ReplyHolds(line, "OK")) return COM_CMD_OPERATE_SUCCESS;
        if (ReplyHolds(line, "ERROR")) {
            m_lastError = TrimEach(line, {'\r', '\n', '\r', '\n', '\r', '\n'});
            return COM_CMD_OPERATE_FAILED;
        }
    }
    // An OK still waiting for its line end.
    return ReplyHolds(text, "OK") ? COM_CMD_OPERATE_SUCCESS : COM_CMD_OPERATE_CONTINUE;
}

bool CPhoneCardBase::IsFinalOk(std::string text) {
    return CheckFinalResult(std::move(text)) == COM_CMD_OPERATE_SUCCESS;
}

bool CPhoneCardBase::HasText(const std::string& text) {
    return !text.empty();
}

// ---- Identification and plain commands ----

std::string CPhoneCardBase::CmdAt() const {
    return "AT\r\n";
}
COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnAtResponse(std::string text) {
    return CheckFinalResult(std::move(text));
}
std::string CPhoneCardBase::CmdIdentify() const {
    return "ATI\r\n";
}
COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnIdentifyResponse(std::string text) {
    return MatchIdentifyText(std::move(text)) ? COM_CMD_OPERATE_SUCCESS : COM_CMD_OPERATE_FAILED;
}
std::string CPhoneCardBase::SampleIdentifyText() const {
    return std::string();
}
bool CPhoneCardBase::MatchIdentifyText(std::string text) const {
    return ReplyHolds(text, "OK");
}
std::string CPhoneCardBase::CmdIdentifyCcid() const {
    return "ATI+CCID\r\n";
}
bool CPhoneCardBase::OnIdentifyCcidResponse(std::string text) {
    return IsFinalOk(std::move(text));
}
std::string CPhoneCardBase::CmdDial(std::string number) const {
    return "ATD" + number + ";\r\n";
}
bool CPhoneCardBase::OnDialResponse(std::string text) {
    return IsFinalOk(std::move(text));
}
std::string CPhoneCardBase::CmdHangUp() const {
    return "ATH\r\n";
}
bool CPhoneCardBase::OnHangUpResponse(std::string text) {
    return IsFinalOk(std::move(text));
}
std::string CPhoneCardBase::CmdTextMode() const {
    return "at+cmgf=1\r\n";
}
bool CPhoneCardBase::OnTextModeResponse(std::string text) {
    return IsFinalOk(std::move(text));
}
std::string CPhoneCardBase::CmdMessageMode() const {
    return "at+cmgf=0\r\n";
}
COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnMessageModeResponse(std::string text) {
    return CheckFinalResult(std::move(text));
}

// ---- Text-mode sending (part of the interface; messages go out in PDU mode) ----

std::string CPhoneCardBase::CmdTextSend(std::string number) const {
    return "at+cmgs=\"" + number + "\"\r\n";
}
bool CPhoneCardBase::OnTextSendResponse(std::string text) {
    return IsFinalOk(std::move(text));
}
std::string CPhoneCardBase::TextSendBody(std::string text) const {
    return text + " " + PhoneTypeName(GetPhoneType()) + "\r" + CTRL_Z;
}
bool CPhoneCardBase::OnTextSendBodyResponse(std::string text) {
    return IsFinalOk(std::move(text));
}

// ---- Storage commands no flow uses ----

std::string CPhoneCardBase::CmdReadFirst() const {
    return "at+cmgr=1\r\n";
}
bool CPhoneCardBase::OnReadFirstResponse(std::string text) {
    return IsFinalOk(std::move(text));
}
std::string CPhoneCardBase::CmdSetSimStorage() const {
    return "at+cpms=\"SM\"\r\n";
}
bool CPhoneCardBase::OnSetSimStorageResponse(std::string text) {
    return IsFinalOk(std::move(text));
}
std::string CPhoneCardBase::CmdQueryStorage() const {
    return "at + cpms?\r\n";
}
bool CPhoneCardBase::OnQueryStorageResponse(std::string text) {
    return IsFinalOk(std::move(text));
}
std::string CPhoneCardBase::CmdDeleteAll() const {
    return "AT+CMGD=0,4\r\n";
}
COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnDeleteAllResponse(std::string text) {
    return CheckFinalResult(std::move(text));
}

// ---- Information queries ----

std::string CPhoneCardBase::CmdReadIccid() const {
    return "AT+CCID\r\n";
}

// "+CCID: 8986...\r\n\r\nOK": the number between "+CCID:" and the CR LF CR LF before OK.
COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnReadIccidResponse(std::string text) {
    if (ReplyHolds(text, "ERROR")) return COM_CMD_OPERATE_FAILED;
    return TakeIccidAfterOk(text);
}

COM_CMD_OPERATE_RESULT_t CPhoneCardBase::TakeIccidAfterOk(const std::string& text) {
    if (text.empty() || !ReplyHolds(text, "OK")) return COM_CMD_OPERATE_CONTINUE;
    const size_t tag = text.find(ICCID_TAG);
    if (tag == std::string::npos) {
        m_iccid.clear();
        return COM_CMD_OPERATE_FAILED;
    }
    const int64_t ok = static_cast<int64_t>(text.find("OK"));
    const int64_t start = static_cast<int64_t>(tag) + LengthOf(ICCID_TAG);
    m_iccid = TrimEach(Slice(text, start, ok - start - LINE_ENDS_BEFORE_OK), {'"', ' ', '"'});
    return COM_CMD_OPERATE_SUCCESS;
}

std::string CPhoneCardBase::CmdReadSerial() const {
    return "AT+CGSN\r\n";
}

// The serial number stands before OK, behind the echoed command when the modem echoes.
COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnReadSerialResponse(std::string text) {
    if (ReplyHolds(text, "ERROR")) return COM_CMD_OPERATE_FAILED;
    const size_t ok = text.find("OK");
    if (ok == std::string::npos) return COM_CMD_OPERATE_CONTINUE;
    const size_t echo = text.find(SERIAL_ECHO);
    const int64_t start =
        echo == std::string::npos ? 0 : static_cast<int64_t>(echo) + LengthOf(SERIAL_ECHO);
    // Every blank and line end around the number goes: a reply "\r\n<number>\r\n\r\nOK"
    // would otherwise keep a CR that one pass of trimming per character leaves behind.
    m_serial = TrimWhiteSpace(Slice(text, start, static_cast<int64_t>(ok) - start));
    return COM_CMD_OPERATE_SUCCESS;
}

std::string CPhoneCardBase::CmdReadSignal() const {
    return "at+csq\r\n";
}

// "+CSQ: 23,99\r\n\r\nOK": the bytes between "+CSQ:" and the CR LF CR LF before OK.
COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnReadSignalResponse(std::string text) {
    if (text.empty()) return COM_CMD_OPERATE_CONTINUE;
    const size_t tag = text.find(SIGNAL_TAG);
    const size_t ok = text.find("OK");
    if (tag == std::string::npos || ok == std::string::npos) {
        m_signal.clear();
        return COM_CMD_OPERATE_CONTINUE;
    }
    const int64_t start = static_cast<int64_t>(tag) + LengthOf(SIGNAL_TAG);
    m_signal = Slice(text, start, static_cast<int64_t>(ok) - start - LINE_ENDS_BEFORE_OK);
    return COM_CMD_OPERATE_SUCCESS;
}

std::string CPhoneCardBase::CmdReadServiceCentre() const {
    return "AT+CSCA?\r\n";
}

// "+CSCA: \"+8613800100500\",145": the address between the quotes. A bare OK keeps the address
// of the previous send.
COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnReadServiceCentreResponse(std::string text) {
    const size_t tag = text.find(SERVICE_CENTRE_TAG);
    if (tag != std::string::npos) {
        const size_t comma = text.find(',', tag);
        if (comma == std::string::npos) {
            m_serviceCentre.clear();
            return COM_CMD_OPERATE_FAILED;
        }
        const int64_t start = static_cast<int64_t>(tag) + LengthOf(SERVICE_CENTRE_TAG);
        m_serviceCentre = Slice(text, start, static_cast<int64_t>(comma) - start - CLOSING_QUOTE);
        return COM_CMD_OPERATE_SUCCESS;
    }
    for (const std::string& line : SplitLines(text)) {
        if (ReplyHolds(line, "OK")) return COM_CMD_OPERATE_SUCCESS;
        if (ReplyHolds(line, "ERROR")) {
            m_lastError = TrimLineEnds(line);
            return COM_CMD_OPERATE_FAILED;
        }
    }
    return COM_CMD_OPERATE_CONTINUE;
}

std::string CPhoneCardBase::CmdReadyCheck() const {
    return "AT\r";
}

COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnReadyCheckResponse(std::string text) {
    if (ReplyHolds(text, "OK")) return COM_CMD_OPERATE_SUCCESS;
    if (ReplyHolds(text, "ERROR")) {
        m_lastError = text;
        return COM_CMD_OPERATE_FAILED;
    }
    return COM_CMD_OPERATE_CONTINUE;
}

// ---- Results ----

PHONE_TYPE_t CPhoneCardBase::GetPhoneType() const {
    return PHONE_TYPE_GENERIC;
}
std::string CPhoneCardBase::GetIccid() const {
    return m_iccid;
}
std::string CPhoneCardBase::GetSignal() const {
    return m_signal;
}
std::string CPhoneCardBase::GetSerial() const {
    return m_serial;
}

std::string CPhoneCardBase::GetLastErrorText() {
    m_lastError = TrimLineEnds(m_lastError);
    return m_lastError;
}

bool CPhoneCardBase::ConstantFalse() const {
    return false;
}

// ---- Initialisation ----

std::vector<std::string> CPhoneCardBase::InitCommands() const {
    return {"AT+CMEE=1\r\n", "AT+CPMS=\"SM\"\r\n", "ATE0\r\n"};
}

COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnInitResponse(std::string /*text*/) {
    return COM_CMD_OPERATE_SUCCESS;
}
