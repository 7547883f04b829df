/*
 * Simulates a modem's message storages and new-message indications. It answers AT+CPMS, AT+CNMI
 * and AT+CMGD, stores written messages, and keeps incoming parts and status reports in lists
 * sorted by due time. Tick moves time on: due parts go through Arrive, which routes them to the
 * line, stores them, or holds them while the receiving storage is full. Due reports go through
 * SendReport, held parts are retried once room appears, and pending notices are written out. Under
 * AT+CNMI mode 0, notices go into a bounded buffer that is flushed or dropped when the mode leaves
 * 0. NextWakeMs and WorkDue tell the caller's loop when Tick has work.
 */
#include "sim_inbox.h"

#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "message_notices.h"
#include "sim_clock.h"
#include "sim_log.h"
#include "sim_text.h"
#include "sms_pdu.h"

namespace modemsim {

namespace {

// Under AT+CNMI mode 0 at most this many notices are kept; Notify drops the oldest to make room
// for a new one.
constexpr size_t kModeZeroBuffer = 64;
// Status report time stamps are written in China's zone, +8 hours: 32 quarter hours.
constexpr int kReportZone = 32;
// The error a module gives for settings it does not support.
constexpr int kNotSupported = 303;

// An information response followed by the final OK, each line framed by CR LF.
std::string Ok(const std::string& lines) {
    return "\r\n" + lines + "\r\n\r\nOK\r\n";
}

std::string CmsError(int code) {
    return "\r\n+CMS ERROR: " + std::to_string(code) + "\r\n";
}

// Keeps items sorted by dueMs, then by order. upper_bound puts a new item after any item that is
// equal, and order only grows, so ties leave in insertion order. With items due 100, 100 and 200,
// a new one due 100 goes in at position 2.
template <typename Item>
void InsertByDue(std::vector<Item>& items, Item item) {
    const auto at =
        std::upper_bound(items.begin(), items.end(), item, [](const Item& a, const Item& b) {
            return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.order < b.order;
        });
    items.insert(at, std::move(item));
}

}  // namespace

CSimInbox::CSimInbox(const ModemSpec& spec, CSimLog& log)
    : m_spec(spec), m_traits(NoticeTraitsOf(*spec.family)), m_log(log) {
    m_storages["ME"] = spec.storageMe;
    m_storages["SM"] = spec.storageSm;
    // Indexing the map creates an empty "SR" storage for GSM families, so Fits and StorageCounts
    // find it.
    if (!spec.family->cdma) m_storages["SR"];
    // Messages are read from and written to "SM" unless AT+CPMS says otherwise; the MC323
    // receives into its own memory, as its modules start.
    m_mem[0] = "SM";
    m_mem[1] = "SM";
    m_mem[2] = spec.family->cdma ? "ME" : "SM";
    // Only the first three names given are used; any storage not named keeps the default set
    // above.
    for (size_t i = 0; i < spec.cpms.size() && i < 3; ++i) m_mem[i] = spec.cpms[i];
    for (size_t i = 0; i < 5; ++i) {
        // The scenario's values are taken only as a complete set of five; otherwise every position
        // gets the family's default.
        m_cnmi[i] = spec.cnmi.size() == 5 ? spec.cnmi[i] : m_traits.cnmiDefault[i];
    }
}

void CSimInbox::LogEvent(const char* event, Json::Value& entry) {
    entry["event"] = event;
    entry["port"] = m_spec.port;
    m_log.Write(entry);
}

// "MT" is treated as "ME". Indexing the map creates an empty storage for a name not seen before.
std::vector<StoredMessage>& CSimInbox::Storage(const std::string& name) {
    return m_storages[name == "MT" ? "ME" : name];
}

// A storage that does not exist counts as empty. Each storage holds at most `capacity` messages,
// counted separately.
bool CSimInbox::Fits(const std::string& storage) const {
    const auto it = m_storages.find(storage == "MT" ? "ME" : storage);
    const size_t used = it == m_storages.end() ? 0 : it->second.size();
    return static_cast<int>(used) < m_spec.capacity;
}

// Expects `messages` sorted by index, which this insert keeps. With indexes 1, 2 and 4, the scan
// moves index from 1 to 2 to 3, stops at 4, and the new message goes in as 3, just before 4.
int CSimInbox::Store(const std::string& storage, StoredMessage message) {
    std::vector<StoredMessage>& messages = Storage(storage);
    // The lowest free index, as modules fill their storages.
    int index = m_spec.family->cdma ? 0 : 1;
    for (const StoredMessage& m : messages) {
        if (m.index == index) ++index;
        if (m.index > index) break;
    }
    message.index = index;
    const auto at = std::find_if(messages.begin(), messages.end(),
                                 [index](const StoredMessage& m) { return m.index > index; });
    messages.insert(at, std::move(message));
    return index;
}

// "used,capacity" for mem1, mem2 and mem3 in that order, for example "2,50,0,50,0,50".
std::string CSimInbox::StorageCounts() const {
    std::string out;
    for (const std::string& name : m_mem) {
        const auto it = m_storages.find(name);
        const size_t used = it == m_storages.end() ? 0 : it->second.size();
        if (!out.empty()) out += ",";
        out += std::to_string(used) + "," + std::to_string(m_spec.capacity);
    }
    return out;
}

// A handler returns empty for a form it does not know, such as "AT+CPMSX". Then `handled` is false
// and the caller answers the command itself.
std::string CSimInbox::Execute(const std::string& upper, bool& handled) {
    handled = true;
    if (StartsWith(upper, "AT+CPMS")) {
        std::string reply = ExecuteCpms(upper);
        if (!reply.empty()) return reply;
    } else if (StartsWith(upper, "AT+CNMI")) {
        std::string reply = ExecuteCnmi(upper);
        if (!reply.empty()) return reply;
    } else if (StartsWith(upper, "AT+CMGD")) {
        std::string reply = ExecuteCmgd(upper);
        if (!reply.empty()) return reply;
    }
    handled = false;
    return std::string();
}

std::string CSimInbox::ExecuteCpms(const std::string& upper) {
    if (upper == "AT+CPMS?") {
        // Six numbers; storage i uses numbers 2i and 2i+1.
        std::vector<std::string> numbers = SplitArguments(StorageCounts());
        std::string line = "+CPMS: ";
        for (int i = 0; i < 3; ++i) {
            line += (i ? "," : "") +
                    ("\"" + m_mem[i] + "\"," + numbers[2 * i] + "," + numbers[2 * i + 1]);
        }
        return Ok(line);
    }
    if (upper == "AT+CPMS=?") {
        const std::string both = "(\"ME\",\"SM\")";
        return Ok("+CPMS: " + (m_spec.family->cdma ? both : "(\"ME\",\"SM\",\"SR\")") + "," + both +
                  "," + both);
    }
    if (!StartsWith(upper, "AT+CPMS=")) return std::string();
    // Skips the 8 characters of "AT+CPMS=".
    std::vector<std::string> args = SplitArguments(upper.substr(8));
    if (args.empty() || args.size() > 3) return CmsError(302);
    for (size_t i = 0; i < args.size(); ++i) {
        std::string& a = args[i];
        a = Unquote(a);
        if (a == "MT") a = "ME";
        // Status reports are read from "SR"; nothing is written or received into it.
        const bool reports = a == "SR" && i == 0 && !m_spec.family->cdma;
        if (a != "ME" && a != "SM" && !reports) return CmsError(302);
    }
    // The names change only once all of them have passed the check, so a bad one leaves every
    // setting as it was. Positions not given keep their storage.
    for (size_t i = 0; i < args.size(); ++i) m_mem[i] = args[i];
    return Ok("+CPMS: " + StorageCounts());
}

std::string CSimInbox::ExecuteCnmi(const std::string& upper) {
    if (upper == "AT+CNMI?") {
        std::string values;
        for (int v : m_cnmi) values += (values.empty() ? "" : ",") + std::to_string(v);
        return Ok("+CNMI: " + values);
    }
    if (upper == "AT+CNMI=?") return Ok(std::string("+CNMI: ") + m_traits.cnmiRanges);
    if (!StartsWith(upper, "AT+CNMI=")) return std::string();
    const std::vector<std::string> args = SplitArguments(upper.substr(8));
    if (args.size() > 5) return CmsError(kNotSupported);
    int wanted[5];
    // Starts from the current settings, so positions left out or empty are kept: "AT+CNMI=2,1"
    // changes only the first two.
    std::copy(std::begin(m_cnmi), std::end(m_cnmi), std::begin(wanted));
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].empty()) continue;  // left out: kept
        long long v = 0;
        if (!ParseInt(args[i], v) || v < 0 || v > 9 ||
            !CnmiAccepts(m_traits.cnmiRanges, i, static_cast<int>(v))) {
            return CmsError(kNotSupported);
        }
        wanted[i] = static_cast<int>(v);
    }
    // Worked out from the old mode, before the copy below overwrites it.
    const bool leavesModeZero = m_cnmi[0] == 0 && wanted[0] != 0;
    std::copy(std::begin(wanted), std::end(wanted), std::begin(m_cnmi));
    if (leavesModeZero) {
        // The notices kept under mode 0 go out after the OK, or are dropped.
        for (Notice& n : m_buffered) {
            // The fifth setting decides: 0 moves the kept notices to m_pending, where Tick writes
            // them once the line is free; any other value logs each one as discarded.
            if (m_cnmi[4] == 0) {
                m_pending.push_back(std::move(n));
            } else {
                Json::Value e;
                e["text"] = PrintableText(n.text);
                e["discarded"] = true;
                LogEvent("notice", e);
            }
        }
        m_buffered.clear();
    }
    return "\r\nOK\r\n";
}

