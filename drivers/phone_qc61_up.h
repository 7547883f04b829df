// QC61_UP devices (Huawei MC323, CDMA). No PDU mode: messages go out as raw big-endian UCS-2
// through the module's own commands ("AT^HSMSSS", "AT^HCMGS", "AT^HCMGL", "AT^HCMGR"), long
// texts as parts marked "(k/n)", and a send is judged by the "HCMGSS"/"HCMGSF" reports.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "drivers/phone_card_base.h"

class CPhone_QC61_UP : public CPhoneCardBase {
  public:
    ~CPhone_QC61_UP() override;
    std::string SampleIdentifyText() const override;
    bool MatchIdentifyText(std::string text) const override;
    std::string CmdDial(std::string number) const override;
    bool OnDialResponse(const AtReply& reply) override;
    std::string CmdHangUp() const override;
    bool OnHangUpResponse(const AtReply& reply) override;
    std::string CmdMessageMode() const override;
    COM_CMD_OPERATE_RESULT_t OnSendResultResponse(const AtReply& reply) override;
    std::string CmdTextSend(std::string number) const override;
    bool OnTextSendResponse(const AtReply& reply) override;
    std::string CmdReadFirst() const override;
    bool OnReadFirstResponse(const AtReply& reply) override;
    COM_CMD_OPERATE_RESULT_t OnReadIccidResponse(const AtReply& reply) override;
    std::string CmdReadServiceCentre() const override;
    std::string CmdListMessages() const override;
    COM_CMD_OPERATE_RESULT_t OnListMessagesResponse(const AtReply& reply) override;
    bool HasPendingReads() const override;
    std::string NextReadCommand() override;
    bool OnReadMessageResponse(const AtReply& reply) override;
    PHONE_TYPE_t GetPhoneType() const override;
    REPLY_AWAIT_t SendResultAwait() const override;
    std::vector<std::string> InitCommands() const override;
    std::vector<SendStep> BuildMultipartSteps(std::string number, std::string text) override;
    std::vector<SendStep> BuildSingleSteps(std::string number, std::string text) override;
    std::vector<SendStep> BuildTextSendSteps(const std::string& number, const std::u16string& text,
                                             const TextSendOptions& options) override;

    std::string m_cdmaSendCommand;  // of the last single message built
    std::string m_cdmaSendPayload;
    std::vector<std::pair<int32_t, int32_t>> m_pendingReads;  // (index, status) still to read
};
