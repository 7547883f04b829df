// QG52_UP devices (Huawei MG301). Differs from CPhoneCardBase only in identification.
#pragma once

#include "drivers/phone_card_base.h"

class CPhone_QG52_UP_ZK880 : public CPhoneCardBase {
  public:
    std::string SampleIdentifyText() const override;
    bool MatchIdentifyText(std::string text) const override;  // holds "MG301"
    PHONE_TYPE_t GetPhoneType() const override;
};
