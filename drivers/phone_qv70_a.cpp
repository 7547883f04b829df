#include "drivers/phone_qv70_a.h"

#include "codec/text_convert.h"
#include "drivers/reply_text.h"

std::string CPhone_QV70_A::SampleIdentifyText() const {
    return "\r\nManufacturer: Huawei Technologies Co., Ltd.\r\nModel: ME909s-821\r\n"
           "Revision: 11.617.05.00.00\r\nIMEI: 860000000000002\r\n+GCAP: +CGSM,+DS,+ES\r\n"
           "\r\nOK\r\n";
}

bool CPhone_QV70_A::MatchIdentifyText(std::string text) const {
    return text.find("ME909s-821") != std::string::npos;
}

bool CPhone_QV70_A::OnDialResponse(std::string text) {
    return HasText(text);
}
std::string CPhone_QV70_A::CmdHangUp() const {
    return "at+chup;\r\n";
}
bool CPhone_QV70_A::OnHangUpResponse(std::string text) {
    return HasText(text);
}
std::string CPhone_QV70_A::CmdReadIccid() const {
    return "AT^ICCID?\r\n";
}

COM_CMD_OPERATE_RESULT_t CPhone_QV70_A::OnReadIccidResponse(std::string text) {
    if (text.empty()) return COM_CMD_OPERATE_CONTINUE;
    for (const std::string& line : SplitLines(text)) {
        if (line.find("^ICCID: ") != std::string::npos) {
            m_iccid = reply::TrimEach(line.substr(8), {' ', '\r', '\n', ' ', '\r', '\n'});
            return COM_CMD_OPERATE_SUCCESS;
        }
    }
    return COM_CMD_OPERATE_FAILED;
}

PHONE_TYPE_t CPhone_QV70_A::GetPhoneType() const {
    return PHONE_TYPE_QV70_A;
}

std::vector<std::string> CPhone_QV70_A::InitCommands() const {
    std::vector<std::string> commands = CPhoneCardBase::InitCommands();
    commands.push_back("AT^CURC=0\r\n");
    return commands;
}
