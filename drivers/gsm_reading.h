// Reading the messages stored on a GSM device: the "+CMGL: " listing, its header lines, and
// the joining of concatenated parts into whole messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/sms_pdu_record.h"
#include "drivers/phone_card_base.h"

// One listed message before joining.
struct DecodedMessageRecord {
    int32_t reserved = 0;
    int32_t index = 0;   // the storage index of its "+CMGL: " header
    int32_t status = 0;  // 0 unread, 1 read, 2 stored unsent, 3 stored sent
    SmsPduRecord message;
};

// Index and status of a "+CMGL: <index>,<status>,..." header; -1 where not found.
struct ListHeader {
    int32_t index = -1;
    int32_t status = -1;
};

ListHeader ParseListHeader(const std::string& line);

// Every header in the text with the PDU line that follows it, decoded.
std::vector<DecodedMessageRecord> ParseMessageList(const std::string& text);

// The listed messages in storage order, each concatenated message's parts joined into one.
std::vector<ReceivedSms> GroupMessageParts(std::vector<DecodedMessageRecord> records);
