/*
 * Turns a scenario JSON text into a ScenarioSpec, checking every field. The first problem is
 * reported as a dotted path such as modems[0].faults[2].ms followed by what is wrong.
 * LoadScenarioFile reads the file, and ParseScenarioText parses it with duplicate keys refused.
 * ParseScenario then walks the modems list through ReadModem, which sets defaults and hands parts
 * to the field readers, CStorageReader, CMessageReader and ReadMessageSettings. Every reader
 * returns false at the first error and leaves the message in the shared `error` string, so the
 * output counts only when the call returned true.
 */
#include "scenario.h"

#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "message_notices.h"
#include "sim_text.h"

namespace modemsim {

namespace {

// These are the only line speeds a modem's "speed" may take; ReadModem's error message lists the
// same values.
const int kSpeeds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};

// Always returns false, so callers can use `return Fail(...)` as their error exit.
bool Fail(std::string& error, const std::string& path, const std::string& what) {
    error = path + ": " + what;
    return false;
}

// Rejects the first key not in `known` and names the whole known list. For example, a typo "sped"
// under modems[0] is reported at modems[0].sped. A value that is not an object fails outright.
bool CheckKeys(const Json::Value& object, const std::string& path,
               const std::set<std::string>& known, std::string& error) {
    if (!object.isObject()) return Fail(error, path, "must be an object");
    for (const auto& key : object.getMemberNames()) {
        if (known.count(key) == 0) {
            std::string list;
            for (const auto& k : known) list += (list.empty() ? "" : ", ") + k;
            return Fail(error, path + "." + key, "unknown field (known: " + list + ")");
        }
    }
    return true;
}

bool GetString(const Json::Value& o, const char* key, const std::string& path, std::string& out,
               std::string& error) {
    // An absent key is not an error: `out` keeps the default the caller set beforehand, which is
    // how every optional field gets its default.
    if (!o.isMember(key)) return true;
    if (!o[key].isString()) return Fail(error, path + "." + key, "must be a text");
    out = o[key].asString();
    return true;
}

bool GetInt(const Json::Value& o, const char* key, const std::string& path, int& out, int low,
            int high, std::string& error) {
    if (!o.isMember(key)) return true;
    const Json::Value& v = o[key];
    // isInt refuses fractions and numbers outside the int range before the bounds are checked.
    // Both bounds are inclusive.
    if (!v.isInt()) return Fail(error, path + "." + key, "must be a whole number");
    if (v.asInt() < low || v.asInt() > high) {
        return Fail(error, path + "." + key,
                    "must be from " + std::to_string(low) + " to " + std::to_string(high));
    }
    out = v.asInt();
    return true;
}

bool GetBool(const Json::Value& o, const char* key, const std::string& path, bool& out,
             std::string& error) {
    if (!o.isMember(key)) return true;
    if (!o[key].isBool()) return Fail(error, path + "." + key, "must be true or false");
    out = o[key].asBool();
    return true;
}

// A byte string given as a text (UTF-8) or as {"hex": "..."}.
bool GetBytes(const Json::Value& v, const std::string& path, std::string& out, std::string& error) {
    if (v.isString()) {
        out = v.asString();
        return true;
    }
    // The object form must hold exactly one member, "hex". FromHex decides what counts as hex
    // text.
    if (v.isObject() && v.isMember("hex") && v["hex"].isString() && v.size() == 1) {
        if (!FromHex(v["hex"].asString(), out)) return Fail(error, path + ".hex", "not hex text");
        return true;
    }
    return Fail(error, path, "must be a text or {\"hex\": \"...\"}");
}

bool IsPhoneNumber(const std::string& number) {
    if (number.empty()) return false;
    for (size_t i = 0; i < number.size(); ++i) {
        const char c = number[i];
        // A plus is allowed only as the first character. A lone "+" has no digits and is refused
        // below.
        if (!(c >= '0' && c <= '9') && !(i == 0 && c == '+')) return false;
    }
    return number != "+";
}

bool ParseTime(const std::string& text, SmsTime& t) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    // The trailing %c matches only when something follows the seconds, which makes sscanf return
    // 7. Text with extra characters is therefore refused, and so is text with fewer than six
    // fields.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) {
        return false;
    }
    if (y < 0 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 ||
        mi > 59 || s < 0 || s > 59) {
        return false;
    }
    // A year below 100 is read as 2000 plus that year; larger years pass unchanged.
    t.year = y < 100 ? 2000 + y : y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    return true;
}

bool ParseStatus(const Json::Value& v, const std::string& path, int& status, std::string& error) {
    static const char* kNames[] = {"REC UNREAD", "REC READ", "STO UNSENT", "STO SENT"};
    // The numbers 0 to 3 map straight to a status. Text is matched case-insensitively against the
    // four names, whose positions are those same numbers.
    if (v.isInt() && v.asInt() >= 0 && v.asInt() <= 3) {
        status = v.asInt();
        return true;
    }
    if (v.isString()) {
        const std::string upper = ToUpper(v.asString());
        for (int i = 0; i < 4; ++i) {
            if (upper == kNames[i]) {
                status = i;
                return true;
            }
        }
    }
    return Fail(error, path,
                "must be 0 to 3 or \"REC UNREAD\", \"REC READ\", \"STO UNSENT\", \"STO SENT\"");
}

