// The queue and the modems in SQL. Every operation takes the connection for its whole
// transaction; the claim reads candidates a page at a time, so a deep queue costs no memory.
#include "store/sql_message_store.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "codec/text_convert.h"
#include "store/schema_migrations.h"
#include "store/sql_results.h"

namespace {

// The order must match the indexes MessageFromRow reads.
const char MESSAGE_COLUMNS[] =
    "id, destination, message_text, port, state, modem_id, modem_port, modem_iccid, "
    "modem_imei, attempts, error_text, created_ms, sent_ms, host, modem_host, report_requested, "
    "report_outcome, report_code, report_time";
// The last two columns are the card's day and count from sim_cards for the modem's ICCID, or 0
// when no card row exists. ModemFromRow reads them at indexes 16 and 17.
const char MODEM_COLUMNS[] =
    "id, imei, iccid, port, module, state, rssi, operator_name, sent_day, sent_today, "
    "sent_total, failed_total, failed_in_a_row, blocked_until_ms, seen_ms, host, "
    "COALESCE((SELECT c.sent_day FROM sim_cards c WHERE c.iccid = modems.iccid), 0), "
    "COALESCE((SELECT c.sent_today FROM sim_cards c WHERE c.iccid = modems.iccid), 0)";

// Candidates a claim reads at a time from each of its lists.
constexpr int64_t CLAIM_PAGE = 32;
// The most new messages one INSERT statement holds (a power of two).
constexpr std::size_t INSERT_ROWS = 64;

// Stored as the error of sending messages that RecoverInterrupted makes unknown.
const char INTERRUPTED_ERROR[] = "the gateway stopped while the message was being sent";
// Stored as the error of the sending messages of a gateway whose lease ExpireLeases finds has run
// out.
const char LEASE_ERROR[] =
    "the gateway sending the message stopped renewing its lease (it died or lost its network)";

MessageRecord MessageFromRow(const CDbRow& row) {
    MessageRecord message;
    message.id = row.IntAt(0);
    message.destination = row.TextAt(1);
    message.text = row.TextAt(2);
    message.port = row.TextAt(3);
    // A state this program does not know is never sent again by itself.
    if (!ParseMessageState(row.TextAt(4), message.state)) message.state = MESSAGE_UNKNOWN;
    message.modemId = row.IntAt(5);
    message.modemPort = row.TextAt(6);
    message.modemIccid = row.TextAt(7);
    message.modemImei = row.TextAt(8);
    message.attempts = ClampInt32(row.IntAt(9));
    message.error = row.TextAt(10);
    message.createdMs = row.IntAt(11);
    message.sentMs = row.IntAt(12);
    message.host = row.TextAt(13);
    message.modemHost = row.TextAt(14);
    message.reportRequested = row.IntAt(15) != 0;
    if (!ParseDeliveryOutcome(row.TextAt(16), message.reportOutcome)) {
        message.reportOutcome = DELIVERY_PENDING;
    }
    // A NULL report code becomes -1. Any other value comes from the column.
    message.reportCode = row.IsNullAt(17) ? -1 : ClampInt32(row.IntAt(17));
    message.reportTime = row.TextAt(18);
    return message;
}

// `today` is the store's current UTC+8 day: a count of another day is 0 today.
ModemRecord ModemFromRow(const CDbRow& row, int64_t today) {
    ModemRecord modem;
    modem.id = row.IntAt(0);
    modem.imei = row.TextAt(1);
    modem.iccid = row.TextAt(2);
    modem.port = row.TextAt(3);
    modem.module = row.TextAt(4);
    if (!ParseModemState(row.TextAt(5), modem.state)) modem.state = MODEM_GONE;
    modem.rssi = ClampInt32(row.IntAt(6));
    modem.operatorName = row.TextAt(7);
    // A count stored for another day reads as 0.
    modem.sentToday = row.IntAt(8) == today ? row.IntAt(9) : 0;
    modem.sentTotal = row.IntAt(10);
    modem.failedTotal = row.IntAt(11);
    modem.failedInARow = ClampInt32(row.IntAt(12));
    modem.blockedUntilMs = row.IntAt(13);
    modem.seenMs = row.IntAt(14);
    modem.host = row.TextAt(15);
    // A modem without a card uses its own count for today. Otherwise the card's count is used, and
    // it is 0 when it was stored for another day.
    modem.cardSentToday =
        modem.iccid.empty() ? modem.sentToday : (row.IntAt(16) == today ? row.IntAt(17) : 0);
    return modem;
}

// The UTC+8 day the daily counters count.
int64_t DayOf(int64_t epochMs) {
    // The milliseconds are divided by 1000 to seconds for Utc8DayNumber.
    return Utc8DayNumber(epochMs / 1000);
}

// The text a modem row is known by (see the modems table): a modem by its IMEI or its card
// wherever it is, a port without either on its host.
std::string IdentityOf(const std::string& imei, const std::string& iccid, const std::string& host,
                       const std::string& port) {
    // For example, a modem with IMEI "X" gives "imei:X". Without an IMEI but with ICCID "Y" it
    // gives "iccid:Y". With neither, host "h" and port "p" give "port:h/p".
    if (!imei.empty()) return "imei:" + imei;
    if (!iccid.empty()) return "iccid:" + iccid;
    return "port:" + host + "/" + port;
}

// The queued messages of one claim list: those naming `host` and `port` ("" for those naming
// none), read a page at a time in id order.
struct ClaimList {
    // Host and port are matched exactly, so a list with both empty holds only messages that name
    // neither.
    std::string host;
    std::string port;
    std::deque<MessageRecord> waiting;
    // The id of the last message read. The next page starts after it.
    int64_t afterId = 0;
    bool exhausted = false;
};

// Reads only when the list has nothing buffered and the database may still hold more. A page
// shorter than CLAIM_PAGE marks the list exhausted, so it is not read again in this claim.
DbResult FillClaimList(CDbConnection& connection, ClaimList& list) {
    if (!list.waiting.empty() || list.exhausted) return DbResult{};
    std::vector<CDbRow> rows;
    const DbResult result = connection.Execute(
        std::string("SELECT ") + MESSAGE_COLUMNS +
            " FROM messages WHERE state = 'queued' AND host = ? AND port = ? AND id > ? "
            "ORDER BY id LIMIT ?",
        {list.host, list.port, list.afterId, CLAIM_PAGE}, &rows);
    if (!result.Ok()) return result;
    if (static_cast<int64_t>(rows.size()) < CLAIM_PAGE) list.exhausted = true;
    for (const CDbRow& row : rows) list.waiting.push_back(MessageFromRow(row));
    if (!list.waiting.empty()) list.afterId = list.waiting.back().id;
    return DbResult{};
}

}  // namespace

