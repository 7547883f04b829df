// QV70_B devices (Yuga CLM920_NC5). Differs from CPhoneCardBase in:
//   identification   "CLM920_NC5" together with "OK", type 2
//   dial, hang up    any reply counts; hang up is "at+chup;"
//   message mode     a "+CMGW: <index>" line also ends the exchange
//   service centre   the send always goes on, with whatever address the reply delivered
//   reading          "AT+ATVER=1" as ready check; the listing asks for the indexes in use
//                    ("AT+CMGD=?") and each index is read on its own with "AT+CMGR="
#pragma once

#include <string>
#include <vector>

#include "drivers/gsm_reading.h"
#include "drivers/phone_card_base.h"

class CPhone_QV70_B : public CPhoneCardBase {
  public:
    ~CPhone_QV70_B() override;
    std::string SampleIdentifyText() const override;
    bool MatchIdentifyText(std::string text) const override;
    bool OnDialResponse(const AtReply& reply) override;
    std::string CmdHangUp() const override;
    bool OnHangUpResponse(const AtReply& reply) override;
    COM_CMD_OPERATE_RESULT_t OnMessageModeResponse(const AtReply& reply) override;
    COM_CMD_OPERATE_RESULT_t OnReadServiceCentreResponse(const AtReply& reply) override;
    std::string CmdReadyCheck() const override;
    std::string CmdListMessages() const override;
    COM_CMD_OPERATE_RESULT_t OnListMessagesResponse(const AtReply& reply) override;
    bool HasPendingReads() const override;
    std::string NextReadCommand() override;
    bool OnReadMessageResponse(const AtReply& reply) override;
    PHONE_TYPE_t GetPhoneType() const override;
    REPLY_AWAIT_t MessageModeAwait() const override;

    std::vector<std::string> m_pendingIndexes;           // indexes still to be read one by one
    std::vector<DecodedMessageRecord> m_collectedParts;  // read so far in this sequence
};
