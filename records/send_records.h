// A device chosen for sending or reading, and the outcome of one message. Standard headers
// only: the result document includes it without the rest of the console.
#pragma once

#include <cstdint>
#include <string>

enum SEND_RESULT_t : int32_t {
    SEND_SUCCEED = 0,
    SEND_FAILED = 1,
    SEND_DEVICE_NOT_AT = 2,
    SEND_NOT_VARNEL_DEVICE = 3,
    SEND_NO_SIM_CARD = 4,
    SEND_NO_SIGNAL = 5,
    SEND_NO_SUCH_PORT = 6,
    SEND_NOT_VARNEL_SMS_DEVICE = 7,
    SEND_PORT_BUSY = 8,  // another VLCheck or another program held the port
    SEND_NOT_SENT = 9,   // the run was interrupted before this message's turn
};

struct SendTarget {
    std::string portPath;  // "\\.\COM3"
    int32_t baudRate = 9600;
    bool atOk = false;
    std::string iccid;
    std::string signalText;
    std::string serialNumber;
    int32_t phoneType = 1;  // PHONE_TYPE_t
    bool portExists = true;
    bool portBusy = false;  // the check could not open the port: someone held it
    // Chosen without a port list although the check knew no signal (rssi 99): such a device
    // sends nothing.
    bool unknownSignal = false;
};

struct SendResultRecord {
    std::string com;     // the target's portPath
    std::string number;  // the destination, unchanged
    std::string time;    // NowTimestampText when the message was prepared
    int32_t code = SEND_SUCCEED;
    std::string message;  // failure text
    // A payload went out and its answer never came: the message may have been sent.
    bool mayHaveBeenSent = false;
};
