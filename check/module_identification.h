// Module identification: which radio module family sits behind a port that answered AT.
//
// The dialogue: "ATI\r" (kept as identifyText), "AT+CGMI\r" for the maker, "AT+CGMM\r" for
// the model when the maker is a Huawei or Yuga spelling, "ATI3\r" for the firmware, and a
// last "ATI\r" that can only tell a Siemens module. The first match ends it. A Siemens module
// and one that nothing matched are named by their own answer to "AT+CGMM\r".
#pragma once

#include <cstddef>
#include <string>

#include "records/check_record.h"
#include "check/probe_exchange.h"

// The firmware rule of "ATI3\r": WISMOQ, then Q2406B, then a version line: the first bare
// line (at/reply_values.h) with a dot, whose label is the up to five characters after its
// first dot. False when none applies.
bool ClassifyFirmwareReply(const std::string& reply, MODULE_KIND_t& kind, std::string& label);

// The model name in a reply to "AT+CGMM\r": what follows "+CGMM:" on the line that starts
// with it, else the first bare line (at/reply_values.h: no echo, result code or unsolicited
// code), trimmed, at most MODEL_LABEL_LENGTH bytes. Empty without either.
constexpr std::size_t MODEL_LABEL_LENGTH = 20;
std::string ModelNameFromReply(const std::string& reply);

// Sets identifyText, moduleKind and moduleLabel from the dialogue on `line`.
void IdentifyModule(DeviceCheckRecord& record, CProbeLine& line);
