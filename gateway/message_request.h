// What a client may ask of the message API, checked whole before anything is queued: the body
// of POST /v1/messages, the query of GET /v1/messages, and a message id in a path. Each
// refusal is one line that names the field and the rule it broke, without the field's value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "store/inbox_types.h"
#include "store/store_types.h"

constexpr std::size_t MAX_DESTINATIONS_PER_REQUEST = 1000;
constexpr std::size_t MAX_TEXT_PARTS = 255;
constexpr int32_t DEFAULT_LIST_LIMIT = 100;
constexpr int32_t MAX_LIST_LIMIT = 1000;
// The longest a request for the inbox waits for a message.
constexpr int32_t MAX_INBOX_WAIT_SECONDS = 60;
// Nesting deeper than this is refused before jsoncpp's reader recurses into it.
constexpr int JSON_NESTING_LIMIT = 32;

// {"to": "NUMBER" | ["NUMBER", ...], "text": "...", "port": "COM3", "host": "gw1",
// "report": true}: one
// message per destination, in the order given, each with the text exactly as the JSON string
// gives it.
//   to    a destination of the batch command's rules (IsValidDestination), or a non-empty list
//         of at most MAX_DESTINATIONS_PER_REQUEST of them
//   text  a non-empty string of valid UTF-8 that goes out in at most MAX_TEXT_PARTS message
//         parts (GSM 7-bit when every character has a septet, else UCS-2)
//   port    optional: a port name as the status table shows it, "COM" and its number (1-999)
//   host    optional: the gateway whose modems must send it (ParseHostName), kept in lower case
//   report  optional: true asks for a delivery report of each message
// Any other member is refused. False with the reason in `error`; `messages` is then empty.
bool ParseMessageRequest(const std::string& body, std::vector<NewMessage>& messages,
                         std::string& error);

// The host rules of accepted messages, for the gateway of `ownHost`: a message that names a
// port but no host is for that port of this gateway's host; where no other host shares the
// database (`otherHosts` false) a message may name no other host. False with the reason in
// `error` for a message that breaks them.
bool PlaceMessages(std::vector<NewMessage>& messages, const std::string& ownHost, bool otherHosts,
                   std::string& error);

// A gateway's name: 1 to 253 characters in labels joined by dots, each label 1 to 63 letters,
// digits, "-" and "_", neither starting nor ending with "-". `name` receives it in lower case
// (names are compared without case). False for anything else.
bool ParseHostName(const std::string& text, std::string& name);

// state (one of the message states), after (a message id, default 0) and limit (1 to
// MAX_LIST_LIMIT, default DEFAULT_LIST_LIMIT), each at most once; nothing else.
bool ParseListQuery(const std::multimap<std::string, std::string>& query, MessageFilter& filter,
                    std::string& error);

// after (an inbox id, default 0), limit (as for the messages) and wait (seconds from 0 to
// MAX_INBOX_WAIT_SECONDS, default 0), each at most once; nothing else.
bool ParseInboxQuery(const std::multimap<std::string, std::string>& query, InboxFilter& filter,
                     int32_t& waitSeconds, std::string& error);

// A message id as a path segment: decimal digits, 1 to 999999999999999999. False for
// anything else.
bool ParseMessageId(const std::string& text, int64_t& id);

// "COM" and a number from 1 to 999 without leading zeros.
bool IsPortName(const std::string& text);