// The schema is brought up to date before the store exists. On failure, `store` is left as it was
// and the connection is released.
StoreResult CSqlMessageStore::Open(std::unique_ptr<CDbConnection> connection, std::string hostName,
                                   Clock nowMs, std::unique_ptr<CSqlMessageStore>& store) {
    int64_t version = 0;
    const DbResult migrated = MigrateSchema(*connection, StoreSchemaSteps(), version);
    if (!migrated.Ok()) return FromDb(migrated);
    store.reset(new CSqlMessageStore(std::move(connection), std::move(hostName), std::move(nowMs)));
    return StoreResult{};
}

// Whether the database is shared by hosts is asked once here. RecoverInterrupted then relies on it
// for the store's whole life.
CSqlMessageStore::CSqlMessageStore(std::unique_ptr<CDbConnection> connection, std::string hostName,
                                   Clock nowMs)
    : m_connection(std::move(connection)),
      m_hostName(std::move(hostName)),
      m_shared(m_connection->SharedByHosts()),
      m_nowMs(std::move(nowMs)) {}

const std::string& CSqlMessageStore::HostName() const {
    return m_hostName;
}

bool CSqlMessageStore::SharedByHosts() const {
    return m_shared;
}

// Taken from the store's clock, not the database's, so it agrees with the day RecordOutcome
// writes.
int64_t CSqlMessageStore::Today() const {
    return DayOf(m_nowMs());
}

// ---- the queue ----------------------------------------------------------------------------

StoreResult CSqlMessageStore::Enqueue(const std::vector<NewMessage>& messages,
                                      std::vector<int64_t>& ids) {
    // Concurrent calls are committed together. The request lives on this caller's stack and stays
    // valid because the call returns only once the request is marked done.
    ids.clear();
    if (messages.empty()) return StoreResult{};
    PendingEnqueue request{&messages, &ids, StoreResult{}, false};
    std::unique_lock<std::mutex> pending(m_pendingMutex);
    m_pending.push_back(&request);
    // While another caller commits, this one waits. When woken, it finds its request done, or it
    // becomes the next committer for requests that arrived during that commit.
    while (!request.done) {
        if (m_committing) {
            m_groupCommitted.wait(pending);
            continue;
        }
        // This caller commits every request waiting now, its own among them.
        m_committing = true;
        std::vector<PendingEnqueue*> group;
        // The group is every request pending now. Requests that arrive later wait for the next
        // group.
        group.swap(m_pending);
        // The pending mutex is released during the commit, so new callers can queue while the
        // connection is busy.
        pending.unlock();
        {
            std::lock_guard<std::mutex> connection(m_connectionMutex);
            CommitGroup(group);
        }
        pending.lock();
        // Done is set under the pending mutex before waking the others, so each waiter sees its
        // result in place.
        for (PendingEnqueue* member : group) member->done = true;
        m_committing = false;
        m_groupCommitted.notify_all();
    }
    return request.result;
}