bool ParseCoding(const std::string& text, SMS_CODING_t& coding) {
    // The comparison is on upper-cased text, so "ucs2", "Ucs-2" and "UCS2" all select UCS-2.
    const std::string lower = ToUpper(text);
    if (lower == "UCS2" || lower == "UCS-2") {
        coding = SMS_CODING_UCS2;
    } else if (lower == "7BIT") {
        coding = SMS_CODING_7BIT;
    } else if (lower == "8BIT") {
        coding = SMS_CODING_8BIT;
    } else {
        return false;
    }
    return true;
}

// Reads one message entry into its parts: one, or the parts of a text split with split_ref in
// their storage or arrival order. Storage indexes are given by the caller.
class CMessageReader {
  public:
    // The reader holds references only, so the spec and the error string must outlive it. A new
    // reader is built for each entry.
    CMessageReader(const ModemSpec& modem, std::string& error) : m_modem(modem), m_error(error) {}

    // `extraKeys`: the fields the entry's place adds (index and status in a storage, at_ms and
    // gap_ms for an incoming message); `stored`: a storage entry, which may also be a message
    // kept for sending ("to", a status of 2 or 3).
    bool Read(const Json::Value& o, const std::string& path, const std::set<std::string>& extraKeys,
              bool stored, std::vector<IncomingPart>& parts) {
        // The family decides the entry format. CDMA families take text with a format number; the
        // others take GSM text or a ready PDU.
        return m_modem.family->cdma ? ReadCdma(o, path, extraKeys, stored, parts)
                                    : ReadGsm(o, path, extraKeys, stored, parts);
    }

  private:
    bool Check(const Json::Value& o, const std::string& path, std::set<std::string> keys,
               const std::set<std::string>& extraKeys, bool stored) {
        // `keys` is taken by value, so adding the place's fields and dropping "to" changes only
        // this copy.
        keys.insert(extraKeys.begin(), extraKeys.end());
        // Only a storage entry may name a recipient, so for an incoming message "to" is an unknown
        // field.
        if (!stored) keys.erase("to");
        return CheckKeys(o, path, keys, m_error);
    }

    bool ReadCommon(const Json::Value& o, const std::string& path, int& status, std::string& number,
                    SmsTime& time, std::string& text) {
        // Fields are read in place. The caller sets defaults in `number` and `time` first, and
        // only fields that are present overwrite them. Because "from" and "to" share `number`,
        // "to" wins when both are given.
        if (o.isMember("status") && !ParseStatus(o["status"], path + ".status", status, m_error)) {
            return false;
        }
        if (!GetString(o, "from", path, number, m_error)) return false;
        if (!GetString(o, "to", path, number, m_error)) return false;
        // The number is checked even when neither key is given, so the caller's default must
        // itself pass.
        if (!IsPhoneNumber(number)) {
            return Fail(m_error, path,
                        "number \"" + number + "\" is not digits with an optional +");
        }
        std::string timeText;
        if (!GetString(o, "time", path, timeText, m_error)) return false;
        // With no time text, the SmsTime keeps whatever the caller started with.
        if (!timeText.empty() && !ParseTime(timeText, time)) {
            return Fail(m_error, path + ".time", "must be \"YYYY-MM-DD HH:MM:SS\"");
        }
        if (!GetInt(o, "zone", path, time.zone, -79, 79, m_error)) return false;
        return GetString(o, "text", path, text, m_error);
    }

    bool ReadCdma(const Json::Value& o, const std::string& path,
                  const std::set<std::string>& extraKeys, bool stored,
                  std::vector<IncomingPart>& parts) {
        // CDMA entries have no coding, concat, split or PDU fields, so those keys are refused
        // here.
        if (!Check(o, path, {"from", "time", "zone", "text", "format"}, extraKeys, stored)) {
            return false;
        }
        IncomingPart part;
        StoredMessage& m = part.message;
        m.number = "+8613812345678";
        if (!ReadCommon(o, path, m.status, m.number, m.time, m.text)) return false;
        // GetInt first bounds the format to 1..6; then only the two ends of that range are
        // accepted.
        if (!GetInt(o, "format", path, m.format, 1, 6, m_error)) return false;
        if (m.format != 1 && m.format != 6)
            return Fail(m_error, path + ".format", "must be 1 or 6");
        std::vector<uint16_t> units;
        // Decoding to UTF-16 checks that the UTF-8 is well formed and lets format 1 require every
        // unit below 0x80, that is, plain ASCII. For example, "é" decodes to 0xE9 and fails.
        if (!Utf8ToUtf16(m.text, units)) return Fail(m_error, path + ".text", "not valid UTF-8");
        if (m.format == 1) {
            for (uint16_t u : units) {
                if (u >= 0x80) return Fail(m_error, path + ".text", "format 1 needs ASCII text");
            }
        }
        part.from = m.number;
        part.text = m.text;
        part.coding = "cdma";
        parts.push_back(part);
        return true;
    }