std::string CSimInbox::ExecuteCmgd(const std::string& upper) {
    // Deletes act on mem1, the storage messages are read from.
    std::vector<StoredMessage>& store = Storage(m_mem[0]);
    if (upper == "AT+CMGD=?") {
        std::string list;
        for (const auto& m : store) list += (list.empty() ? "" : ",") + std::to_string(m.index);
        return Ok("+CMGD: (" + list + "),(0-4)");
    }
    if (!StartsWith(upper, "AT+CMGD=")) return std::string();
    const std::vector<std::string> args = SplitArguments(upper.substr(8));
    long long index = 0;
    long long flag = 0;
    // With only an index given, the flag stays 0 and deletes that one index.
    if (!ParseInt(args[0], index) || (args.size() > 1 && !ParseInt(args[1], flag)) || flag < 0 ||
        flag > 4) {
        return CmsError(302);
    }
    // Flag 0 deletes the index, 1 the read messages, 2 read and sent, 3 all but the unread,
    // 4 all.
    auto goes = [&](const StoredMessage& m) {
        if (flag == 0) return m.index == index;
        if (flag == 4) return true;
        if (flag == 1) return m.status == 1;
        if (flag == 2) return m.status == 1 || m.status == 3;
        return m.status != 0;
    };
    size_t deleted = 0;
    // Each message that goes is logged before the erase below. The count is only checked for flag
    // 0.
    for (const StoredMessage& m : store) {
        if (!goes(m)) continue;
        Json::Value e;
        e["storage"] = m_mem[0];
        e["index"] = m.index;
        LogEvent("deleted", e);
        ++deleted;
    }
    store.erase(std::remove_if(store.begin(), store.end(), goes), store.end());
    // Only a flag-0 delete of an index that is not there fails, with 321; other flags answer OK
    // even when nothing matched.
    if (flag == 0 && deleted == 0) return CmsError(321);
    return "\r\nOK\r\n";
}