// Tries the whole group in one transaction. If that fails and the group has more than one request,
// it tries each request in a transaction of its own, so one bad request does not fail the others.
void CSqlMessageStore::CommitGroup(const std::vector<PendingEnqueue*>& group) {
    const int64_t now = m_nowMs();
    {
        // Every request's messages in one list, inserted together: a few statements for the
        // whole group. Their ids ascend in the list's order, so each request's come in a run.
        std::vector<const NewMessage*> all;
        for (const PendingEnqueue* member : group) {
            for (const NewMessage& message : *member->messages) all.push_back(&message);
        }
        std::vector<int64_t> ids;
        // Exclusive: the ids of new messages become visible in id order (see TRANSACTION_t).
        CDbTransaction transaction(*m_connection, TRANSACTION_EXCLUSIVE);
        DbResult result = transaction.Started();
        if (result.Ok()) result = InsertMessages(all, now, ids);
        if (result.Ok()) result = transaction.Commit();
        if (result.Ok()) {
            // Each request takes the next run of ids. For example, requests of 2 and 3 messages
            // take ids[0..2) and ids[2..5).
            std::size_t at = 0;
            for (PendingEnqueue* member : group) {
                const std::size_t count = member->messages->size();
                member->ids->assign(ids.begin() + static_cast<std::ptrdiff_t>(at),
                                    ids.begin() + static_cast<std::ptrdiff_t>(at + count));
                at += count;
            }
        }
        // A single request gets the shared transaction's failure directly, since trying it alone
        // would repeat the same work.
        if (result.Ok() || group.size() == 1) {
            for (PendingEnqueue* member : group) {
                member->result = FromDb(result);
                if (!result.Ok()) member->ids->clear();
            }
            return;
        }
    }
    // The shared transaction failed: each request alone, so that each gets its own answer.
    for (PendingEnqueue* member : group) {
        CDbTransaction transaction(*m_connection, TRANSACTION_EXCLUSIVE);
        DbResult result = transaction.Started();
        std::vector<const NewMessage*> own;
        for (const NewMessage& message : *member->messages) own.push_back(&message);
        if (result.Ok()) result = InsertMessages(own, now, *member->ids);
        if (result.Ok()) result = transaction.Commit();
        member->result = FromDb(result);
        if (!result.Ok()) member->ids->clear();
    }
}

// Splits the list into statements of 64, 32, 16 and so on rows. Ids come back ascending in the
// list's order. Any failure returns at once and leaves the caller to roll back.
DbResult CSqlMessageStore::InsertMessages(const std::vector<const NewMessage*>& messages,
                                          int64_t nowMs, std::vector<int64_t>& ids) {
    ids.clear();
    ids.reserve(messages.size());
    std::vector<CDbRow> rows;
    std::vector<DbValue> parameters;
    for (std::size_t at = 0; at < messages.size();) {
        // Several rows per statement saves a round trip to a server per message. The row
        // counts are powers of two, so the connection prepares a few statement texts only.
        std::size_t count = INSERT_ROWS;
        while (count > messages.size() - at) count /= 2;
        std::string sql =
            "INSERT INTO messages (destination, message_text, port, host, state, created_ms, "
            "report_requested, report_outcome) VALUES ";
        parameters.clear();
        for (std::size_t i = 0; i < count; ++i) {
            const NewMessage& message = *messages[at + i];
            // Seven placeholders per row, matching the seven values added for each message.
            sql += i == 0 ? "(?, ?, ?, ?, 'queued', ?, ?, ?)" : ", (?, ?, ?, ?, 'queued', ?, ?, ?)";
            parameters.insert(
                parameters.end(),
                {message.destination, message.text, message.port, message.host, nowMs,
                 static_cast<int64_t>(message.report ? 1 : 0),
                 std::string(message.report ? DeliveryOutcomeName(DELIVERY_PENDING) : "")});
        }
        rows.clear();
        const DbResult result = m_connection->Execute(sql + " RETURNING id", parameters, &rows);
        if (!result.Ok()) return result;
        // Every row must return its id. Otherwise the ids cannot be paired with the requests.
        if (rows.size() != count) return DbResult{DB_FAILED, "no id for a new message"};
        // The rows take their ids in the order of the VALUES list, ascending; RETURNING may
        // list them in another order.
        std::vector<int64_t> taken;
        for (const CDbRow& row : rows) taken.push_back(row.IntAt(0));
        std::sort(taken.begin(), taken.end());
        ids.insert(ids.end(), taken.begin(), taken.end());
        at += count;
    }
    return DbResult{};
}

// An id with no row gives STORE_NOT_FOUND.
StoreResult CSqlMessageStore::GetMessage(int64_t id, MessageRecord& message) {
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    std::vector<CDbRow> rows;
    const DbResult result = m_connection->Execute(
        std::string("SELECT ") + MESSAGE_COLUMNS + " FROM messages WHERE id = ?", {id}, &rows);
    if (!result.Ok()) return FromDb(result);
    if (rows.empty()) return StoreResult{STORE_NOT_FOUND, "no message " + std::to_string(id)};
    message = MessageFromRow(rows.front());
    return StoreResult{};
}

