// Driver selection: one driver class per device type, and the device type of a module from
// its reply to the identification command ("ATI").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drivers/phone_card_base.h"

// A new driver for codes 2 to 7; empty for every other code, or when there is no memory for it.
std::unique_ptr<CPhoneCardBase> CreatePhoneDriver(int32_t code);

// One driver of each class, in the order identification tries them: QL44_RT_UP, QV70_B,
// QV70_A, QG52_UP_ZK880, QV90_RT_UP, QC61_UP. A caller that identifies many devices makes
// them once and passes them to IdentifyPhoneType.
std::vector<std::unique_ptr<CPhoneCardBase>> CreateIdentifyPrototypes();

// The type of the first prototype whose MatchIdentifyText accepts the text; otherwise
// defaultType.
PHONE_TYPE_t IdentifyPhoneType(const std::vector<std::unique_ptr<CPhoneCardBase>>& prototypes,
                               const std::string& identifyText, PHONE_TYPE_t defaultType);

// The same with prototypes made for this one call.
PHONE_TYPE_t IdentifyPhoneType(const std::string& identifyText, PHONE_TYPE_t defaultType);
