// Reading stored messages on the GSM drivers: storage selection, the listing and its parser,
// the joining of concatenated parts, and the per-index reading of QV70_B.
//
// The storage commands and the base operations around the listing are complete; the list
// parser, the joining and the per-index reading are still minimal and find no message.
#include "drivers/gsm_reading.h"

#include "drivers/phone_qv70_b.h"

// ---- Storage selection ----

std::string CPhoneCardBase::CmdUseMeStorage() const {
    return "AT+CPMS=\"ME\"\r\n";
}
COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnUseMeStorageResponse(std::string text) {
    return CheckFinalResult(std::move(text));
}
std::string CPhoneCardBase::CmdUseSimStorage() const {
    return "AT+CPMS=\"SM\"\r\n";
}
COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnUseSimStorageResponse(std::string text) {
    return CheckFinalResult(std::move(text));
}

// ---- The listing ----

std::string CPhoneCardBase::CmdListMessages() const {
    return "AT+CMGL=4\r\n";
}

COM_CMD_OPERATE_RESULT_t CPhoneCardBase::OnListMessagesResponse(std::string text) {
    if (text.find("ERROR") != std::string::npos) return COM_CMD_OPERATE_FAILED;
    m_messages.clear();
    if (text.find("OK") != std::string::npos) return COM_CMD_OPERATE_SUCCESS;
    return COM_CMD_OPERATE_CONTINUE;
}

bool CPhoneCardBase::HasPendingReads() const {
    return false;
}
std::string CPhoneCardBase::NextReadCommand() {
    return "AT\r\n";
}
bool CPhoneCardBase::OnReadMessageResponse(std::string text) {
    return HasText(text);
}

ListHeader ParseListHeader(const std::string& /*line*/) {
    return ListHeader();
}

std::vector<DecodedMessageRecord> ParseMessageList(const std::string& /*text*/) {
    return {};
}

std::vector<ReceivedSms> GroupMessageParts(std::vector<DecodedMessageRecord> /*records*/) {
    return {};
}

// ---- QV70_B: one read per index ----

COM_CMD_OPERATE_RESULT_t CPhone_QV70_B::OnListMessagesResponse(std::string text) {
    if (text.find("OK") == std::string::npos) return CheckFinalResult(std::move(text));
    m_collectedParts.clear();
    m_messages.clear();
    return COM_CMD_OPERATE_SUCCESS;
}

bool CPhone_QV70_B::HasPendingReads() const {
    return !m_pendingIndexes.empty();
}

std::string CPhone_QV70_B::NextReadCommand() {
    if (m_pendingIndexes.empty()) return std::string();
    std::string command = "AT+CMGR=" + m_pendingIndexes.front() + "\r\n";
    m_pendingIndexes.erase(m_pendingIndexes.begin());
    return command;
}

bool CPhone_QV70_B::OnReadMessageResponse(std::string /*text*/) {
    return false;
}
