// The status document: the device check as data for a script. "code" 0, "message"
// "param is ok", the check's duration in "cost_ms", the time of the table's title in "time",
// and one object per port in "ports", in the table's order: "com", "available" (with the
// system's "reason" when the port could not be opened), "baud", "at", "module", "iccid",
// "rssi" and "ber" (numbers, 99 where unknown), "serial" and "operator". Laid out by the
// styled writer like the batch documents; every text goes to UTF-8 first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/check_record.h"

// The styled text of the document (it ends in a line end). The records are taken as they
// stand: the caller tidies them as the status table does.
std::string StatusDocumentText(const std::vector<DeviceCheckRecord>& records, uint64_t costMs,
                               const std::string& time);

// The system's text for the error that kept a port closed, without the line end some systems
// put after it; "Code:N" when the system has no text for the code.
std::string OpenErrorText(int32_t errorCode);

// Writes StatusDocumentText and one more line end to std::cout and flushes it.
void PrintStatusDocument(const std::vector<DeviceCheckRecord>& records, uint64_t costMs,
                         const std::string& time);
