// The result document of a batch send: "code" 0, "message" "param is ok" and one "result"
// object per message, in the order the send flow produced them. Laid out by jsoncpp's styled
// writer like the error documents. Every string is converted from the console code page to
// UTF-8 before it enters the document, so a modem's error text of any bytes still gives valid
// JSON (the writer escapes what is not ASCII).
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

#include "records/send_records.h"

// The English "message" of one result: the record's own failure text for SEND_FAILED.
std::string ResultMessageText(const SendResultRecord& record);

// One "result" object: "com", "number", "time", "code" and "message".
Json::Value ResultObject(const SendResultRecord& record);

// The styled text of the document (it ends in a line end).
std::string ResultDocumentText(const std::vector<SendResultRecord>& results);

// Writes ResultDocumentText(results) and one more line end to std::cout and flushes it.
void BuildResultJson(const std::vector<SendResultRecord>& results);