    bool ReadGsm(const Json::Value& o, const std::string& path,
                 const std::set<std::string>& extraKeys, bool stored,
                 std::vector<IncomingPart>& parts) {
        if (!Check(o, path,
                   {"from", "to", "time", "zone", "text", "coding", "smsc", "concat", "split_ref",
                    "order", "pdu"},
                   extraKeys, stored)) {
            return false;
        }
        StoredMessage base;
        // A given PDU skips building. Only the status and the PDU are taken, the PDU upper-cased,
        // and TpduLength must find a positive length after the SMSC field.
        if (o.isMember("pdu")) {
            if (o.isMember("status") &&
                !ParseStatus(o["status"], path + ".status", base.status, m_error)) {
                return false;
            }
            if (!GetString(o, "pdu", path, base.pdu, m_error)) return false;
            base.pdu = ToUpper(base.pdu);
            if (TpduLength(base.pdu) <= 0) {
                return Fail(m_error, path + ".pdu",
                            "not a PDU (hex text with an SMSC field first)");
            }
            IncomingPart part;
            part.message = base;
            part.coding = "pdu";
            parts.push_back(part);
            return true;
        }
        StoredSmsFields fields;
        fields.number = "+8613812345678";
        // The modem's service centre is the default, which is why ReadModem reads service_centre
        // before storages and incoming messages.
        fields.smsc = m_modem.serviceCentre;
        if (!ReadCommon(o, path, base.status, fields.number, fields.time, fields.text)) {
            return false;
        }
        // A status of 0 or 1 (received) builds a deliver PDU; a status of 2 or 3 (kept for
        // sending) builds the other form.
        fields.deliver = base.status <= 1;
        if (!GetString(o, "smsc", path, fields.smsc, m_error)) return false;
        // An empty smsc is allowed and passed on as it is.
        if (!fields.smsc.empty() && !IsPhoneNumber(fields.smsc)) {
            return Fail(m_error, path + ".smsc", "not a phone number");
        }
        std::string coding;
        if (!GetString(o, "coding", path, coding, m_error)) return false;
        if (!coding.empty() && !ParseCoding(coding, fields.coding)) {
            return Fail(m_error, path + ".coding", "must be \"ucs2\", \"7bit\" or \"8bit\"");
        }
        // This name is recorded on every part; any coding other than 7-bit or 8-bit is reported as
        // ucs2.
        const std::string codingName = fields.coding == SMS_CODING_7BIT   ? "7bit"
                                       : fields.coding == SMS_CODING_8BIT ? "8bit"
                                                                          : "ucs2";
        if (o.isMember("concat")) {
            const Json::Value& c = o["concat"];
            const std::string cp = path + ".concat";
            if (!CheckKeys(c, cp, {"ref", "count", "seq"}, m_error)) return false;
            // All three values are needed to describe one part, and each is bounded to a byte, 0
            // to 255.
            if (!c.isMember("ref") || !c.isMember("count") || !c.isMember("seq")) {
                return Fail(m_error, cp, "needs ref, count and seq");
            }
            fields.concat.present = true;
            if (!GetInt(c, "ref", cp, fields.concat.ref, 0, 255, m_error) ||
                !GetInt(c, "count", cp, fields.concat.count, 0, 255, m_error) ||
                !GetInt(c, "seq", cp, fields.concat.seq, 0, 255, m_error)) {
                return false;
            }
        }
        // Each part copies the status from `base` and gets its own built PDU. A build failure is
        // reported with the entry's path in front of the builder's message.
        auto add = [&](const StoredSmsFields& f) {
            IncomingPart part;
            part.message = base;
            if (!BuildStoredPdu(f, part.message.pdu, m_error)) return Fail(m_error, path, m_error);
            part.from = f.number;
            part.text = f.text;
            part.coding = codingName;
            part.concat = f.concat;
            parts.push_back(part);
            return true;
        };
        // Without split_ref the entry is one message, carrying a hand-written concat header when
        // one is given.
        if (!o.isMember("split_ref")) {
            // "order" only has a meaning for a split entry.
            if (o.isMember("order")) return Fail(m_error, path + ".order", "needs split_ref");
            return add(fields);
        }
        // A hand-written concat header and automatic splitting cannot both apply to one entry.
        if (fields.concat.present)
            return Fail(m_error, path, "concat and split_ref exclude each other");
        int ref = 0;
        if (!GetInt(o, "split_ref", path, ref, 0, 255, m_error)) return false;
        std::vector<std::string> texts;
        // SplitMessageText decides how many parts the text needs in this coding. Each part's
        // header then gets the same ref, the part count and its own 1-based number.
        if (!SplitMessageText(fields.coding, fields.text, texts, m_error)) {
            return Fail(m_error, path + ".text", m_error);
        }
        std::vector<int> order;
        // The default order is 1..N, which is the storage or arrival order when "order" is absent.
        for (size_t k = 0; k < texts.size(); ++k) order.push_back(static_cast<int>(k) + 1);
        if (o.isMember("order")) {
            const Json::Value& ord = o["order"];
            std::vector<int> given;
            for (Json::ArrayIndex k = 0; ord.isArray() && k < ord.size(); ++k) {
                // Non-numbers become 0, which never matches a part number, so they fail the check
                // below.
                given.push_back(ord[k].isInt() ? ord[k].asInt() : 0);
            }
            std::vector<int> sorted = given;
            std::sort(sorted.begin(), sorted.end());
            // Sorting and comparing with 1..N proves that `order` uses each part exactly once.
            // With three parts, [3, 1, 2] passes and adds part 3 first, while [1, 1, 3] and [1, 2]
            // fail.
            if (!ord.isArray() || sorted != order) {
                return Fail(m_error, path + ".order",
                            "must list the part numbers 1 to " + std::to_string(texts.size()) +
                                " once each");
            }
            order = given;
        }
        for (const int seq : order) {
            StoredSmsFields part = fields;
            // seq is 1-based, so it indexes `texts` at seq - 1.
            part.text = texts[static_cast<size_t>(seq - 1)];
            part.concat = {true, ref, static_cast<int>(texts.size()), seq};
            if (!add(part)) return false;
        }
        return true;
    }

