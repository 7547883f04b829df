// CPhone_QV70_B: identification and the sending differences. The per-index reading is in
// gsm_reading.cpp.
#include "drivers/phone_qv70_b.h"

CPhone_QV70_B::~CPhone_QV70_B() = default;

std::string CPhone_QV70_B::SampleIdentifyText() const {
    return "\r\nManufacturer: Yuga Co.,Ltd.\r\nModel: CLM920_NC5\r\n"
           "Revision: CLM920_NC5-V1 [Jul 31 2017 14:44:25]\r\nIMEI: 860000000000003\r\n"
           "+GCAP: +CGSM\r\nEFS_SVN: cn_efs_20170731_2k\r\n\r\nOK\r\n";
}

bool CPhone_QV70_B::MatchIdentifyText(std::string text) const {
    return ReplyHolds(text, "CLM920_NC5") && CPhoneCardBase::MatchIdentifyText(text);
}

bool CPhone_QV70_B::OnDialResponse(const AtReply& reply) {
    return HasText(reply);
}
std::string CPhone_QV70_B::CmdHangUp() const {
    return "at+chup;\r\n";
}
bool CPhone_QV70_B::OnHangUpResponse(const AtReply& reply) {
    return HasText(reply);
}

// The module may answer the mode switch with a "+CMGW: <index>" line instead of OK.
COM_CMD_OPERATE_RESULT_t CPhone_QV70_B::OnMessageModeResponse(const AtReply& reply) {
    if (reply.verdict.end == REPLY_END_STORED_INDEX) return COM_CMD_OPERATE_SUCCESS;
    return CheckFinalResult(reply);
}

REPLY_AWAIT_t CPhone_QV70_B::MessageModeAwait() const {
    return AWAIT_STORED_INDEX;
}

// The address is taken when the reply has it; the send goes on either way.
COM_CMD_OPERATE_RESULT_t CPhone_QV70_B::OnReadServiceCentreResponse(const AtReply& reply) {
    CPhoneCardBase::OnReadServiceCentreResponse(reply);
    return COM_CMD_OPERATE_SUCCESS;
}

std::string CPhone_QV70_B::CmdReadyCheck() const {
    return "AT+ATVER=1\r";
}
std::string CPhone_QV70_B::CmdListMessages() const {
    return "AT+CMGD=?\r\n";
}
PHONE_TYPE_t CPhone_QV70_B::GetPhoneType() const {
    return PHONE_TYPE_QV70_B;
}
