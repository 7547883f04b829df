// The message API's requests: a strict JSON reader for the body, then each field by its rule.
#include "gateway/message_request.h"

#include <json/json.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>

#include "codec/number_rules.h"
#include "codec/sms_segments.h"
#include "codec/text_convert.h"
#include "gateway/gateway_log.h"
#include "platform/code_page.h"

namespace {

// Eighteen decimal digits always fit in an int64_t, so an id of at most this many digits cannot
// overflow.
constexpr std::size_t MAX_ID_DIGITS = 18;
// The longest whole name and the longest single label that ParseHostName accepts.
constexpr std::size_t MAX_HOST_NAME = 253;
constexpr std::size_t MAX_HOST_LABEL = 63;
// ParseErrorDetail stops adding characters once it holds this many, so the detail is at most 160
// characters.
constexpr std::size_t MAX_ERROR_DETAIL = 160;

// jsoncpp's reason, on one line and bounded: it names a position, not the document.
std::string ParseErrorDetail(const std::string& errors) {
    std::string detail;
    for (char c : errors) {
        if (detail.size() >= MAX_ERROR_DETAIL) break;
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        if (c == '*' || (static_cast<unsigned char>(c) < 0x20)) continue;
        if (c == ' ' && (detail.empty() || detail.back() == ' ')) continue;
        detail += c;
    }
    while (!detail.empty() && detail.back() == ' ') detail.pop_back();
    return detail;
}

// jsoncpp's strict mode turns off its lenient extensions, such as comments and text after the
// value, and stackLimit bounds the nesting. Only a JSON object passes, because ParseMessageRequest
// looks its fields up by name.
bool ReadJson(const std::string& body, Json::Value& root, std::string& error) {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder.settings_["stackLimit"] = JSON_NESTING_LIMIT;
    std::string errors;
    bool parsed = false;
    // The reader throws when the nesting limit is passed; nothing else of it throws.
    try {
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        parsed = reader->parse(body.data(), body.data() + body.size(), &root, &errors);
    } catch (const std::exception&) {
        // The exception's own text is replaced by a fixed reason, so the reply names only the
        // limit.
        errors = "nested deeper than " + std::to_string(JSON_NESTING_LIMIT) + " levels";
        parsed = false;
    }
    if (!parsed) {
        error = "body: not valid JSON (" + ParseErrorDetail(errors) + ")";
        return false;
    }
    if (!root.isObject()) {
        error = "body: must be a JSON object";
        return false;
    }
    return true;
}

// Appends to `destinations` in the order given. The same rule text serves the single string and
// each array element, so both forms refuse a number in the same words.
bool ReadDestinations(const Json::Value& to, std::vector<std::string>& destinations,
                      std::string& error) {
    const std::string rule = "not a destination number (an optional + and 5 to 29 digits)";
    if (to.isString()) {
        if (!IsValidDestination(to.asString())) {
            error = "to: " + rule;
            return false;
        }
        destinations.push_back(to.asString());
        return true;
    }
    if (!to.isArray()) {
        error = "to: must be a string or an array of strings";
        return false;
    }
    if (to.empty()) {
        error = "to: must name at least one destination";
        return false;
    }
    // The size is checked before any element, so 1001 valid numbers are refused as a whole.
    if (to.size() > MAX_DESTINATIONS_PER_REQUEST) {
        error = "to: at most " + std::to_string(MAX_DESTINATIONS_PER_REQUEST) +
                " destinations in one request";
        return false;
    }
    // The first bad element ends the check, and the error names its index, e.g. "to[2]: must be a
    // string".
    for (Json::ArrayIndex i = 0; i < to.size(); ++i) {
        const std::string field = "to[" + std::to_string(i) + "]: ";
        if (!to[i].isString()) {
            error = field + "must be a string";
            return false;
        }
        if (!IsValidDestination(to[i].asString())) {
            error = field + rule;
            return false;
        }
        destinations.push_back(to[i].asString());
    }
    return true;
}

// The checks run in order (type, then emptiness, then encoding, then length), so each refusal
// names the first rule broken.
bool CheckText(const Json::Value& value, std::string& error) {
    if (!value.isString()) {
        error = "text: must be a string";
        return false;
    }
    const std::string text = value.asString();
    if (text.empty()) {
        error = "text: must not be empty";
        return false;
    }
    // Valid UTF-8 is what survives the way to UTF-16 and back unchanged: an invalid sequence
    // comes back as U+FFFD, a lone surrogate written in UTF-8 as well.
    const std::u16string units = platform::Utf8ToUtf16(text.data(), text.size());
    if (platform::Utf16ToUtf8(units.data(), units.size()) != text) {
        error = "text: must be valid UTF-8";
        return false;
    }
    // The parts are counted in the alphabet the text would actually go out in, so a text that
    // needs UCS-2 reaches the limit with fewer characters than a GSM 7-bit one.
    if (CountSmsParts(units, ChooseSmsAlphabet(units)) > MAX_TEXT_PARTS) {
        error = "text: longer than " + std::to_string(MAX_TEXT_PARTS) + " message parts";
        return false;
    }
    return true;
}

// A query's parameters, each at most once and each one of `names`, handed to `read` in turn.
bool ReadQuery(const std::multimap<std::string, std::string>& query,
               std::initializer_list<const char*> names, std::string& error,
               const std::function<bool(const std::string& name, const std::string& value,
                                        std::string& why)>& read) {
    // A multimap iterates in key order, so among several bad parameters the error names the
    // alphabetically first, not the first in the URL. Only names already known reach `read`, and
    // that callback writes its reason into `error`.
    for (const auto& parameter : query) {
        const std::string& name = parameter.first;
        const bool known = std::any_of(names.begin(), names.end(),
                                       [&name](const char* each) { return name == each; });
        if (!known) {
            // "a, b and c"
            std::string list;
            // With three names, after the first left is 2 and ", " follows; after the second left
            // is 1 and " and " follows; after the last nothing does.
            std::size_t left = names.size();
            for (const char* each : names) {
                list += each;
                --left;
                if (left > 0) list += left == 1 ? " and " : ", ";
            }
            error = CGatewayLog::Printable(name, 40) + ": unknown query parameter (only " + list +
                    " are taken)";
            return false;
        }
        // The check runs at the first copy of a repeated name, so `read` is never called twice for
        // one name.
        if (query.count(name) > 1) {
            error = name + ": given more than once";
            return false;
        }
        if (!read(name, parameter.second, error)) return false;
    }
    return true;
}

// "after": the id after which a page starts (`what` names the kind of id).
bool ReadAfter(const std::string& value, const char* what, int64_t& afterId, std::string& error) {
    // Zero is accepted here; it is the default and means a page starting at the beginning.
    if (!ParseDecimal(value, MAX_ID_DIGITS, afterId)) {
        error = std::string("after: must be ") + what + " (a whole number from 0)";
        return false;
    }
    return true;
}

// "limit": how many rows a page holds at most.
bool ReadLimit(const std::string& value, int32_t& limit, std::string& error) {
    int64_t number = 0;
    // The four-digit bound comes before the range check, so both "0" and "1001" get the same
    // refusal.
    if (!ParseDecimal(value, 4, number) || number < 1 || number > MAX_LIST_LIMIT) {
        error = "limit: must be a whole number from 1 to " + std::to_string(MAX_LIST_LIMIT);
        return false;
    }
    limit = static_cast<int32_t>(number);
    return true;
}

}  // namespace