    const ModemSpec& m_modem;
    std::string& m_error;
};

// Reads one storage list, ME or SM, of a modem into `m_out` and gives every part its own index. A
// new reader is made for each storage, so indexes need to be unique only within one storage.
class CStorageReader {
  public:
    CStorageReader(const ModemSpec& modem, std::vector<StoredMessage>& out, std::string& error)
        : m_modem(modem), m_out(out), m_error(error) {}

    bool Read(const Json::Value& list, const std::string& path) {
        if (!list.isArray()) return Fail(m_error, path, "must be a list of messages");
        for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
            const std::string itemPath = path + "[" + std::to_string(i) + "]";
            std::vector<IncomingPart> parts;
            // Storage entries may be received messages or messages kept for sending, so the reader
            // runs in stored mode with index and status as extra fields.
            if (!CMessageReader(m_modem, m_error)
                     .Read(list[i], itemPath, {"index", "status"}, true, parts)) {
                return false;
            }
            // A split entry takes consecutive indexes from its first: with index 5 and three parts
            // it takes 5, 6 and 7.
            int first = 0;
            if (!TakeIndex(list[i], itemPath, static_cast<int>(parts.size()), first)) return false;
            for (size_t k = 0; k < parts.size(); ++k) {
                parts[k].message.index = first + static_cast<int>(k);
                m_out.push_back(parts[k].message);
            }
        }
        // Entries may name their indexes in any order, so the list is sorted by index at the end.
        std::sort(m_out.begin(), m_out.end(),
                  [](const StoredMessage& a, const StoredMessage& b) { return a.index < b.index; });
        return true;
    }

  private:
    bool TakeIndex(const Json::Value& o, const std::string& path, int count, int& first) {
        // The lowest free index is the default when "index" is absent; a given index makes the run
        // start there instead.
        first = NextFree();
        if (!GetInt(o, "index", path, first, 0, 9999, m_error)) return false;
        // The whole run is checked before any index is claimed, so a refused entry marks nothing
        // as used.
        for (int k = 0; k < count; ++k) {
            if (m_used.count(first + k) != 0) {
                return Fail(m_error, path + ".index",
                            "index " + std::to_string(first + k) + " is used twice");
            }
        }
        for (int k = 0; k < count; ++k) m_used.insert(first + k);
        return true;
    }

    int NextFree() const {
        // CDMA storage counts from 0 and GSM storage from 1; with 1 and 2 used on a GSM modem, the
        // next free index is 3.
        int i = m_modem.family->cdma ? 0 : 1;
        while (m_used.count(i) != 0) ++i;
        return i;
    }

    const ModemSpec& m_modem;
    std::vector<StoredMessage>& m_out;
    std::string& m_error;
    std::set<int> m_used;
};

