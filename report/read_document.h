// The read document: the messages stored on the listed devices, as data for a script.
// "code" 0, "message" "param is ok", and one object per port in "ports", in the order of the
// list: "com", "code" and "message" (0 and "Succeed" when a storage was read, otherwise the
// reason with the batch document's codes and texts), and "storages": the SIM card ("SM") then
// the device ("ME"), each that was read with its "messages": "number" (an international sender
// with its "+"), "time" ("YYYY-MM-DD hh:mm:ss" for both families), "text" and "parts" (how
// many stored parts were joined). Laid out by the styled writer like the batch
// documents; every text goes to UTF-8 first.
#pragma once

#include <string>
#include <vector>

#include "records/received_messages.h"

// The styled text of the document (it ends in a line end).
std::string ReadDocumentText(const std::vector<TargetMessages>& reads);

// Writes ReadDocumentText(reads) and one more line end to std::cout and flushes it.
void PrintReadDocument(const std::vector<TargetMessages>& reads);
