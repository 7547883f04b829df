// QC61_UP devices (Huawei MC323, CDMA). No PDU mode: messages go out as raw big-endian UCS-2
// through the module's own commands ("AT^HSMSSS", "AT^HCMGS", "AT^HCMGL", "AT^HCMGR"), long
// texts as parts marked "(k/n)", and a send is judged by the "HCMGSS"/"HCMGSF" reports.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "drivers/phone_card_base.h"

// One message as "^HCMGR:" shows it: the header's fields and the body behind it.
struct CdmaStoredMessage {
    std::string number;
    std::string time;    // "<year>-<month>-<day> <hour>:<minute>:<second>" as the module wrote them
    std::string format;  // "6" UCS-2, "1" ASCII; the body of any other is not read
    std::string body;    // the body's bytes as they came, its closing included when it had one
    // The header's fields that name the message (number, time, language, format, length),
    // without those that change when it is read (its status): the same stored message always
    // gives the same identity.
    std::string identity;
};

// The first "^HCMGR:" header of a read's reply with the body right behind it (closed by 0x00
// 0x1A, or ended by the OK behind it). False when there is none, or its header has fewer than
// nine fields.
bool ReadCdmaMessage(const std::string& replyText, CdmaStoredMessage& message);

// A body's text as UTF-16 code units: format 6 its big-endian units, format 1 its bytes; a
// closing still there is dropped. Empty for any other format.
std::u16string CdmaBodyUnits(const CdmaStoredMessage& message);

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