// Stores into mem2. Full gives +CMS ERROR 322; otherwise the reply gives the index the message
// got.
std::string CSimInbox::Write(const std::string& pdu, int status) {
    if (!Fits(m_mem[1])) return CmsError(322);  // memory full
    StoredMessage message;
    message.pdu = pdu;
    message.status = status;
    const int index = Store(m_mem[1], message);
    Json::Value e;
    e["storage"] = m_mem[1];
    e["index"] = index;
    LogEvent("written", e);
    return "\r\n+CMGW: " + std::to_string(index) + "\r\n\r\nOK\r\n";
}

void CSimInbox::Start(int64_t nowMs) {
    for (const IncomingSpec& incoming : m_spec.incoming) Schedule(incoming, nowMs);
}

// Part k is due at fromMs + atMs + k·gapMs; from 1000 with atMs 500 and gapMs 200, three parts
// fall due at 1500, 1700 and 1900. The sums are done in 64 bits.
void CSimInbox::Schedule(const IncomingSpec& incoming, int64_t fromMs) {
    for (size_t k = 0; k < incoming.parts.size(); ++k) {
        const int64_t due =
            fromMs + incoming.atMs + static_cast<int64_t>(k) * static_cast<int64_t>(incoming.gapMs);
        InsertByDue(m_arrivals, Arrival{due, m_order++, incoming.parts[k]});
    }
}

