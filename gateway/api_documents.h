// The API's answers: JSON bodies written with jsoncpp (compact, UTF-8, members in name order)
// and the Prometheus text of /metrics.
#pragma once

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "store/inbox_types.h"
#include "store/store_types.h"

std::string JsonBodyText(const Json::Value& body);

// {"error": text}
Json::Value ErrorJson(const std::string& text);

// {"messages": [{"id", "to", "state": "queued"}, ...]} in the order given.
Json::Value AcceptedJson(const std::vector<NewMessage>& messages, const std::vector<int64_t>& ids);

// id, to, text, state, port, host and iccid (of the modem that sent or last tried it; before any
// has, the port and host the message names, else null), attempts, error (null when none), created
// and sent (UTC+8 "YYYY-MM-DD hh:mm:ss" as the batch document writes times; sent null until sent),
// and when a delivery report was asked for, report: {"status": "pending" | "delivered" |
// "failed"} with the latest report's "code" (TP-ST) and "time" (its discharge time) once one came.
Json::Value MessageJson(const MessageRecord& message);

// A received message: id, host, com, iccid, from, text, time (the service centre's), received (when
// it was stored, UTC+8), parts, complete.
Json::Value InboxJson(const InboxRecord& row);

// host, com, state, module, imei, iccid, rssi, operator, sent_today, failed_in_a_row.
Json::Value ModemJson(const ModemRecord& modem);

// Messages by state, the queue's depth, modems by state, per modem its sent and failed totals,
// and the requests waiting for the inbox now, in Prometheus' text format.
std::string MetricsText(const MessageCounts& counts, const std::vector<ModemRecord>& modems,
                        std::size_t inboxWaiting = 0);

// By host, and on each host in port number order, as the status table lists ports.
void SortModemsByPort(std::vector<ModemRecord>& modems);
