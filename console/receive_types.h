// What reading one device's stored messages gave, kept apart from how it is shown: the menu
// lists it on the console, the read command writes it as a document.
#pragma once

#include <string>
#include <vector>

#include "console/send_types.h"
#include "drivers/phone_card_base.h"

// One storage, selected and then read. A read counts only when its listing ended well, so a
// storage never shows the list of the storage read before it.
struct StorageRead {
    bool succeeded = false;
    std::vector<ReceivedSms> messages;
};

struct TargetMessages {
    std::string portPath;  // the target's "\\.\COM3"
    StorageRead device;    // the device's own storage, "ME"
    StorageRead sim;       // the SIM card, "SM"
    // Why neither storage could be read: the target's state (UnusableTargetCode), a port held
    // by someone else (SEND_PORT_BUSY), SEND_DEVICE_NOT_AT, or SEND_FAILED with the device's
    // error answer or the port's system error text in failureText.
    // SEND_SUCCEED when at least one storage was read.
    SEND_RESULT_t failure = SEND_SUCCEED;
    std::string failureText;
};