// The outcome lists are used in rotation, one per call: with two lists, the third call uses the
// first again. Status j of a list falls due delayMs·(j+1) after now, so a list of two with delay
// 1000 gives reports at 1000 and 2000 ms. With no lists at all, nothing happens and nothing is
// logged.
void CSimInbox::NoteReportRequested(int reference, const std::string& destination) {
    const StatusReportSpec& spec = m_spec.statusReports;
    if (spec.outcomes.empty()) return;
    const std::vector<int>& statuses = spec.outcomes[m_reportTurn++ % spec.outcomes.size()];
    if (statuses.empty()) {
        Json::Value e;
        e["ref"] = reference;
        e["to"] = destination;
        e["routed"] = "withheld";
        LogEvent("status_report", e);
        return;
    }
    const int64_t now = NowMs();
    // Wall-clock seconds at submission; SendReport writes them into the report as the time the
    // message was taken.
    const int64_t taken = static_cast<int64_t>(std::time(nullptr));
    for (size_t j = 0; j < statuses.size(); ++j) {
        const int64_t due = now + static_cast<int64_t>(spec.delayMs) * static_cast<int64_t>(j + 1);
        InsertByDue(m_reports, Report{due, m_order++, reference, destination, taken, statuses[j]});
    }
}

void CSimInbox::Notify(const std::string& text, const std::string& body) {
    // The bytes are CR LF, the text and CR LF, then the body and CR LF when there is a body; the
    // bare text is kept for the log.
    Notice notice{"\r\n" + text + "\r\n" + (body.empty() ? "" : body + "\r\n"), text};
    // With mode above 0 the notice waits in m_pending for Tick; with mode 0 it goes into the
    // bounded buffer.
    if (m_cnmi[0] != 0) {
        m_pending.push_back(std::move(notice));
        return;
    }
    if (m_buffered.size() >= kModeZeroBuffer) m_buffered.pop_front();
    m_buffered.push_back(std::move(notice));
}

// `wasHeld` marks a part coming back from m_held; it only adds "held" to the log entry.
void CSimInbox::Arrive(const IncomingPart& part, bool wasHeld) {
    Json::Value e;
    e["from"] = part.from;
    e["text"] = part.text;
    e["coding"] = part.coding;
    if (part.concat.present) e["concat"] = ConcatEntry(part.concat);
    if (wasHeld) e["held"] = true;
    if (part.silent) e["silent"] = true;
    StoredMessage message = part.message;
    message.status = 0;  // received, unread
    const int mt = m_cnmi[1];
    // With the second AT+CNMI setting at 2, the part goes straight to the line. It is never
    // stored, so a full storage cannot hold it back.
    if (mt == 2) {
        // Routed to the line, not stored.
        e["routed"] = "direct";
        LogEvent("incoming", e);
        if (m_spec.family->cdma) {
            const std::string lines = CdmaMessageLines("^HCMT:", message);
            // The ^HCMT header line becomes the notice text, and the rest, ending in NUL and
            // Ctrl-Z, becomes its body.
            const size_t end = lines.find("\r\n");
            Notify(lines.substr(0, end), lines.substr(end + 2));
        } else {
            Notify("+CMT: ," + std::to_string(TpduLength(message.pdu)), message.pdu);
        }
        return;
    }
    const std::string storage = m_mem[2];
    if (!Fits(storage)) {
        // The module refuses it; the service centre keeps it until there is room again.
        m_held.push_back(part);
        e["storage"] = storage;
        e["waiting"] = static_cast<int>(m_held.size());
        LogEvent("held", e);
        // "{mem}" in the family's notice becomes the storage name. A family with no such notice
        // sends nothing.
        std::string full = m_traits.fullNotice;
        const size_t mem = full.find("{mem}");
        if (mem != std::string::npos) full.replace(mem, 5, storage);
        if (!full.empty()) Notify(full);
        return;
    }
    const int index = Store(storage, message);
    e["routed"] = "stored";
    e["storage"] = storage;
    e["index"] = index;
    LogEvent("incoming", e);
    // A stored part is announced only with the second setting at 1 or 3, and never when it is
    // silent.
    if ((mt == 1 || mt == 3) && !part.silent) {
        Notify(StoredMessageNotice(*m_spec.family, storage, index));
    }
}

// The time taken and the time of discharge are both written in the +8 zone. The fourth AT+CNMI
// setting routes the report: 1 sends +CDS with the PDU, 2 stores it in "SR" and sends +CDSI, and
// any other value routes it nowhere. A report that finds "SR" full is lost, not held.
void CSimInbox::SendReport(const Report& report) {
    const SmsTime taken = SmsTimeAt(report.takenEpoch, kReportZone);
    const SmsTime now = SmsTimeAt(static_cast<int64_t>(std::time(nullptr)), kReportZone);
    const std::string pdu = BuildStatusReportPdu(m_spec.serviceCentre, report.reference,
                                                 report.destination, taken, now, report.status);
    Json::Value e;
    e["ref"] = report.reference;
    e["to"] = report.destination;
    e["status"] = report.status;
    e["pdu"] = pdu;
    switch (m_cnmi[3]) {
        case 1:
            e["routed"] = "direct";
            Notify("+CDS: " + std::to_string(TpduLength(pdu)), pdu);
            break;
        case 2:
            if (!Fits("SR")) {
                e["routed"] = "lost";  // no room to keep it
                break;
            }
            {
                StoredMessage message;
                message.pdu = pdu;
                message.status = 0;
                const int index = Store("SR", message);
                e["routed"] = "stored";
                e["storage"] = "SR";
                e["index"] = index;
                Notify("+CDSI: \"SR\"," + std::to_string(index));
            }
            break;
        default:
            e["routed"] = "none";  // AT+CNMI routes no report
            break;
    }
    LogEvent("status_report", e);
}

