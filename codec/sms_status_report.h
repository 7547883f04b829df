// What a status report says of a message sent earlier (SMS-STATUS-REPORT, 3GPP TS 23.040
// 9.2.2.3), and the outcome its TP-ST value stands for.
#pragma once

#include <cstdint>
#include <string>

// TP-ST (3GPP TS 23.040 9.2.3.15) in the three outcomes a sender acts on. Bits 6 and 5 of the
// value name its group, and each group's reserved and service-centre-specific values take the
// group's meaning:
//   0x00-0x1F  transaction completed (received by the recipient, forwarded without
//              confirmation, replaced by the service centre)              DELIVERED
//   0x20-0x3F  temporary error, the service centre is still trying       PENDING
//   0x40-0x5F  permanent error, no more attempts                         FAILED
//   0x60-0x7F  temporary error, but the service centre has given up      FAILED
//   0x80-0xFF  reserved: the service centre reported an outcome that no group names; it will
//              send no better one, so the message counts as not delivered    FAILED
enum DELIVERY_OUTCOME_t : int32_t {
    DELIVERY_DELIVERED = 0,
    DELIVERY_PENDING = 1,
    DELIVERY_FAILED = 2,
};

DELIVERY_OUTCOME_t ClassifyDeliveryStatus(uint8_t status);

// "delivered", "pending" or "failed".
const char* DeliveryOutcomeName(DELIVERY_OUTCOME_t outcome);

struct SmsStatusReport {
    std::string serviceCentre;     // digits of the service centre field; empty when absent
    uint8_t firstOctet = 0;        // TP-MTI 0x02, TP-MMS, TP-LP, TP-SRQ, TP-UDHI
    uint8_t messageReference = 0;  // TP-MR: the reference +CMGS answered for the message
    std::string recipient;         // TP-RA: "+" and digits when international, at most 32 digits
    uint8_t recipientType = 0;     // TP-RA type of address (0x91 international, 0x81 unknown)
    std::string scTimestamp;       // TP-SCTS: 14 digits in reading order, zone last
    std::string dischargeTime;     // TP-DT: when the outcome came about, 14 digits
    uint8_t status = 0;            // TP-ST
    DELIVERY_OUTCOME_t outcome = DELIVERY_FAILED;
};