// Pages by id like ListInbox, either over all states or over the one named in the filter. A limit
// of 0 or less returns nothing without a query.
StoreResult CSqlMessageStore::ListMessages(const MessageFilter& filter,
                                           std::vector<MessageRecord>& messages) {
    messages.clear();
    if (filter.limit <= 0) return StoreResult{};
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    std::vector<CDbRow> rows;
    const int64_t limit = filter.limit;
    const DbResult result =
        filter.anyState
            ? m_connection->Execute(std::string("SELECT ") + MESSAGE_COLUMNS +
                                        " FROM messages WHERE id > ? ORDER BY id LIMIT ?",
                                    {filter.afterId, limit}, &rows)
            : m_connection->Execute(
                  std::string("SELECT ") + MESSAGE_COLUMNS +
                      " FROM messages WHERE state = ? AND id > ? ORDER BY id LIMIT ?",
                  {std::string(MessageStateName(filter.state)), filter.afterId, limit}, &rows);
    if (!result.Ok()) return FromDb(result);
    messages.reserve(rows.size());
    for (const CDbRow& row : rows) messages.push_back(MessageFromRow(row));
    return StoreResult{};
}

StoreResult CSqlMessageStore::CountMessages(MessageCounts& counts) {
    counts = MessageCounts{};
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    std::vector<CDbRow> rows;
    const DbResult result =
        m_connection->Execute("SELECT state, COUNT(*) FROM messages GROUP BY state", {}, &rows);
    if (!result.Ok()) return FromDb(result);
    // State names this program cannot parse are all counted under MESSAGE_UNKNOWN. The counts are
    // added because several names can fall there.
    for (const CDbRow& row : rows) {
        MESSAGE_STATE_t state = MESSAGE_UNKNOWN;
        if (!ParseMessageState(row.TextAt(0), state)) state = MESSAGE_UNKNOWN;
        counts.byState[state] += row.IntAt(1);
    }
    return StoreResult{};
}

// Chooses the oldest queued message that one of the idle modems may send, and marks it sending on
// the chosen modem in one transaction. Returns STORE_NOT_FOUND when no message fits or no given
// modem exists.
StoreResult CSqlMessageStore::Claim(const std::vector<int64_t>& idleModemIds,
                                    const ModemChooser& choose, ClaimedMessage& claimed) {
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    CDbTransaction transaction(*m_connection, TRANSACTION_WRITE);
    if (!transaction.Started().Ok()) return FromDb(transaction.Started());
    const int64_t today = Today();

    // The given modems, once each, in the order given.
    std::vector<ModemRecord> idle;
    // Ids that repeat, or that have no modem row, are skipped.
    for (int64_t id : idleModemIds) {
        const bool repeated = std::any_of(idle.begin(), idle.end(),
                                          [id](const ModemRecord& m) { return m.id == id; });
        if (repeated) continue;
        ModemRecord modem;
        bool found = false;
        const DbResult read = ReadModem(id, today, modem, found);
        if (!read.Ok()) return FromDb(read);
        if (found) idle.push_back(std::move(modem));
    }
    const StoreResult nothing{STORE_NOT_FOUND, "nothing to claim"};
    if (idle.empty()) return nothing;

    // One list for the messages that name neither host nor port, and for each host and port
    // of the given modems one for the messages that name that host, that port, or both; the
    // oldest head of them all is the next candidate.
    std::vector<ClaimList> lists(1);
    const auto addList = [&lists](const std::string& host, const std::string& port) {
        const bool listed = std::any_of(lists.begin(), lists.end(), [&](const ClaimList& l) {
            return l.host == host && l.port == port;
        });
        if (!listed) lists.push_back(ClaimList{host, port, {}, 0, false});
    };
    // For example, one modem on host h and port p gives the lists (h, ""), (h, p) and ("", p),
    // besides ("", "").
    for (const ModemRecord& modem : idle) {
        addList(modem.host, "");
        addList(modem.host, modem.port);
        addList("", modem.port);
    }
    // Merges the lists by id. Each pass takes the smallest head among them, so the queue is served
    // oldest first without reading it all.
    for (;;) {
        ClaimList* oldest = nullptr;
        for (ClaimList& list : lists) {
            const DbResult filled = FillClaimList(*m_connection, list);
            if (!filled.Ok()) return FromDb(filled);
            if (!list.waiting.empty() &&
                (oldest == nullptr || list.waiting.front().id < oldest->waiting.front().id)) {
                oldest = &list;
            }
        }
        if (oldest == nullptr) return nothing;
        MessageRecord candidate = std::move(oldest->waiting.front());
        oldest->waiting.pop_front();

        std::vector<int64_t> tried;
        // Only a message tried before can have message_tries rows. A modem that already tried it
        // is not offered again.
        if (candidate.attempts > 0) {
            std::vector<CDbRow> rows;
            const DbResult read = m_connection->Execute(
                "SELECT modem_id FROM message_tries WHERE message_id = ?", {candidate.id}, &rows);
            if (!read.Ok()) return FromDb(read);
            for (const CDbRow& row : rows) tried.push_back(row.IntAt(0));
        }
        std::vector<ModemRecord> able;
        for (const ModemRecord& modem : idle) {
            // An empty host or port in the message fits any modem.
            const bool hostFits = candidate.host.empty() || candidate.host == modem.host;
            const bool portFits = candidate.port.empty() || candidate.port == modem.port;
            const bool triedBefore = std::find(tried.begin(), tried.end(), modem.id) != tried.end();
            if (hostFits && portFits && !triedBefore) able.push_back(modem);
        }
        // A candidate no modem can take is dropped for the rest of this claim. It is not
        // revisited.
        if (able.empty()) continue;
        const int chosen = choose(candidate, able);
        // An index outside `able` skips this candidate, the same as when no modem fits.
        if (chosen < 0 || static_cast<std::size_t>(chosen) >= able.size()) continue;
        const ModemRecord& modem = able[static_cast<std::size_t>(chosen)];

        // The candidate's row, unless another store's claim holds it now: that one takes it.
        std::vector<CDbRow> changed;
        // Locks the row where the connection supports row locks. A row no longer queued is skipped
        // here.
        DbResult result =
            m_connection->Execute("SELECT id FROM messages WHERE id = ? AND state = 'queued'" +
                                      m_connection->RowLockClause(),
                                  {candidate.id}, &changed);
        if (!result.Ok()) return FromDb(result);
        if (changed.empty()) continue;
        changed.clear();
        // The update checks queued again, so on a database without row locks only one claim
        // changes the row.
        result = m_connection->Execute(
            "UPDATE messages SET state = 'sending', modem_id = ?, modem_host = ?, "
            "modem_port = ?, modem_iccid = ?, modem_imei = ?, attempts = attempts + 1 "
            "WHERE id = ? AND state = 'queued' RETURNING id",
            {modem.id, modem.host, modem.port, modem.iccid, modem.imei, candidate.id}, &changed);
        if (!result.Ok()) return FromDb(result);
        if (changed.empty()) continue;  // taken meanwhile
        // Records the modem as tried. The conflict clause keeps a second claim by the same modem
        // from failing.
        result = m_connection->Execute(
            "INSERT INTO message_tries (message_id, modem_id) VALUES (?, ?) "
            "ON CONFLICT (message_id, modem_id) DO NOTHING",
            {candidate.id, modem.id});
        if (!result.Ok()) return FromDb(result);
        result = transaction.Commit();
        if (!result.Ok()) return FromDb(result);

        // The returned message is built to match the row just written, without reading the row
        // back.
        candidate.state = MESSAGE_SENDING;
        candidate.modemId = modem.id;
        candidate.modemHost = modem.host;
        candidate.modemPort = modem.port;
        candidate.modemIccid = modem.iccid;
        candidate.modemImei = modem.imei;
        candidate.attempts += 1;
        claimed.message = std::move(candidate);
        claimed.modem = modem;
        return StoreResult{};
    }
}

