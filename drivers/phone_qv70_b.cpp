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
    return text.find("CLM920_NC5") != std::string::npos && text.find("OK") != std::string::npos;
}

bool CPhone_QV70_B::OnDialResponse(std::string text) {
    return HasText(text);
}
std::string CPhone_QV70_B::CmdHangUp() const {
    return "at+chup;\r\n";
}
bool CPhone_QV70_B::OnHangUpResponse(std::string text) {
    return HasText(text);
}

// The module may answer the mode switch with a "+CMGW: <index>" line instead of OK.
COM_CMD_OPERATE_RESULT_t CPhone_QV70_B::OnMessageModeResponse(std::string text) {
    const size_t w = text.find("+CMGW: ");
    if (w != std::string::npos && text.find('\r', w) != std::string::npos) {
        return COM_CMD_OPERATE_SUCCESS;
    }
    return CheckFinalResult(std::move(text));
}

// The address is taken when the first poll has it; the send goes on either way.
COM_CMD_OPERATE_RESULT_t CPhone_QV70_B::OnReadServiceCentreResponse(std::string text) {
    CPhoneCardBase::OnReadServiceCentreResponse(std::move(text));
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
