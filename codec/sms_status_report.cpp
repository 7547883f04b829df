/*
 * Maps a TP-ST status octet to one of three delivery outcomes and names each outcome for output.
 */
#include "codec/sms_status_report.h"

DELIVERY_OUTCOME_t ClassifyDeliveryStatus(uint8_t status) {
    if ((status & 0x80) != 0) return DELIVERY_FAILED;
    // Bit 7 is clear here, so status >> 5 is 0 to 3: 0x25 gives 1, pending; 0x45 gives 2, failed.
    switch (status >> 5) {
        case 0:
            return DELIVERY_DELIVERED;
        case 1:
            return DELIVERY_PENDING;
        default:
            return DELIVERY_FAILED;
    }
}

const char* DeliveryOutcomeName(DELIVERY_OUTCOME_t outcome) {
    switch (outcome) {
        case DELIVERY_DELIVERED:
            return "delivered";
        case DELIVERY_PENDING:
            return "pending";
        case DELIVERY_FAILED:
            break;
    }
    return "failed";
}
