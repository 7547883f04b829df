/*
 * Adapts the base card to its module: identification by "ME909s-821", any reply text accepted for
 * dial and hang-up, the ICCID read with "AT^ICCID?" from its "^ICCID:" line, and one init command
 * after the base ones.
 */
#include "drivers/phone_qv70_a.h"

#include "at/reply_values.h"
#include "drivers/reply_text.h"

namespace {

constexpr char ICCID_TAG[] = "^ICCID:";

}  // namespace

std::string CPhone_QV70_A::SampleIdentifyText() const {
    return "\r\nManufacturer: Huawei Technologies Co., Ltd.\r\nModel: ME909s-821\r\n"
           "Revision: 11.617.05.00.00\r\nIMEI: 860000000000002\r\n+GCAP: +CGSM,+DS,+ES\r\n"
           "\r\nOK\r\n";
}

bool CPhone_QV70_A::MatchIdentifyText(std::string text) const {
    return text.find("ME909s-821") != std::string::npos;
}

bool CPhone_QV70_A::OnDialResponse(const AtReply& reply) {
    return HasText(reply);
}
std::string CPhone_QV70_A::CmdHangUp() const {
    return "at+chup;\r\n";
}
bool CPhone_QV70_A::OnHangUpResponse(const AtReply& reply) {
    return HasText(reply);
}
std::string CPhone_QV70_A::CmdReadIccid() const {
    return "AT^ICCID?\r\n";
}

// "^ICCID: 8986..." then OK: the number of the "^ICCID:" line.
COM_CMD_OPERATE_RESULT_t CPhone_QV70_A::OnReadIccidResponse(const AtReply& reply) {
    // With no end seen yet, the handler asks for more reply text instead of failing.
    if (reply.verdict.end == REPLY_END_NONE) return COM_CMD_OPERATE_CONTINUE;
    std::string line;
    // An error end, or an OK without the tagged line, fails the read.
    if (reply.verdict.end != REPLY_END_OK || !FindPrefixedLine(reply.text, ICCID_TAG, line)) {
        return COM_CMD_OPERATE_FAILED;
    }
    // sizeof ICCID_TAG - 1 is the tag's seven characters without the terminator; TrimEach then
    // trims space, quote, space, quote in turn.
    m_iccid = reply::TrimEach(line.substr(sizeof ICCID_TAG - 1), {' ', '"', ' ', '"'});
    return COM_CMD_OPERATE_SUCCESS;
}

PHONE_TYPE_t CPhone_QV70_A::GetPhoneType() const {
    return PHONE_TYPE_QV70_A;
}

std::vector<std::string> CPhone_QV70_A::InitCommands() const {
    std::vector<std::string> commands = CPhoneCardBase::InitCommands();
    // It is appended, so it is sent after every base command.
    commands.push_back("AT^CURC=0\r\n");
    return commands;
}