// Only the modem that holds the message as sending may record its outcome; any other call gives
// STORE_CONFLICT. The message state, report references, modem counters and card count change in
// one transaction, and `modem` gets the modem as it stands after it.
StoreResult CSqlMessageStore::RecordOutcome(int64_t messageId, int64_t modemId,
                                            const MessageOutcome& outcome, ModemRecord& modem) {
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    CDbTransaction transaction(*m_connection, TRANSACTION_WRITE);
    if (!transaction.Started().Ok()) return FromDb(transaction.Started());
    const int64_t now = m_nowMs();
    const int64_t today = DayOf(now);

    std::vector<CDbRow> rows;
    DbResult result = m_connection->Execute(
        "SELECT state, modem_id, report_requested FROM messages WHERE id = ?", {messageId}, &rows);
    if (!result.Ok()) return FromDb(result);
    if (rows.empty())
        return StoreResult{STORE_NOT_FOUND, "no message " + std::to_string(messageId)};
    if (rows.front().TextAt(0) != MessageStateName(MESSAGE_SENDING) ||
        rows.front().IntAt(1) != modemId) {
        return StoreResult{STORE_CONFLICT, "message " + std::to_string(messageId) +
                                               " is not being sent by modem " +
                                               std::to_string(modemId)};
    }
    const bool reportRequested = rows.front().IntAt(2) != 0;

    // Retry puts the message back in the queue; unknown leaves it for a person to decide.
    MESSAGE_STATE_t state = MESSAGE_SENT;
    switch (outcome.outcome) {
        case OUTCOME_SENT:
            state = MESSAGE_SENT;
            break;
        case OUTCOME_RETRY:
            state = MESSAGE_QUEUED;
            break;
        case OUTCOME_FAILED:
            state = MESSAGE_FAILED;
            break;
        case OUTCOME_UNKNOWN:
            state = MESSAGE_UNKNOWN;
            break;
    }
    // Only while it is still this modem's: another store may have made it `unknown` since it
    // was read (ExpireLeases), and that stays.
    const std::string stateName = MessageStateName(state);
    rows.clear();
    // The sent time is written only for a sent message; any other outcome writes an empty DbValue.
    result = m_connection->Execute(
        "UPDATE messages SET state = ?, error_text = ?, sent_ms = ? "
        "WHERE id = ? AND state = 'sending' AND modem_id = ? RETURNING id",
        {stateName, outcome.error, state == MESSAGE_SENT ? DbValue(now) : DbValue(), messageId,
         modemId},
        &rows);
    if (!result.Ok()) return FromDb(result);
    if (rows.empty()) {
        return StoreResult{STORE_CONFLICT, "message " + std::to_string(messageId) +
                                               " is no longer being sent by modem " +
                                               std::to_string(modemId)};
    }
    // Part numbers start at 1, in the order of the references. A part already recorded keeps its
    // reference.
    if (state == MESSAGE_SENT && reportRequested) {
        // The parts' references, for the delivery reports to come.
        for (std::size_t part = 0; part < outcome.references.size(); ++part) {
            result = m_connection->Execute(
                "INSERT INTO message_references (message_id, part, modem_id, reference) "
                "VALUES (?, ?, ?, ?) ON CONFLICT (message_id, part) DO NOTHING",
                {messageId, static_cast<int64_t>(part + 1), modemId,
                 static_cast<int64_t>(outcome.references[part])});
            if (!result.Ok()) return FromDb(result);
        }
    }

    bool found = false;
    result = ReadModem(modemId, today, modem, found);
    if (!result.Ok()) return FromDb(result);
    // An unknown outcome leaves the modem's counters as they were. A retry counts as a failure,
    // like a failed message.
    if (found && outcome.outcome != OUTCOME_UNKNOWN) {
        if (outcome.outcome == OUTCOME_SENT) {
            modem.sentToday += 1;  // ReadModem counted another day's messages as 0
            modem.sentTotal += 1;
            modem.failedInARow = 0;
        } else {
            modem.failedTotal += 1;
            modem.failedInARow += 1;
        }
        result = m_connection->Execute(
            "UPDATE modems SET sent_day = ?, sent_today = ?, sent_total = ?, failed_total = ?, "
            "failed_in_a_row = ? WHERE id = ?",
            {today, modem.sentToday, modem.sentTotal, modem.failedTotal,
             static_cast<int64_t>(modem.failedInARow), modemId});
        if (!result.Ok()) return FromDb(result);
        // The card's count is kept apart from the modem's, so it follows the card from one modem
        // to another.
        if (outcome.outcome == OUTCOME_SENT && !modem.iccid.empty()) {
            // The card's count of the day, a new day starting again from 1.
            result = m_connection->Execute(
                "INSERT INTO sim_cards (iccid, sent_day, sent_today) VALUES (?, ?, 1) "
                "ON CONFLICT (iccid) DO UPDATE SET sent_today = CASE WHEN sim_cards.sent_day = "
                "excluded.sent_day THEN sim_cards.sent_today + 1 ELSE 1 END, "
                "sent_day = excluded.sent_day",
                {modem.iccid, today});
            if (!result.Ok()) return FromDb(result);
            // Read again so cardSentToday includes the count just written.
            result = ReadModem(modemId, today, modem, found);
            if (!result.Ok()) return FromDb(result);
        }
    }
    return FromDb(transaction.Commit());
}