// The loop runs one step past the end with an imagined '.', so the last label is checked like
// every other. For example "Gw-1.Example" gives "gw-1.example", while "gw." and "-gw" are refused.
bool ParseHostName(const std::string& text, std::string& name) {
    if (text.empty() || text.size() > MAX_HOST_NAME) return false;
    std::string lower;
    std::size_t label = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : '.';
        if (c == '.') {
            // A label is not empty, and neither starts nor ends with a hyphen.
            if (label == 0 || lower[i - label] == '-' || lower.back() == '-') return false;
            if (i < text.size()) lower += c;
            label = 0;
            continue;
        }
        const bool letterOrDigit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // A label's 64th character ends the parse.
        if ((!letterOrDigit && c != '-' && c != '_') || ++label > MAX_HOST_LABEL) return false;
        lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    name = lower;
    return true;
}

// Stops at the first message that breaks the rule, so earlier messages may already have had their
// host filled in. For example, with ownHost "gw1" and otherHosts false, a message for "gw2" is
// refused and one for COM3 with no host becomes "gw1". A message with neither a host nor a port
// keeps an empty host.
bool PlaceMessages(std::vector<NewMessage>& messages, const std::string& ownHost, bool otherHosts,
                   std::string& error) {
    for (NewMessage& message : messages) {
        if (!otherHosts && !message.host.empty() && message.host != ownHost) {
            error =
                "host: no other host shares this gateway's database; the only host is " + ownHost;
            return false;
        }
        if (message.host.empty() && !message.port.empty()) message.host = ownHost;
    }
    return true;
}

