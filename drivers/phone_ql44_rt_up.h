// QL44_RT_UP devices (Quectel M35). Differs from CPhoneCardBase only in identification.
#pragma once

#include "drivers/phone_card_base.h"

class CPhone_QL44_RT_UP : public CPhoneCardBase {
  public:
    std::string SampleIdentifyText() const override;
    bool MatchIdentifyText(std::string text) const override;  // holds "M35"
    PHONE_TYPE_t GetPhoneType() const override;
};