// Makes a message that was left sending unknown. A shared database marks only the messages sent
// through this host; one not shared marks all of them and takes over other host names. `recovered`
// is set only after the commit.
StoreResult CSqlMessageStore::RecoverInterrupted(int64_t& recovered) {
    recovered = 0;
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    CDbTransaction transaction(*m_connection, TRANSACTION_WRITE);
    if (!transaction.Started().Ok()) return FromDb(transaction.Started());
    std::vector<CDbRow> rows;
    DbResult result = m_shared ? m_connection->Execute(
                                     "UPDATE messages SET state = 'unknown', error_text = ? "
                                     "WHERE state = 'sending' AND modem_host = ? RETURNING id",
                                     {std::string(INTERRUPTED_ERROR), m_hostName}, &rows)
                               : m_connection->Execute(
                                     "UPDATE messages SET state = 'unknown', error_text = ? "
                                     "WHERE state = 'sending' RETURNING id",
                                     {std::string(INTERRUPTED_ERROR)}, &rows);
    if (!result.Ok()) return FromDb(result);
    if (!m_shared) result = AdoptOtherNames();
    if (!result.Ok()) return FromDb(result);
    result = transaction.Commit();
    if (result.Ok()) recovered = static_cast<int64_t>(rows.size());
    return FromDb(result);
}

// Gives every modem and every queued message that names a host this host's name. Claim compares
// the message host with the modem host, so messages under a former name can be claimed again.
DbResult CSqlMessageStore::AdoptOtherNames() {
    DbResult result = m_connection->Execute("UPDATE modems SET host = ? WHERE host <> ?",
                                            {m_hostName, m_hostName});
    if (!result.Ok()) return result;
    return m_connection->Execute(
        "UPDATE messages SET host = ? WHERE state = 'queued' AND host <> '' AND host <> ?",
        {m_hostName, m_hostName});
}

// ---- the modems ---------------------------------------------------------------------------