// The comparison is case-sensitive, so "com3" is refused. A '0' right after "COM" rules out both
// "COM0" and leading zeros such as "COM03", and the three-digit bound refuses "COM1000".
bool IsPortName(const std::string& text) {
    int64_t number = 0;
    return text.size() > 3 && text.compare(0, 3, "COM") == 0 && text[3] != '0' &&
           ParseDecimal(text.substr(3), 3, number);
}

bool ParseMessageRequest(const std::string& body, std::vector<NewMessage>& messages,
                         std::string& error) {
    // Cleared first and filled only after every check passes, so a false return leaves `messages`
    // empty.
    messages.clear();
    Json::Value root;
    if (!ReadJson(body, root, error)) return false;
    // Unknown members are refused before the required ones are checked, so a body with a typo and
    // no "to" reports the typo.
    for (const std::string& name : root.getMemberNames()) {
        if (name != "to" && name != "text" && name != "port" && name != "host" &&
            name != "report") {
            error = CGatewayLog::Printable(name, 40) +
                    ": unknown field (only to, text, port, host and report are taken)";
            return false;
        }
    }
    if (!root.isMember("to")) {
        error = "to: missing";
        return false;
    }
    std::vector<std::string> destinations;
    if (!ReadDestinations(root["to"], destinations, error)) return false;
    if (!root.isMember("text")) {
        error = "text: missing";
        return false;
    }
    if (!CheckText(root["text"], error)) return false;
    std::string port;
    if (root.isMember("port")) {
        if (!root["port"].isString() || !IsPortName(root["port"].asString())) {
            error = "port: must be a port name as the status table shows it (COM3)";
            return false;
        }
        port = root["port"].asString();
    }
    std::string host;
    if (root.isMember("host")) {
        if (!root["host"].isString() || !ParseHostName(root["host"].asString(), host)) {
            error =
                "host: must be a gateway's name (letters, digits, - and _, in labels joined "
                "by dots)";
            return false;
        }
    }
    bool report = false;
    if (root.isMember("report")) {
        if (!root["report"].isBool()) {
            error = "report: must be true or false";
            return false;
        }
        report = root["report"].asBool();
    }
    // CheckText has already confirmed this member is a string. Each message gets its own copy of
    // the text, port, host and report flag, and the destination strings are moved in.
    const std::string text = root["text"].asString();
    messages.reserve(destinations.size());
    for (std::string& destination : destinations) {
        messages.push_back(NewMessage{std::move(destination), text, port, host, report});
    }
    return true;
}

bool ParseListQuery(const std::multimap<std::string, std::string>& query, MessageFilter& filter,
                    std::string& error) {
    // The filter is reset to its defaults before reading. anyState becomes false only when a state
    // parameter is given.
    filter = MessageFilter{};
    filter.limit = DEFAULT_LIST_LIMIT;
    return ReadQuery(
        query, {"state", "after", "limit"}, error,
        [&filter](const std::string& name, const std::string& value, std::string& why) {
            // ReadQuery has already limited the name to the three listed, so any name that is
            // neither after nor limit is state.
            if (name == "after") return ReadAfter(value, "a message id", filter.afterId, why);
            if (name == "limit") return ReadLimit(value, filter.limit, why);
            if (!ParseMessageState(value, filter.state)) {
                why = "state: must be queued, sending, sent, failed or unknown";
                return false;
            }
            filter.anyState = false;
            return true;
        });
}

// waitSeconds is set to 0 first, so a query without wait does not block.
bool ParseInboxQuery(const std::multimap<std::string, std::string>& query, InboxFilter& filter,
                     int32_t& waitSeconds, std::string& error) {
    filter = InboxFilter{};
    filter.limit = DEFAULT_LIST_LIMIT;
    waitSeconds = 0;
    return ReadQuery(query, {"after", "limit", "wait"}, error,
                     [&filter, &waitSeconds](const std::string& name, const std::string& value,
                                             std::string& why) {
                         if (name == "after")
                             return ReadAfter(value, "an inbox id", filter.afterId, why);
                         if (name == "limit") return ReadLimit(value, filter.limit, why);
                         int64_t seconds = 0;
                         // Two digits and the upper bound together refuse "61" and "100".
                         if (!ParseDecimal(value, 2, seconds) || seconds > MAX_INBOX_WAIT_SECONDS) {
                             why = "wait: must be a whole number of seconds from 0 to " +
                                   std::to_string(MAX_INBOX_WAIT_SECONDS);
                             return false;
                         }
                         waitSeconds = static_cast<int32_t>(seconds);
                         return true;
                     });
}

// Zero parses as a decimal but is refused, so ids run from 1 up.
bool ParseMessageId(const std::string& text, int64_t& id) {
    return ParseDecimal(text, MAX_ID_DIGITS, id) && id > 0;
}