// Fills a FaultSpec from one "faults" entry. It reads the trigger prefix and the action, then the
// numeric and byte fields, and last checks that the fields the action depends on are present.
bool ReadFault(const Json::Value& o, const std::string& path, FaultSpec& f, std::string& error) {
    if (!CheckKeys(o, path,
                   {"on", "action", "code", "text", "hex", "bytes", "ms", "at", "after", "times",
                    "reconnect_ms", "hangup_ms"},
                   error)) {
        return false;
    }
    if (!o.isMember("on") || !o["on"].isString() || o["on"].asString().empty()) {
        return Fail(error, path + ".on", "needs a command prefix, \"*\" or \"payload\"");
    }
    // The trigger is stored trimmed and upper-cased.
    f.on = ToUpper(Trim(o["on"].asString()));
    if (!o.isMember("action") || !o["action"].isString()) {
        return Fail(error, path + ".action", "missing");
    }
    static const struct {
        const char* name;
        FAULT_ACTION_t action;
    } kActions[] = {
        {"silent", FAULT_SILENT},       {"error", FAULT_ERROR}, {"cme_error", FAULT_CME_ERROR},
        {"cms_error", FAULT_CMS_ERROR}, {"reply", FAULT_REPLY}, {"cut", FAULT_CUT},
        {"delay", FAULT_DELAY},         {"pause", FAULT_PAUSE}, {"pad", FAULT_PAD},
        {"noise", FAULT_NOISE},         {"drop", FAULT_DROP},   {"stream", FAULT_STREAM}};
    f.actionName = o["action"].asString();
    bool known = false;
    std::string names;
    // The loop builds the full list of names for the error message while it searches, so it runs
    // to the end even after a match.
    for (const auto& a : kActions) {
        names += (names.empty() ? "" : ", ") + std::string(a.name);
        if (f.actionName == a.name) {
            f.action = a.action;
            known = true;
        }
    }
    if (!known) {
        return Fail(error, path + ".action",
                    "unknown action \"" + f.actionName + "\" (known: " + names + ")");
    }
    auto require = [&](const char* key) {
        if (!o.isMember(key)) return Fail(error, path + "." + key, "required by " + f.actionName);
        return true;
    };
    // Every numeric field is read whatever the action, each with its own bounds. Note that "bytes"
    // fills f.count, not f.bytes.
    if (!GetInt(o, "after", path, f.after, 0, 1000000, error)) return false;
    if (!GetInt(o, "times", path, f.times, 1, 1000000, error)) return false;
    if (!GetInt(o, "code", path, f.code, 0, 999, error)) return false;
    if (!GetInt(o, "ms", path, f.ms, 0, 600000, error)) return false;
    if (!GetInt(o, "at", path, f.at, 0, 1000000, error)) return false;
    if (!GetInt(o, "bytes", path, f.count, 0, 10000000, error)) return false;
    if (!GetInt(o, "reconnect_ms", path, f.reconnectMs, 0, 600000, error)) return false;
    if (!GetInt(o, "hangup_ms", path, f.hangupMs, 0, 600000, error)) return false;
    // "text" and "hex" both fill f.bytes. Hex is read second, so it replaces the text when both
    // are given.
    if (o.isMember("text") && !GetBytes(o["text"], path + ".text", f.bytes, error)) return false;
    if (o.isMember("hex")) {
        if (!o["hex"].isString() || !FromHex(o["hex"].asString(), f.bytes)) {
            return Fail(error, path + ".hex", "not hex text");
        }
    }
    // Presence is checked with isMember, so a field the action needs must be written even when its
    // value equals the default.
    switch (f.action) {
        case FAULT_CME_ERROR:
        case FAULT_CMS_ERROR:
            return require("code");
        case FAULT_REPLY:
            if (!o.isMember("text") && !o.isMember("hex")) {
                return Fail(error, path, "reply needs \"text\" or \"hex\"");
            }
            return true;
        case FAULT_CUT:
        case FAULT_PAD:
            return require("bytes");
        case FAULT_DELAY:
            return require("ms");
        case FAULT_PAUSE:
            return require("at") && require("ms");
        case FAULT_STREAM:
            // A stream fault without text or hex uses the built-in byte run below. Taking sizeof
            // minus one drops only the array's terminating NUL, so every written byte counts.
            if (f.bytes.empty()) {
                static const char kGarbage[] = "\r\n+CSQ: 99,99\r\n\x00\xFF garbage ";
                f.bytes.assign(kGarbage, sizeof kGarbage - 1);
            }
            return true;
        default:
            return true;
    }
}

// "unsolicited": true (the family's lines, ahead of and after every reply) or an object.
bool ReadUnsolicited(const Json::Value& o, const std::string& path, UnsolicitedSettings& u,
                     std::string& error) {
    // The bool form only switches the family's lines on or off; every other setting keeps its
    // default.
    if (o.isBool()) {
        u.enabled = o.asBool();
        return true;
    }
    if (!CheckKeys(o, path, {"lines", "ahead", "after", "idle_ms"}, error)) return false;
    // Giving an object at all turns unsolicited output on.
    u.enabled = true;
    if (!GetBool(o, "ahead", path, u.ahead, error) || !GetBool(o, "after", path, u.after, error) ||
        !GetInt(o, "idle_ms", path, u.idleMs, 0, 600000, error)) {
        return false;
    }
    // Idle talk more often than every 10 ms is refused, while 0 turns idle talk off.
    if (u.idleMs > 0 && u.idleMs < 10) {
        return Fail(error, path + ".idle_ms", "must be 0 (no idle talk) or from 10 to 600000");
    }
    // Without "lines", nothing is added to the list here.
    if (!o.isMember("lines")) return true;
    const Json::Value& lines = o["lines"];
    if (!lines.isArray() || lines.empty() || lines.size() > 64) {
        return Fail(error, path + ".lines", "must be a list of 1 to 64 texts");
    }
    for (Json::ArrayIndex i = 0; i < lines.size(); ++i) {
        const std::string lp = path + ".lines[" + std::to_string(i) + "]";
        if (!lines[i].isString()) return Fail(error, lp, "must be a text");
        const std::string line = lines[i].asString();
        // Each line must be sendable as one line: non-empty, at most 512 bytes, with no CR or LF
        // inside.
        if (line.empty() || line.size() > 512 || line.find_first_of("\r\n") != std::string::npos) {
            return Fail(error, lp, "must be one line of 1 to 512 bytes, without CR or LF");
        }
        u.lines.push_back(line);
    }
    return true;
}

