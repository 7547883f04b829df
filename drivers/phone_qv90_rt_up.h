// QV90C_RT_UP devices (Wavecom modems). Differs from CPhoneCardBase only in identification.
#pragma once

#include "drivers/phone_card_base.h"

class CPhone_QV90_RT_UP : public CPhoneCardBase {
  public:
    std::string SampleIdentifyText() const override;
    bool MatchIdentifyText(std::string text) const override;  // holds "WAVECOM"
    PHONE_TYPE_t GetPhoneType() const override;
};
