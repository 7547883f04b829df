// Short message PDUs as the simulated modems store and receive them: building SMS-DELIVER
// and stored SMS-SUBMIT PDUs (GSM 7-bit, 8-bit or UCS-2 user data, optionally one part of a
// concatenated message) and reading the SMS-SUBMIT PDUs that a client sends. The program's own
// codec only encodes SMS-SUBMIT; the modem side needs the other direction, so it lives here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modemsim {

enum SMS_CODING_t { SMS_CODING_7BIT, SMS_CODING_8BIT, SMS_CODING_UCS2 };

struct ConcatInfo {
    bool present = false;
    int ref = 0;
    int count = 0;
    int seq = 0;
};

struct SmsTime {
    int year = 2024;  // four digits; the PDU keeps two
    int month = 5;
    int day = 31;
    int hour = 17;
    int minute = 30;
    int second = 5;
    int zone = 32;  // quarter hours east of UTC, may be negative
};

// One message to store in a modem.
struct StoredSmsFields {
    bool deliver = true;  // SMS-DELIVER (received); false: SMS-SUBMIT (kept for sending)
    std::string smsc;     // digits, a leading "+" gives type 0x91
    std::string number;   // originator (DELIVER) or destination (SUBMIT)
    SmsTime time;         // DELIVER only
    SMS_CODING_t coding = SMS_CODING_UCS2;
    std::string text;  // UTF-8
    ConcatInfo concat;
};

// Builds the PDU hex text (SMSC field first). False with a reason when the text cannot be
// carried (not representable in the coding, more than 140 octets of user data).
bool BuildStoredPdu(const StoredSmsFields& fields, std::string& pduHex, std::string& error);

// The status report a service centre sends of a submitted message (SMS-STATUS-REPORT, first
// octet 06), service centre field first: the message reference the modem gave it, the
// recipient (a leading "+" gives type 0x91, else 0x81), when the service centre took it, when
// the outcome came about, and the TP-ST value.
std::string BuildStatusReportPdu(const std::string& smsc, int reference,
                                 const std::string& recipient, const SmsTime& taken,
                                 const SmsTime& discharged, int status);

// The time `epochSeconds` (UTC) as a time stamp in the zone `zone` quarter hours east of UTC.
SmsTime SmsTimeAt(int64_t epochSeconds, int zone);

// Cuts a text into the parts of a concatenated message (67 UCS-2 units, 153 septets or 134
// octets each; a surrogate pair or an escape pair is never cut). False when the text cannot
// be coded.
bool SplitMessageText(SMS_CODING_t coding, const std::string& text, std::vector<std::string>& parts,
                      std::string& error);

// Octets of a PDU behind its SMSC field (the length that +CMGL and AT+CMGS carry); -1 when the
// hex text is malformed.
int TpduLength(const std::string& pduHex);

// What a client's SMS-SUBMIT holds.
struct SubmitPduInfo {
    std::string smsc;
    std::string destination;  // digits, "+" in front for type 0x91
    int firstOctet = 0;
    int pid = 0;
    int dcs = 0;
    int udl = 0;
    int tpduLength = 0;
    SMS_CODING_t coding = SMS_CODING_UCS2;
    std::string text;  // UTF-8
    ConcatInfo concat;
};

// Reads a client's PDU hex text; false with a reason when it is not a well-formed SMS-SUBMIT.
bool ParseSubmitPdu(const std::string& pduHex, SubmitPduInfo& info, std::string& error);

// GSM 7-bit default alphabet: UTF-8 text to septets (escape pairs included); false when a
// character has no septet.
bool TextToSeptets(const std::string& text, std::vector<unsigned char>& septets);

// Septets to UTF-8 (default alphabet and its extension table).
std::string SeptetsToText(const std::vector<unsigned char>& septets);

}  // namespace modemsim