// Makes stable digit strings from a port name. The port is hashed with 32-bit FNV-1a, and each
// step of a linear congruential generator seeded with that hash appends one digit until `length`
// is reached. The same port always gets the same digits, across runs too. Callers add a suffix
// such as "s" or "i" to the port to get different strings for one port. A 6-character prefix with
// length 20 gets 14 generated digits; a prefix already at the length comes back unchanged.
std::string DigitsFor(const std::string& prefix, const std::string& port, size_t length) {
    unsigned hash = 2166136261u;
    for (char c : port) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    std::string out = prefix;
    while (out.size() < length) {
        hash = hash * 1103515245u + 12345u;
        // Bits 16 and up are used because the low bits of such a generator repeat in short cycles.
        out += static_cast<char>('0' + (hash >> 16) % 10);
    }
    return out;
}

// A list of whole numbers, each from `low` to `high`.
bool GetIntList(const Json::Value& v, const std::string& path, int low, int high,
                std::vector<int>& out, std::string& error) {
    if (!v.isArray()) return Fail(error, path, "must be a list of whole numbers");
    // The list is cleared first, so the result holds only this list's values.
    out.clear();
    for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
        if (!v[i].isInt() || v[i].asInt() < low || v[i].asInt() > high) {
            return Fail(error, path + "[" + std::to_string(i) + "]",
                        "must be a whole number from " + std::to_string(low) + " to " +
                            std::to_string(high));
        }
        out.push_back(v[i].asInt());
    }
    return true;
}

// "status_reports": {"delay_ms": 1000, "outcomes": [0, 70, null, [32, 0]]}.
bool ReadStatusReports(const Json::Value& o, const std::string& path, StatusReportSpec& spec,
                       std::string& error) {
    // Each outcome gives the reports for one message. A number gives one report with that TP-ST
    // value, null gives none, and a list gives several, at most 8.
    if (!CheckKeys(o, path, {"delay_ms", "outcomes"}, error) ||
        !GetInt(o, "delay_ms", path, spec.delayMs, 0, 3600000, error)) {
        return false;
    }
    if (!o.isMember("outcomes")) return true;
    const Json::Value& list = o["outcomes"];
    const std::string lp = path + ".outcomes";
    if (!list.isArray() || list.empty() || list.size() > 256) {
        return Fail(error, lp, "must be a list of 1 to 256 outcomes");
    }
    // Cleared before filling, so these outcomes replace any the spec already held.
    spec.outcomes.clear();
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        const std::string ip = lp + "[" + std::to_string(i) + "]";
        std::vector<int> reports;
        if (list[i].isInt()) {
            if (list[i].asInt() < 0 || list[i].asInt() > 255) {
                return Fail(error, ip, "must be a TP-ST value from 0 to 255, null or a list");
            }
            reports.push_back(list[i].asInt());
        } else if (!list[i].isNull() && !GetIntList(list[i], ip, 0, 255, reports, error)) {
            return false;
        }
        if (reports.size() > 8) return Fail(error, ip, "at most 8 reports for one message");
        spec.outcomes.push_back(reports);
    }
    return true;
}

// What the modem does with incoming messages and status reports: the schedule, its AT+CNMI
// and AT+CPMS settings at start, and the reports it answers with.
bool ReadMessageSettings(const Json::Value& o, const std::string& path, ModemSpec& m,
                         std::string& error) {
    // cnmi needs exactly five values, each 0..3 here, and each must also be one the family's
    // notice traits allow at its position.
    if (o.isMember("cnmi")) {
        if (!GetIntList(o["cnmi"], path + ".cnmi", 0, 3, m.cnmi, error)) return false;
        if (m.cnmi.size() != 5) {
            return Fail(error, path + ".cnmi", "must be [mode, mt, bm, ds, bfr]");
        }
        const char* ranges = NoticeTraitsOf(*m.family).cnmiRanges;
        for (size_t i = 0; i < 5; ++i) {
            if (!CnmiAccepts(ranges, i, m.cnmi[i])) {
                return Fail(error, path + ".cnmi[" + std::to_string(i) + "]",
                            std::string("not in what the family accepts: ") + ranges);
            }
        }
    }
    if (o.isMember("cpms")) {
        const Json::Value& list = o["cpms"];
        if (!list.isArray() || list.empty() || list.size() > 3) {
            return Fail(error, path + ".cpms", "must be a list of 1 to 3 storage names");
        }
        for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
            const std::string name = list[i].isString() ? ToUpper(list[i].asString()) : "";
            // "SR" is accepted only as the first name and only for families that are not CDMA.
            const bool reports = name == "SR" && i == 0 && !m.family->cdma;
            if (name != "ME" && name != "SM" && !reports) {
                return Fail(error, path + ".cpms[" + std::to_string(i) + "]",
                            "must be \"ME\" or \"SM\" (\"SR\" only first, GSM families)");
            }
            m.cpms.push_back(name);
        }
    }
    if (o.isMember("status_reports") &&
        !ReadStatusReports(o["status_reports"], path + ".status_reports", m.statusReports, error)) {
        return false;
    }
    if (!o.isMember("incoming")) return true;
    const Json::Value& list = o["incoming"];
    if (!list.isArray()) return Fail(error, path + ".incoming", "must be a list of messages");
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        IncomingSpec incoming;
        // Each incoming entry is parsed against this modem, so its family and service centre
        // apply.
        if (!ParseIncoming(list[i], path + ".incoming[" + std::to_string(i) + "]", m, incoming,
                           error)) {
            return false;
        }
        m.incoming.push_back(incoming);
    }
    return true;
}