// Held parts can go once direct routing is on, which needs no room, or once mem3 has room.
bool CSimInbox::HeldMayArrive() const {
    return !m_held.empty() && (m_cnmi[1] == 2 || Fits(m_mem[2]));
}

// Gives the milliseconds until the earliest due work: 0 if something can be done now, -1 if
// nothing is waiting. Both lists are sorted, so their fronts are the earliest. Pending notices
// count only while the line is free.
int64_t CSimInbox::NextWakeMs(int64_t nowMs, bool lineFree) const {
    int64_t wake = -1;
    auto consider = [&](int64_t dueMs) {
        const int64_t in = std::max<int64_t>(0, dueMs - nowMs);
        wake = wake < 0 ? in : std::min(wake, in);
    };
    if (!m_arrivals.empty()) consider(m_arrivals.front().dueMs);
    if (!m_reports.empty()) consider(m_reports.front().dueMs);
    if (HeldMayArrive() || (!m_pending.empty() && lineFree)) consider(nowMs);
    return wake;
}

// Unlike NextWakeMs, pending notices count even with the line busy.
bool CSimInbox::WorkDue(int64_t nowMs) const {
    return (!m_arrivals.empty() && m_arrivals.front().dueMs <= nowMs) ||
           (!m_reports.empty() && m_reports.front().dueMs <= nowMs) || HeldMayArrive() ||
           !m_pending.empty();
}

// Order: due arrivals, then due reports, then held parts that now fit, then notices. Arrivals and
// reports can add notices that go out in this same call. While listening with the line busy,
// notices wait. When not listening, they are logged as not heard and dropped.
void CSimInbox::Tick(int64_t nowMs, bool listening, bool lineFree, std::string& out) {
    while (!m_arrivals.empty() && m_arrivals.front().dueMs <= nowMs) {
        // Copied first, because the erase destroys the element.
        const IncomingPart part = m_arrivals.front().part;
        m_arrivals.erase(m_arrivals.begin());
        Arrive(part, false);
    }
    while (!m_reports.empty() && m_reports.front().dueMs <= nowMs) {
        const Report report = m_reports.front();
        m_reports.erase(m_reports.begin());
        SendReport(report);
    }
    // Room again (a delete, another receiving storage): the service centre tries again.
    while (HeldMayArrive()) {
        // HeldMayArrive has just checked for room, so Arrive stores or routes this part rather
        // than holding it again. The loop stops when storage fills or no held part is left.
        const IncomingPart part = m_held.front();
        m_held.pop_front();
        Arrive(part, true);
    }
    if (m_pending.empty() || (listening && !lineFree)) return;
    for (const Notice& n : m_pending) {
        if (listening) out += n.bytes;
        Json::Value e;
        e["text"] = PrintableText(n.text);
        e["heard"] = listening;
        LogEvent("notice", e);
    }
    m_pending.clear();
}

// Format 6 sends the text as UTF-16 big-endian bytes, so "Hi" has a length of 4; any other format
// sends the text as it is. After the header fields come the format, the body's byte length and the
// status. The body ends in NUL and Ctrl-Z.
std::string CdmaMessageLines(const char* prefix, const StoredMessage& m) {
    std::string body;
    if (m.format == 6) {
        std::vector<uint16_t> units;
        Utf8ToUtf16(m.text, units);
        body = Utf16ToBe(units);
    } else {
        body = m.text;
    }
    char header[192];
    std::snprintf(header, sizeof header, "%s%s,%04d,%02d,%02d,%02d,%02d,%02d,0,%d,%d,0,0,0,%d",
                  prefix, m.number.c_str(), m.time.year, m.time.month, m.time.day, m.time.hour,
                  m.time.minute, m.time.second, m.format, static_cast<int>(body.size()), m.status);
    // The length 2 keeps the NUL, which a literal read up to its end would stop at.
    return std::string(header) + "\r\n" + body + std::string("\0\x1A", 2);
}

}  // namespace modemsim
