// CPhone_QC61_UP. Identification and the plain command texts are complete; sending, the
// send-result judgement, the listing and the message reader are still minimal: a send builds
// no steps (so it fails) and a listing finds nothing.
#include "drivers/phone_qc61_up.h"

CPhone_QC61_UP::~CPhone_QC61_UP() = default;

std::string CPhone_QC61_UP::SampleIdentifyText() const {
    return "\r\nManufacturer:HUAWEI TECHNOLOGIES CO., LTD\r\nModel:MC323-a\r\n"
           "Revision:12.102.29.00.00\r\nESN:80ABCDEF\r\n\r\nOK\r\n";
}

bool CPhone_QC61_UP::MatchIdentifyText(std::string text) const {
    return text.find("MC323") != std::string::npos;
}

std::string CPhone_QC61_UP::CmdDial(std::string number) const {
    return "AT+CDV" + number + "\r\n";
}
bool CPhone_QC61_UP::OnDialResponse(std::string text) {
    return HasText(text);
}
std::string CPhone_QC61_UP::CmdHangUp() const {
    return "AT+CHV\r\n";
}
bool CPhone_QC61_UP::OnHangUpResponse(std::string text) {
    return HasText(text);
}
std::string CPhone_QC61_UP::CmdMessageMode() const {
    return "AT^HSMSSS=0,0,6,0\r\n";
}

COM_CMD_OPERATE_RESULT_t CPhone_QC61_UP::OnSendResultResponse(std::string /*text*/) {
    return COM_CMD_OPERATE_FAILED;
}

std::string CPhone_QC61_UP::CmdTextSend(std::string number) const {
    return "AT^HCMGS=\"" + number + "\"\r\n";
}
bool CPhone_QC61_UP::OnTextSendResponse(std::string text) {
    return HasText(text);
}
std::string CPhone_QC61_UP::CmdReadFirst() const {
    return "at^hcmgr=1\r\n";
}
bool CPhone_QC61_UP::OnReadFirstResponse(std::string text) {
    return HasText(text);
}

COM_CMD_OPERATE_RESULT_t CPhone_QC61_UP::OnReadIccidResponse(std::string text) {
    return CPhoneCardBase::OnReadIccidResponse(std::move(text));
}

// No service centre is needed; the base handler accepts the OK.
std::string CPhone_QC61_UP::CmdReadServiceCentre() const {
    return "AT\r";
}
std::string CPhone_QC61_UP::CmdListMessages() const {
    return "AT^HCMGL=4\r\n";
}

COM_CMD_OPERATE_RESULT_t CPhone_QC61_UP::OnListMessagesResponse(std::string /*text*/) {
    m_messages.clear();
    return COM_CMD_OPERATE_SUCCESS;
}

bool CPhone_QC61_UP::HasPendingReads() const {
    return !m_pendingReads.empty();
}

std::string CPhone_QC61_UP::NextReadCommand() {
    if (m_pendingReads.empty()) return std::string();
    const int32_t index = m_pendingReads.front().first;
    m_pendingReads.erase(m_pendingReads.begin());
    return "AT^HCMGR=" + std::to_string(index) + "\r\n";
}

bool CPhone_QC61_UP::OnReadMessageResponse(std::string /*text*/) {
    return false;
}

PHONE_TYPE_t CPhone_QC61_UP::GetPhoneType() const {
    return PHONE_TYPE_QC61_UP;
}

std::vector<std::string> CPhone_QC61_UP::InitCommands() const {
    std::vector<std::string> commands = CPhoneCardBase::InitCommands();
    commands.push_back("AT^RSSIREP=0\r\n");
    return commands;
}

std::vector<SendStep> CPhone_QC61_UP::BuildMultipartSteps(std::string /*number*/,
                                                          std::string /*text*/) {
    return {};
}

std::vector<SendStep> CPhone_QC61_UP::BuildSingleSteps(std::string /*number*/,
                                                       std::string /*text*/) {
    return {};
}