// Reads one modem entry. Port and family come first because the defaults and the message readers
// depend on them. The values derived from the port are set before the optional fields are read, so
// those fields override them.
bool ReadModem(const Json::Value& o, const std::string& path, ModemSpec& m, std::string& error) {
    if (!CheckKeys(
            o, path,
            {"port",      "family",         "speed",    "echo",           "iccid",    "signal",
             "serial",    "imei",           "esn",      "service_centre", "operator", "mode_config",
             "phonebook", "storages",       "capacity", "list_end",       "replies",  "silent",
             "busy",      "missing",        "faults",   "unsolicited",    "incoming", "cnmi",
             "cpms",      "status_reports", "line_end"},
            error)) {
        return false;
    }
    if (!o.isMember("port")) return Fail(error, path + ".port", "missing");
    if (!GetString(o, "port", path, m.port, error)) return false;
    if (!IsPortName(m.port)) {
        return Fail(error, path + ".port", "\"" + m.port + "\" is not a port name like COM3");
    }
    if (!o.isMember("family")) return Fail(error, path + ".family", "missing");
    std::string family;
    if (!GetString(o, "family", path, family, error)) return false;
    m.family = FindFamily(family);
    if (m.family == nullptr) {
        return Fail(error, path + ".family",
                    "unknown family \"" + family + "\" (known: " + FamilyNames() + ")");
    }
    if (o.isMember("speed")) {
        if (!GetInt(o, "speed", path, m.speed, 0, 10000000, error)) return false;
        if (std::find(std::begin(kSpeeds), std::end(kSpeeds), m.speed) == std::end(kSpeeds)) {
            return Fail(
                error, path + ".speed",
                "bad speed " + std::to_string(m.speed) +
                    " (known: 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400)");
        }
    }
    // ICCID and serial default to digits derived from the port name; CDMA families get no serial.
    m.iccid = DigitsFor("898600", m.port, 20);
    m.serial = m.family->cdma ? "" : DigitsFor("86", m.port + "s", 15);
    m.esn = "8052A1F3";
    m.serviceCentre = "+8613800100500";
    m.operatorText = m.family->defaultOperator;
    if (!GetBool(o, "echo", path, m.echo, error) || !GetString(o, "iccid", path, m.iccid, error) ||
        !GetString(o, "serial", path, m.serial, error) ||
        !GetString(o, "imei", path, m.imei, error) || !GetString(o, "esn", path, m.esn, error) ||
        !GetString(o, "service_centre", path, m.serviceCentre, error) ||
        !GetString(o, "operator", path, m.operatorText, error) ||
        !GetInt(o, "mode_config", path, m.modeConfig, -1000, 1000, error) ||
        !GetInt(o, "capacity", path, m.capacity, 1, 9999, error) ||
        !GetString(o, "list_end", path, m.listEnd, error) ||
        !GetBool(o, "silent", path, m.silent, error) || !GetBool(o, "busy", path, m.busy, error) ||
        !GetBool(o, "missing", path, m.missing, error)) {
        return false;
    }
    // Without an imei, a 15-digit serial is used as the IMEI. Otherwise, as for a CDMA modem with
    // no serial, one is derived from the port with its own suffix.
    if (m.imei.empty())
        m.imei = m.serial.size() == 15 ? m.serial : DigitsFor("86", m.port + "i", 15);
    if (m.listEnd != "OK" && m.listEnd != "SMS DONE" && m.listEnd != "SMS FULL") {
        return Fail(error, path + ".list_end", "must be \"OK\", \"SMS DONE\" or \"SMS FULL\"");
    }
    std::string lineEnd = "crlf";
    if (!GetString(o, "line_end", path, lineEnd, error)) return false;
    if (lineEnd != "crlf" && lineEnd != "cr") {
        return Fail(error, path + ".line_end", "must be \"crlf\" or \"cr\"");
    }
    // Only "cr" turns lone CR line ends on; "crlf" is the default.
    m.loneCrLineEnds = lineEnd == "cr";
    if (o.isMember("signal")) {
        const Json::Value& s = o["signal"];
        // Only the shape is checked here; rssi and ber may be any whole numbers.
        if (!s.isArray() || s.size() != 2 || !s[0].isInt() || !s[1].isInt()) {
            return Fail(error, path + ".signal", "must be [rssi, ber], two whole numbers");
        }
        m.rssi = s[0].asInt();
        m.ber = s[1].asInt();
    }
    if (o.isMember("replies")) {
        const Json::Value& r = o["replies"];
        if (!r.isObject()) return Fail(error, path + ".replies", "must be an object");
        for (const auto& key : r.getMemberNames()) {
            std::string bytes;
            if (!GetBytes(r[key], path + ".replies." + key, bytes, error)) return false;
            // Reply keys are trimmed and upper-cased, so " at+cgmi" and "AT+CGMI" land on the same
            // entry and one overwrites the other.
            m.replies[ToUpper(Trim(key))] = bytes;
        }
    }
    if (o.isMember("phonebook")) {
        const Json::Value& pb = o["phonebook"];
        if (!pb.isArray()) return Fail(error, path + ".phonebook", "must be a list");
        for (Json::ArrayIndex i = 0; i < pb.size(); ++i) {
            const std::string ep = path + ".phonebook[" + std::to_string(i) + "]";
            PhonebookEntry e;
            if (!CheckKeys(pb[i], ep, {"index", "number", "type", "name"}, error) ||
                !GetInt(pb[i], "index", ep, e.index, 1, 9999, error) ||
                !GetString(pb[i], "number", ep, e.number, error) ||
                !GetInt(pb[i], "type", ep, e.type, 0, 255, error) ||
                !GetString(pb[i], "name", ep, e.name, error)) {
                return false;
            }
            m.phonebook.push_back(e);
        }
    }
    // Storages are read after the family and service centre are known, because stored PDUs are
    // built with them.
    if (o.isMember("storages")) {
        const Json::Value& st = o["storages"];
        if (!CheckKeys(st, path + ".storages", {"ME", "SM"}, error)) return false;
        if (st.isMember("ME") &&
            !CStorageReader(m, m.storageMe, error).Read(st["ME"], path + ".storages.ME")) {
            return false;
        }
        if (st.isMember("SM") &&
            !CStorageReader(m, m.storageSm, error).Read(st["SM"], path + ".storages.SM")) {
            return false;
        }
    }
    if (o.isMember("faults")) {
        const Json::Value& fl = o["faults"];
        if (!fl.isArray()) return Fail(error, path + ".faults", "must be a list");
        for (Json::ArrayIndex i = 0; i < fl.size(); ++i) {
            FaultSpec f;
            if (!ReadFault(fl[i], path + ".faults[" + std::to_string(i) + "]", f, error)) {
                return false;
            }
            m.faults.push_back(f);
        }
    }
    if (o.isMember("unsolicited") &&
        !ReadUnsolicited(o["unsolicited"], path + ".unsolicited", m.unsolicited, error)) {
        return false;
    }
    // Message settings come last for the same reason: incoming messages use the finished modem
    // fields.
    return ReadMessageSettings(o, path, m, error);
}

}  // namespace