DbResult CSqlMessageStore::ReadModem(int64_t modemId, int64_t today, ModemRecord& modem,
                                     bool& found) {
    std::vector<CDbRow> rows;
    const DbResult result = m_connection->Execute(
        std::string("SELECT ") + MODEM_COLUMNS + " FROM modems WHERE id = ?", {modemId}, &rows);
    found = result.Ok() && !rows.empty();
    if (found) modem = ModemFromRow(rows.front(), today);
    return result;
}

// Looks by IMEI first, then by card, and only then by this host's port, returning at most one row,
// the lowest id. A sighting with an IMEI that is unknown and no card returns no row, and
// UpsertModem then inserts a new one.
DbResult CSqlMessageStore::FindModemRow(const ModemSighting& sighting, std::vector<CDbRow>& rows) {
    const std::string select = std::string("SELECT ") + MODEM_COLUMNS + " FROM modems WHERE ";
    rows.clear();
    if (!sighting.imei.empty()) {
        const DbResult result =
            m_connection->Execute(select + "imei = ? ORDER BY id LIMIT 1", {sighting.imei}, &rows);
        if (!result.Ok() || !rows.empty()) return result;
    }
    if (!sighting.iccid.empty()) {
        // Seen without an IMEI: any row of its card. Seen with one: only a row that never
        // knew an IMEI, which can be no other modem.
        return sighting.imei.empty()
                   ? m_connection->Execute(select + "iccid = ? ORDER BY id LIMIT 1",
                                           {sighting.iccid}, &rows)
                   : m_connection->Execute(select + "iccid = ? AND imei = '' ORDER BY id LIMIT 1",
                                           {sighting.iccid}, &rows);
    }
    // Only a modem with neither IMEI nor card is known by its port.
    if (sighting.imei.empty()) {
        return m_connection->Execute(
            select + "host = ? AND port = ? AND imei = '' AND iccid = '' ORDER BY id LIMIT 1",
            {m_hostName, sighting.port}, &rows);
    }
    return DbResult{};
}

// Updates the row found for the sighting or inserts one. Then it marks any other modem shown on
// the same port of this host as gone, and reads the result back, all in one transaction.
StoreResult CSqlMessageStore::UpsertModem(const ModemSighting& sighting, ModemRecord& modem) {
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    CDbTransaction transaction(*m_connection, TRANSACTION_WRITE);
    if (!transaction.Started().Ok()) return FromDb(transaction.Started());
    const int64_t now = m_nowMs();
    const int64_t today = DayOf(now);

    std::vector<CDbRow> rows;
    DbResult result = FindModemRow(sighting, rows);
    if (!result.Ok()) return FromDb(result);
    // An IMEI once known stays when a later sighting could not read it.
    const std::string imei =
        sighting.imei.empty() && !rows.empty() ? rows.front().TextAt(1) : sighting.imei;
    const std::string identity = IdentityOf(imei, sighting.iccid, m_hostName, sighting.port);
    const std::string state = ModemStateName(sighting.state);
    const int64_t rssi = sighting.rssi;
    int64_t id = 0;
    if (!rows.empty()) {
        id = rows.front().IntAt(0);
        result = m_connection->Execute(
            "UPDATE modems SET identity = ?, host = ?, imei = ?, iccid = ?, port = ?, "
            "module = ?, state = ?, rssi = ?, operator_name = ?, seen_ms = ? WHERE id = ?",
            {identity, m_hostName, imei, sighting.iccid, sighting.port, sighting.module, state,
             rssi, sighting.operatorName, now, id});
    } else {
        rows.clear();
        result = m_connection->Execute(
            "INSERT INTO modems (identity, host, imei, iccid, port, module, state, rssi, "
            "operator_name, seen_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
            {identity, m_hostName, imei, sighting.iccid, sighting.port, sighting.module, state,
             rssi, sighting.operatorName, now},
            &rows);
        if (result.Ok() && rows.empty()) result = DbResult{DB_FAILED, "no id for a new modem"};
        if (result.Ok()) id = rows.front().IntAt(0);
    }
    if (!result.Ok()) return FromDb(result);
    // A port holds one modem: whichever was shown there before has left it.
    result = m_connection->Execute(
        "UPDATE modems SET state = 'gone' "
        "WHERE host = ? AND port = ? AND id <> ? AND state <> 'gone'",
        {m_hostName, sighting.port, id});
    if (!result.Ok()) return FromDb(result);
    bool found = false;
    // `found` is not checked, since the row was written in this transaction.
    result = ReadModem(id, today, modem, found);
    if (!result.Ok()) return FromDb(result);
    return FromDb(transaction.Commit());
}

// An unknown id gives STORE_NOT_FOUND and returns without committing.
StoreResult CSqlMessageStore::SetModemState(int64_t modemId, MODEM_STATE_t state,
                                            int64_t blockedUntilMs) {
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    CDbTransaction transaction(*m_connection, TRANSACTION_WRITE);
    if (!transaction.Started().Ok()) return FromDb(transaction.Started());
    std::vector<CDbRow> rows;
    const DbResult result = m_connection->Execute(
        "UPDATE modems SET state = ?, blocked_until_ms = ? WHERE id = ? RETURNING id",
        {std::string(ModemStateName(state)), blockedUntilMs, modemId}, &rows);
    if (!result.Ok()) return FromDb(result);
    if (rows.empty()) return StoreResult{STORE_NOT_FOUND, "no modem " + std::to_string(modemId)};
    return FromDb(transaction.Commit());
}

