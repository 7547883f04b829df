// The messages read from a device, kept apart from how they are shown: the drivers read them,
// the menu lists them on the console, the read command writes them as a document. Standard
// headers only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/send_records.h"

// One message read from a device, as the receive flow shows it.
struct ReceivedSms {
    std::string senderNumber;  // as the message carries it: an international one without "+"
    std::string timeText;      // "YY-MM-DD hh:mm:ss" (GSM), as the module reports it (CDMA)
    std::string messageText;
    int32_t partCount = 1;             // the stored parts joined into this message
    bool internationalSender = false;  // the number's type is international (GSM)
};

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
