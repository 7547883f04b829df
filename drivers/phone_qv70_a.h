// QV70_A devices (Huawei ME909s-821). Differs from CPhoneCardBase in:
//   identification   "ME909s-821", type 4
//   dial, hang up    any reply counts; hang up is "at+chup;"
//   ICCID            "AT^ICCID?" and its "^ICCID: " line
//   initialisation   the base commands, then "AT^CURC=0" (no unsolicited reports)
#pragma once

#include "drivers/phone_card_base.h"

class CPhone_QV70_A : public CPhoneCardBase {
  public:
    std::string SampleIdentifyText() const override;
    bool MatchIdentifyText(std::string text) const override;
    bool OnDialResponse(const AtReply& reply) override;
    std::string CmdHangUp() const override;
    bool OnHangUpResponse(const AtReply& reply) override;
    std::string CmdReadIccid() const override;
    COM_CMD_OPERATE_RESULT_t OnReadIccidResponse(const AtReply& reply) override;
    PHONE_TYPE_t GetPhoneType() const override;
    std::vector<std::string> InitCommands() const override;
};
