// CPhoneCardBase: command texts, the shared final-result check, and the reply parsers of the
// information queries. Sending is in gsm_sending.cpp, reading in gsm_reading.cpp.
#include "drivers/phone_card_base.h"

#include "at/reply_values.h"
#include "codec/text_convert.h"
#include "drivers/reply_text.h"

using reply::TrimEach;
using reply::TrimLineEnds;

namespace {

// The reply prefixes the information queries read their values from.
constexpr char ICCID_TAG[] = "+CCID:";
constexpr char SIGNAL_TAG[] = "+CSQ:";
constexpr char SERVICE_CENTRE_TAG[] = "+CSCA:";

bool EndedWithOk(const AtReply& reply) {
    return reply.verdict.end == REPLY_END_OK;
}

// A reply without the OK a value rule wants: no end yet continues, another end fails.
COM_CMD_OPERATE_RESULT_t WithoutOk(const AtReply& reply) {
    return reply.verdict.end == REPLY_END_NONE ? COM_CMD_OPERATE_CONTINUE : COM_CMD_OPERATE_FAILED;
}

// What a line holds behind its prefix.
std::string ValueBehind(const std::string& line, const char* prefix) {
    return line.substr(std::char_traits<char>::length(prefix));
}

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

COM_CMD_OPERATE_RESULT_t CPhoneCardBase::CheckFinalResult(const AtReply& reply) {
    return EndedWithOk(reply) ? COM_CMD_OPERATE_SUCCESS : NotAccepted(reply);
}

COM_CMD_OPERATE_RESULT_t CPhoneCardBase::NotAccepted(const AtReply& reply) {
    if (reply.verdict.end == REPLY_END_NONE) return COM_CMD_OPERATE_CONTINUE;
    m_lastError = reply.verdict.line;
    return COM_CMD_OPERATE_FAILED;
}

bool CPhoneCardBase::IsFinalOk(const AtReply& reply) {
    return CheckFinalResult(reply) == COM_CMD_OPERATE_SUCCESS;
}

bool CPhoneCardBase::HasText(const AtReply& reply) {
    return !reply.text.empty();
}

// ---- Identification and plain commands ----

std::string CPhoneCardBase::CmdAt() const {
    return "AT\r\n";
}
COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnAtResponse(const AtReply& reply) {
    return CheckFinalResult(reply);
}
std::string CPhoneCardBase::CmdIdentify() const {
    return "ATI\r\n";
}
COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnIdentifyResponse(const AtReply& reply) {
    return MatchIdentifyText(reply.text) ? COM_CMD_OPERATE_SUCCESS : COM_CMD_OPERATE_FAILED;
}
std::string CPhoneCardBase::SampleIdentifyText() const {
    return std::string();
}
// A module's answer to ATI, as the device check keeps it, names its model and ends with OK.
bool CPhoneCardBase::MatchIdentifyText(std::string text) const {
    return JudgeReply(text, ExpectReplyTo("ATI\r")).end == REPLY_END_OK;
}
std::string CPhoneCardBase::CmdIdentifyCcid() const {
    return "ATI+CCID\r\n";
}
bool CPhoneCardBase::OnIdentifyCcidResponse(const AtReply& reply) {
    return IsFinalOk(reply);
}
std::string CPhoneCardBase::CmdDial(std::string number) const {
    return "ATD" + number + ";\r\n";
}
bool CPhoneCardBase::OnDialResponse(const AtReply& reply) {
    return IsFinalOk(reply);
}
std::string CPhoneCardBase::CmdHangUp() const {
    return "ATH\r\n";
}
bool CPhoneCardBase::OnHangUpResponse(const AtReply& reply) {
    return IsFinalOk(reply);
}
std::string CPhoneCardBase::CmdTextMode() const {
    return "at+cmgf=1\r\n";
}
bool CPhoneCardBase::OnTextModeResponse(const AtReply& reply) {
    return IsFinalOk(reply);
}
std::string CPhoneCardBase::CmdMessageMode() const {
    return "at+cmgf=0\r\n";
}
REPLY_AWAIT_t CPhoneCardBase::MessageModeAwait() const {
    return AWAIT_FINAL_RESULT;
}
COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnMessageModeResponse(const AtReply& reply) {
    return CheckFinalResult(reply);
}

// ---- Text-mode sending (part of the interface; messages go out in PDU mode) ----

std::string CPhoneCardBase::CmdTextSend(std::string number) const {
    return "at+cmgs=\"" + number + "\"\r\n";
}
bool CPhoneCardBase::OnTextSendResponse(const AtReply& reply) {
    return IsFinalOk(reply);
}
std::string CPhoneCardBase::TextSendBody(std::string text) const {
    return text + " " + PhoneTypeName(GetPhoneType()) + "\r" + CTRL_Z;
}
bool CPhoneCardBase::OnTextSendBodyResponse(const AtReply& reply) {
    return IsFinalOk(reply);
}

// ---- Storage commands no flow uses ----

std::string CPhoneCardBase::CmdReadFirst() const {
    return "at+cmgr=1\r\n";
}
bool CPhoneCardBase::OnReadFirstResponse(const AtReply& reply) {
    return IsFinalOk(reply);
}
std::string CPhoneCardBase::CmdSetSimStorage() const {
    return "at+cpms=\"SM\"\r\n";
}
bool CPhoneCardBase::OnSetSimStorageResponse(const AtReply& reply) {
    return IsFinalOk(reply);
}
std::string CPhoneCardBase::CmdQueryStorage() const {
    return "at + cpms?\r\n";
}
bool CPhoneCardBase::OnQueryStorageResponse(const AtReply& reply) {
    return IsFinalOk(reply);
}
std::string CPhoneCardBase::CmdDeleteAll() const {
    return "AT+CMGD=0,4\r\n";
}
COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnDeleteAllResponse(const AtReply& reply) {
    return CheckFinalResult(reply);
}

// ---- Information queries ----

std::string CPhoneCardBase::CmdReadIccid() const {
    return "AT+CCID\r\n";
}

// "+CCID: 8986..." then OK: the number of the "+CCID:" line, quotes and blanks around it off.
COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnReadIccidResponse(const AtReply& reply) {
    return TakeIccid(reply);
}

COM_CMD_OPERATE_RESULT_t CPhoneCardBase::TakeIccid(const AtReply& reply) {
    if (!EndedWithOk(reply)) return WithoutOk(reply);
    std::string line;
    if (!FindPrefixedLine(reply.text, ICCID_TAG, line)) {
        m_iccid.clear();
        return COM_CMD_OPERATE_FAILED;
    }
    m_iccid = TrimEach(ValueBehind(line, ICCID_TAG), {'"', ' ', '"'});
    return COM_CMD_OPERATE_SUCCESS;
}

std::string CPhoneCardBase::CmdReadSerial() const {
    return "AT+CGSN\r\n";
}

// The serial number is the line of a serial number's shape, whatever else the reply holds
// (the echoed command, codes the reader does not know).
COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnReadSerialResponse(const AtReply& reply) {
    if (!EndedWithOk(reply)) return WithoutOk(reply);
    m_serial = SerialNumberLine(reply.text);
    return COM_CMD_OPERATE_SUCCESS;
}

std::string CPhoneCardBase::CmdReadSignal() const {
    return "at+csq\r\n";
}

// "+CSQ: 23,99" then OK: what the "+CSQ:" line holds behind its prefix (" 23,99").
COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnReadSignalResponse(const AtReply& reply) {
    m_signal.clear();
    if (!EndedWithOk(reply)) return WithoutOk(reply);
    std::string line;
    if (!FindPrefixedLine(reply.text, SIGNAL_TAG, line)) return COM_CMD_OPERATE_FAILED;
    m_signal = ValueBehind(line, SIGNAL_TAG);
    return COM_CMD_OPERATE_SUCCESS;
}

std::string CPhoneCardBase::CmdReadServiceCentre() const {
    return "AT+CSCA?\r\n";
}

// "+CSCA: \"+8613800100500\",145" then OK: the address between the quotes in front of the
// comma. A line without that comma empties the address and fails; an OK without the line
// keeps the address of the previous send.
COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnReadServiceCentreResponse(const AtReply& reply) {
    if (!EndedWithOk(reply)) return NotAccepted(reply);
    std::string line;
    if (!FindPrefixedLine(reply.text, SERVICE_CENTRE_TAG, line)) return COM_CMD_OPERATE_SUCCESS;
    const std::string value = ValueBehind(line, SERVICE_CENTRE_TAG);
    const size_t open = value.find('"');
    const size_t comma = open == std::string::npos ? open : value.find(',', open);
    if (comma == std::string::npos) {
        m_serviceCentre.clear();
        return COM_CMD_OPERATE_FAILED;
    }
    const size_t close = value.rfind('"', comma);
    m_serviceCentre = close > open ? value.substr(open + 1, close - open - 1) : std::string();
    return COM_CMD_OPERATE_SUCCESS;
}

std::string CPhoneCardBase::CmdReadyCheck() const {
    return "AT\r";
}

COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnReadyCheckResponse(const AtReply& reply) {
    return CheckFinalResult(reply);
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

COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnInitResponse(const AtReply& /*reply*/) {
    return COM_CMD_OPERATE_SUCCESS;
}
