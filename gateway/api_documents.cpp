// JSON and Prometheus text for the API.
#include "gateway/api_documents.h"

#include <algorithm>
#include <memory>
#include <sstream>

#include "check/device_check.h"
#include "codec/sms_status_report.h"
#include "codec/text_convert.h"

namespace {

Json::Value TimeOrNull(int64_t epochMs) {
    // Zero or a negative time counts as unset and becomes null; otherwise milliseconds are cut to
    // whole seconds, so 1700000000123 is written as the time of 1700000000.
    if (epochMs <= 0) return Json::Value(Json::nullValue);
    return Json::Value(TimestampTextAt(epochMs / 1000));
}

Json::Value TextOrNull(const std::string& text) {
    // An empty text becomes JSON null rather than "".
    return text.empty() ? Json::Value(Json::nullValue) : Json::Value(text);
}

// A label value: backslash, double quote and line feed escaped, as the text format asks.
std::string LabelValue(const std::string& text) {
    std::string escaped;
    // For example the text a"b becomes a\"b, and a line feed becomes the two characters backslash
    // and n, so a value can never end its label early or break the line.
    for (char c : text) {
        if (c == '\\' || c == '"') {
            escaped += '\\';
            escaped += c;
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

void Family(std::ostringstream& out, const char* name, const char* type, const char* help) {
    // Prometheus' text format wants these two header lines before a family's samples, so each
    // family is opened with this call before its lines are written.
    out << "# HELP " << name << ' ' << help << '\n' << "# TYPE " << name << ' ' << type << '\n';
}

}  // namespace

std::string JsonBodyText(const Json::Value& body) {
    Json::StreamWriterBuilder builder;
    builder.settings_["indentation"] = "";
    builder.settings_["emitUTF8"] = true;
    return Json::writeString(builder, body);
}

Json::Value ErrorJson(const std::string& text) {
    Json::Value body(Json::objectValue);
    body["error"] = text;
    return body;
}

Json::Value AcceptedJson(const std::vector<NewMessage>& messages, const std::vector<int64_t>& ids) {
    Json::Value list(Json::arrayValue);
    // Message i is paired with id i, and the loop stops at the shorter list, so extra entries in
    // either are left out; each pair is reported as queued.
    for (std::size_t i = 0; i < messages.size() && i < ids.size(); ++i) {
        Json::Value item(Json::objectValue);
        item["id"] = Json::Int64(ids[i]);
        item["to"] = messages[i].destination;
        item["state"] = MessageStateName(MESSAGE_QUEUED);
        list.append(item);
    }
    Json::Value body(Json::objectValue);
    body["messages"] = list;
    return body;
}

Json::Value MessageJson(const MessageRecord& message) {
    // A modemId of 0 means no modem has sent or tried the message yet; then port and host come
    // from the message itself and iccid is null.
    const bool tried = message.modemId != 0;
    Json::Value item(Json::objectValue);
    item["id"] = Json::Int64(message.id);
    item["to"] = message.destination;
    item["text"] = message.text;
    item["state"] = MessageStateName(message.state);
    item["port"] = TextOrNull(tried ? message.modemPort : message.port);
    item["host"] = TextOrNull(tried ? message.modemHost : message.host);
    item["iccid"] = tried ? TextOrNull(message.modemIccid) : Json::Value(Json::nullValue);
    item["attempts"] = message.attempts;
    item["error"] = TextOrNull(message.error);
    item["created"] = TimeOrNull(message.createdMs);
    // A sent time is shown only in the sent state, so a stored sentMs is hidden while the message
    // is in any other state.
    item["sent"] =
        message.state == MESSAGE_SENT ? TimeOrNull(message.sentMs) : Json::Value(Json::nullValue);
    if (message.reportRequested) {
        Json::Value report(Json::objectValue);
        report["status"] = DeliveryOutcomeName(message.reportOutcome);
        // A negative code means no report has arrived yet, so only the status is written.
        if (message.reportCode >= 0) {
            report["code"] = message.reportCode;
            report["time"] = TextOrNull(message.reportTime);
        }
        item["report"] = report;
    }
    return item;
}

Json::Value InboxJson(const InboxRecord& row) {
    Json::Value item(Json::objectValue);
    item["id"] = Json::Int64(row.id);
    item["host"] = row.host;
    item["com"] = row.port;
    item["iccid"] = TextOrNull(row.iccid);
    item["from"] = row.sender;
    item["text"] = row.text;
    item["time"] = TextOrNull(row.time);
    item["received"] = TimeOrNull(row.receivedMs);
    item["parts"] = row.parts;
    item["complete"] = row.complete;
    return item;
}

Json::Value ModemJson(const ModemRecord& modem) {
    Json::Value item(Json::objectValue);
    item["host"] = modem.host;
    item["com"] = modem.port;
    item["state"] = ModemStateName(modem.state);
    item["module"] = modem.module;
    item["imei"] = modem.imei;
    item["iccid"] = modem.iccid;
    item["rssi"] = modem.rssi;
    item["operator"] = modem.operatorName;
    item["sent_today"] = Json::Int64(modem.sentToday);
    item["failed_in_a_row"] = modem.failedInARow;
    return item;
}

std::string MetricsText(const MessageCounts& counts, const std::vector<ModemRecord>& modems,
                        std::size_t inboxWaiting) {
    std::ostringstream out;
    Family(out, "vlcheck_messages", "gauge", "Messages in the store by state.");
    // One sample per state index from 0 to MESSAGE_STATE_COUNT - 1, so counts.byState must hold
    // that many entries.
    for (int32_t state = 0; state < MESSAGE_STATE_COUNT; ++state) {
        out << "vlcheck_messages{state=\"" << MessageStateName(static_cast<MESSAGE_STATE_t>(state))
            << "\"} " << counts.byState[state] << '\n';
    }
    Family(out, "vlcheck_queue_depth", "gauge", "Messages waiting for a modem.");
    // The queue depth repeats the queued count as its own gauge.
    out << "vlcheck_queue_depth " << counts.byState[MESSAGE_QUEUED] << '\n';

    // Zeroed so that states with no modem still print 0; each modem.state is used as an index and
    // must be below MODEM_STATE_COUNT.
    int64_t byState[MODEM_STATE_COUNT] = {};
    for (const ModemRecord& modem : modems) byState[modem.state] += 1;
    Family(out, "vlcheck_modems", "gauge", "Modems by state.");
    for (int32_t state = 0; state < MODEM_STATE_COUNT; ++state) {
        out << "vlcheck_modems{state=\"" << ModemStateName(static_cast<MODEM_STATE_t>(state))
            << "\"} " << byState[state] << '\n';
    }
    // Member pointers let one loop write both counter families; modem.*(total.field) reads the
    // chosen total from each modem.
    const struct {
        const char* name;
        const char* help;
        int64_t ModemRecord::*field;
    } totals[] = {
        {"vlcheck_modem_sent_total", "Messages a modem sent.", &ModemRecord::sentTotal},
        {"vlcheck_modem_failed_total", "Messages a modem did not get to the network.",
         &ModemRecord::failedTotal},
    };
    for (const auto& total : totals) {
        Family(out, total.name, "counter", total.help);
        for (const ModemRecord& modem : modems) {
            // Each modem's sample is labelled with host, com, imei and iccid, each escaped by
            // LabelValue.
            out << total.name << "{host=\"" << LabelValue(modem.host) << "\",com=\""
                << LabelValue(modem.port) << "\",imei=\"" << LabelValue(modem.imei) << "\",iccid=\""
                << LabelValue(modem.iccid) << "\"} " << modem.*(total.field) << '\n';
        }
    }
    Family(out, "vlcheck_inbox_waiting", "gauge", "Requests waiting for the inbox (long polls).");
    out << "vlcheck_inbox_waiting " << inboxWaiting << '\n';
    return out.str();
}

void SortModemsByPort(std::vector<ModemRecord>& modems) {
    // The stable sort keeps the incoming order of modems that share host and port number; ports on
    // one host are ordered by PortNumber, not by their text.
    std::stable_sort(modems.begin(), modems.end(), [](const ModemRecord& a, const ModemRecord& b) {
        if (a.host != b.host) return a.host < b.host;
        return PortNumber(a.port) < PortNumber(b.port);
    });
}