// All rows in id order, with counts from another day shown as 0.
StoreResult CSqlMessageStore::ListModems(std::vector<ModemRecord>& modems) {
    modems.clear();
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    const int64_t today = Today();
    std::vector<CDbRow> rows;
    const DbResult result = m_connection->Execute(
        std::string("SELECT ") + MODEM_COLUMNS + " FROM modems ORDER BY id", {}, &rows);
    if (!result.Ok()) return FromDb(result);
    modems.reserve(rows.size());
    for (const CDbRow& row : rows) modems.push_back(ModemFromRow(row, today));
    return StoreResult{};
}

// ---- hosts and leases ---------------------------------------------------------------------

StoreResult CSqlMessageStore::RenewLease(int64_t leaseMs, bool& lapsed) {
    // lapsed is true when another store had marked this gateway's lease lapsed before this
    // renewal. The lease is taken again either way, and lapsed is true only if the commit
    // succeeds.
    lapsed = false;
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    CDbTransaction transaction(*m_connection, TRANSACTION_WRITE);
    if (!transaction.Started().Ok()) return FromDb(transaction.Started());
    // The expiry uses the database's own clock, so hosts whose clocks differ still compare leases
    // alike.
    const std::string until = m_connection->EpochMsExpression() + " + ?";
    // A lease no other gateway has taken over is renewed in one statement; a gateway that
    // takes it over at the same moment waits for this one's row, and then finds it renewed.
    std::vector<CDbRow> rows;
    DbResult result = m_connection->Execute("UPDATE gateways SET lease_until_ms = " + until +
                                                " WHERE name = ? AND lapsed = 0 "
                                                "RETURNING name",
                                            {leaseMs, m_hostName}, &rows);
    if (!result.Ok()) return FromDb(result);
    // No row updated means either there is no row yet or the row was marked lapsed. A row found by
    // the select is the lapsed case.
    if (rows.empty()) {
        result = m_connection->Execute("SELECT lapsed FROM gateways WHERE name = ?", {m_hostName},
                                       &rows);
        if (!result.Ok()) return FromDb(result);
        lapsed = !rows.empty();
        result = m_connection->Execute(
            "INSERT INTO gateways (name, lease_until_ms, lapsed) VALUES (?, " + until +
                ", 0) ON CONFLICT (name) DO UPDATE SET lease_until_ms = excluded.lease_until_ms, "
                "lapsed = 0",
            {m_hostName, leaseMs});
        if (!result.Ok()) return FromDb(result);
    }
    result = transaction.Commit();
    if (!result.Ok()) lapsed = false;
    return FromDb(result);
}

// Each expired gateway's sending messages become unknown and its modems gone. `expired` is filled
// only if the commit succeeds.
StoreResult CSqlMessageStore::ExpireLeases(std::vector<ExpiredGateway>& expired) {
    expired.clear();
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    CDbTransaction transaction(*m_connection, TRANSACTION_WRITE);
    if (!transaction.Started().Ok()) return FromDb(transaction.Started());
    // Marking them lapsed first takes each run-out lease for this transaction alone: another
    // store doing the same waits for these rows and then finds them lapsed already.
    std::vector<CDbRow> names;
    DbResult result = m_connection->Execute(
        "UPDATE gateways SET lapsed = 1 WHERE lapsed = 0 AND name <> ? AND lease_until_ms < " +
            m_connection->EpochMsExpression() + " RETURNING name",
        {m_hostName}, &names);
    if (!result.Ok()) return FromDb(result);
    std::vector<ExpiredGateway> taken;
    for (const CDbRow& row : names) {
        ExpiredGateway gateway;
        gateway.name = row.TextAt(0);
        std::vector<CDbRow> changed;
        // Only the expired host's sending messages change. RecordOutcome from that host later
        // finds them no longer sending and gets STORE_CONFLICT.
        result = m_connection->Execute(
            "UPDATE messages SET state = 'unknown', error_text = ? "
            "WHERE state = 'sending' AND modem_host = ? RETURNING id",
            {std::string(LEASE_ERROR), gateway.name}, &changed);
        if (!result.Ok()) return FromDb(result);
        gateway.unknownMessages = static_cast<int64_t>(changed.size());
        changed.clear();
        // Modems already gone are not counted again.
        result = m_connection->Execute(
            "UPDATE modems SET state = 'gone' WHERE host = ? AND state <> 'gone' RETURNING id",
            {gateway.name}, &changed);
        if (!result.Ok()) return FromDb(result);
        gateway.goneModems = static_cast<int64_t>(changed.size());
        taken.push_back(std::move(gateway));
    }
    result = transaction.Commit();
    if (result.Ok()) expired = std::move(taken);
    return FromDb(result);
}
