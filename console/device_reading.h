// What reading one chosen device gave: the messages of its own storage and of its SIM card,
// each with whether its read succeeded, and the reason to show when neither did.
#pragma once

#include <string>
#include <vector>

#include "drivers/phone_card_base.h"

struct DeviceReading {
    std::string portPath;  // the target's portPath
    bool deviceRead = false;
    bool simRead = false;
    std::vector<ReceivedSms> deviceMessages;
    std::vector<ReceivedSms> simMessages;
    std::string failureReason;  // set when neither read succeeded: the device's own text, as is
};