// Accepts 1 to 32 ASCII letters, digits or underscores, as in COM3 or ttyUSB0.
bool IsPortName(const std::string& name) {
    return !name.empty() && name.size() <= 32 &&
           name.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") ==
               std::string::npos;
}

bool ParseIncoming(const Json::Value& entry, const std::string& path, const ModemSpec& modem,
                   IncomingSpec& incoming, std::string& error) {
    // Reset first, so a reused IncomingSpec does not keep parts from an earlier entry.
    incoming = IncomingSpec{};
    if (!CMessageReader(modem, error)
             .Read(entry, path, {"at_ms", "gap_ms", "silent"}, false, incoming.parts)) {
        return false;
    }
    bool silent = false;
    if (!GetBool(entry, "silent", path, silent, error)) return false;
    // One silent flag applies to every part of a split message.
    for (IncomingPart& part : incoming.parts) part.silent = silent;
    // at_ms and gap_ms may be at most 86400000 ms, which is one day.
    return GetInt(entry, "at_ms", path, incoming.atMs, 0, 86400000, error) &&
           GetInt(entry, "gap_ms", path, incoming.gapMs, 0, 86400000, error);
}

bool ParseScenario(const Json::Value& root, ScenarioSpec& scenario, std::string& error) {
    if (!root.isObject()) return Fail(error, "scenario", "must be an object with \"modems\"");
    if (!CheckKeys(root, "scenario", {"modems"}, error)) return false;
    if (!root.isMember("modems")) return Fail(error, "modems", "missing");
    const Json::Value& modems = root["modems"];
    // An empty list is refused as well as a value that is not a list.
    if (!modems.isArray() || modems.empty())
        return Fail(error, "modems", "must be a non-empty list");
    if (modems.size() > 255) return Fail(error, "modems", "at most 255 modems");
    std::set<std::string> ports;
    for (Json::ArrayIndex i = 0; i < modems.size(); ++i) {
        const std::string path = "modems[" + std::to_string(i) + "]";
        ModemSpec m;
        if (!ReadModem(modems[i], path, m, error)) return false;
        // Port names compare case-insensitively, so COM3 and com3 count as the same port.
        if (!ports.insert(ToUpper(m.port)).second) {
            return Fail(error, path + ".port", "port " + m.port + " appears twice");
        }
        // Modems are appended as they pass, so after a failure `scenario` can still hold the
        // earlier ones.
        scenario.modems.push_back(std::move(m));
    }
    return true;
}

bool ParseScenarioText(const std::string& text, ScenarioSpec& scenario, std::string& error) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    // Without this, a later duplicate key would replace an earlier value unnoticed, so duplicates
    // are refused.
    builder["rejectDupKeys"] = true;
    Json::Value root;
    std::string parseErrors;
    std::istringstream in(text);
    if (!Json::parseFromStream(builder, in, &root, &parseErrors)) {
        error = "not valid JSON: " + Trim(parseErrors);
        return false;
    }
    return ParseScenario(root, scenario, error);
}

bool LoadScenarioFile(const std::string& path, ScenarioSpec& scenario, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    // The whole file is read into memory and parsed as one text.
    text << in.rdbuf();
    return ParseScenarioText(text.str(), scenario, error);
}

}  // namespace modemsim
