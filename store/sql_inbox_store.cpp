// The receiving half of the SQL store (store/inbox_store.h), in the same portable SQL as the
// queue: the inbox, the parts of long messages that wait for the rest, the keys of what was
// stored, the on-receive command's runs and the delivery reports.
//
// A waiting part keeps its text as the hex of its UTF-16 code units; a row's text is UTF-8,
// made when the row is stored from every part's units together.
#include <algorithm>
#include <utility>

#include "codec/number_rules.h"
#include "codec/sms_status_report.h"
#include "codec/text_convert.h"
#include "platform/code_page.h"
#include "store/sql_message_store.h"
#include "store/sql_results.h"

namespace {

// The inbox row's columns in the order InboxFromRow reads them. The last is the host of the row's
// modem, or '' when no modems row has that id.
const char INBOX_COLUMNS[] =
    "id, modem_id, port, iccid, sender, message_text, sc_time, received_ms, parts, complete, "
    "COALESCE((SELECT host FROM modems WHERE modems.id = inbox.modem_id), '')";
// The parts of one long message.
const char SAME_MESSAGE[] =
    " WHERE modem_id = ? AND sender = ? AND concat_reference = ? AND concat_count = ?";

// Long messages one transaction of ExpireWaitingParts stores.
constexpr int64_t EXPIRE_PAGE = 64;
// Sent parts with a report's reference that are compared with its recipient, newest first: the
// references of one modem come round every 256 parts, so few ever wait at once.
constexpr int64_t REPORT_CANDIDATES = 16;

// A command run's states. A new run is pending; ClaimCommandRun makes it running; FinishCommandRun
// deletes it or makes it failed; RetryCommandRuns makes failed and running runs pending again.
const char RUN_PENDING[] = "pending";
const char RUN_RUNNING[] = "running";
const char RUN_FAILED[] = "failed";

// The indexes follow INBOX_COLUMNS, so the host comes from index 10 although it is set second. The
// two must change together.
InboxRecord InboxFromRow(const CDbRow& row) {
    InboxRecord record;
    record.id = row.IntAt(0);
    record.modemId = row.IntAt(1);
    record.port = row.TextAt(2);
    record.host = row.TextAt(10);
    record.iccid = row.TextAt(3);
    record.sender = row.TextAt(4);
    record.text = row.TextAt(5);
    record.time = row.TextAt(6);
    record.receivedMs = row.IntAt(7);
    record.parts = ClampInt32(row.IntAt(8));
    record.complete = row.IntAt(9) != 0;
    return record;
}

// Writes four hex digits per UTF-16 unit, starting with bits 15 to 12. For example, the unit
// 0x0041 becomes "0041". This keeps every unit of a waiting part, including half of a surrogate
// pair, so the parts can be joined unit by unit later.
std::string UnitsHex(const std::u16string& units) {
    std::string hex;
    hex.reserve(units.size() * 4);
    for (char16_t unit : units) {
        for (int shift = 12; shift >= 0; shift -= 4) hex += HEX_DIGITS[(unit >> shift) & 0x0F];
    }
    return hex;
}

// Appends the units of UnitsHex's text; a rest shorter than a unit is left out.
void AppendHexUnits(const std::string& hex, std::u16string& units) {
    // Reads four digits at a time. A six-digit string gives one unit, and its last two digits are
    // dropped.
    for (std::size_t at = 0; at + 4 <= hex.size(); at += 4) {
        unsigned char bytes[2] = {0, 0};
        HexToBytes(hex.data() + at, 4, bytes);
        units += static_cast<char16_t>((bytes[0] << 8) | bytes[1]);
    }
}

// Only a part with a reference of 0 or more, a count of at least 2 and a sequence between 1 and
// the count waits for others. Any other part, such as one with count 1, is stored alone as a whole
// message.
bool IsPartOfLongMessage(const ReceivedPart& part) {
    return part.reference >= 0 && part.partCount >= 2 && part.partSequence >= 1 &&
           part.partSequence <= part.partCount;
}

// What a long message's waiting parts are known by.
std::vector<DbValue> MessageOf(const ReceivedPart& part) {
    // The values must follow SAME_MESSAGE's placeholders: modem, sender, reference, count.
    return {part.modemId, part.sender, static_cast<int64_t>(part.reference),
            static_cast<int64_t>(part.partCount)};
}

}  // namespace

// ---- storing what came in ------------------------------------------------------------------

DbResult CSqlMessageStore::InsertInboxRow(const InboxRecord& row, int64_t reference, int64_t count,
                                          const ReceiveSettings& settings, int64_t& id) {
    // Runs inside the caller's write transaction. The inbox row and its pending command run are
    // written together, so a command run never lacks its row. A single part is passed reference -1
    // and count 0.
    std::vector<CDbRow> rows;
    DbResult result = m_connection->Execute(
        "INSERT INTO inbox (modem_id, port, iccid, sender, message_text, sc_time, received_ms, "
        "parts, complete, concat_reference, concat_count) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?) RETURNING id",
        {row.modemId, row.port, row.iccid, row.sender, row.text, row.time, row.receivedMs,
         static_cast<int64_t>(row.parts), static_cast<int64_t>(row.complete ? 1 : 0), reference,
         count},
        &rows);
    if (!result.Ok()) return result;
    // An insert that succeeds but returns no id is treated as a failure, so the caller rolls back.
    if (rows.empty()) return DbResult{DB_FAILED, "no id for a new inbox row"};
    id = rows.front().IntAt(0);
    // Without the on-receive command, no receive_commands row is made for the message.
    if (!settings.runCommand) return DbResult{};
    return m_connection->Execute("INSERT INTO receive_commands (inbox_id, state) VALUES (?, ?)",
                                 {id, std::string(RUN_PENDING)});
}

// Takes the waiting parts of `group`'s message out and stores them as one row: complete when
// every part from 1 to the count is there.
DbResult CSqlMessageStore::StoreWaitingGroup(const ReceivedPart& group,
                                             const ReceiveSettings& settings, int64_t nowMs,
                                             std::vector<int64_t>& storedIds) {
    // The DELETE returns the parts it removes, so reading and removing the group happen in one
    // statement under the caller's transaction.
    std::vector<CDbRow> rows;
    const DbResult result =
        m_connection->Execute(std::string("DELETE FROM inbox_parts") + SAME_MESSAGE +
                                  " RETURNING sequence, message_text, port, iccid, sc_time",
                              MessageOf(group), &rows);
    // No waiting parts is not an error: the result is Ok and nothing is stored.
    if (!result.Ok() || rows.empty()) return result;
    // The parts in their own order (a repeated number cannot be among them).
    std::sort(rows.begin(), rows.end(),
              [](const CDbRow& a, const CDbRow& b) { return a.IntAt(0) < b.IntAt(0); });
    // All parts' units are joined before the one conversion to UTF-8. A surrogate pair split
    // between two parts therefore becomes one character.
    std::u16string units;
    for (const CDbRow& row : rows) AppendHexUnits(row.TextAt(1), units);
    const CDbRow& last = rows.back();
    InboxRecord joined;
    joined.modemId = group.modemId;
    // The port, ICCID and time come from the part with the highest sequence.
    joined.port = last.TextAt(2);
    joined.iccid = last.TextAt(3);
    joined.sender = group.sender;
    joined.text = platform::Utf16ToUtf8(units.data(), units.size());
    joined.time = last.TextAt(4);
    joined.receivedMs = nowMs;
    joined.parts = static_cast<int32_t>(rows.size());
    // Sequences are distinct and sorted, so the count, the first and the last together prove that
    // every place is filled. For example, count 3 with sequences {1, 3} gives size 2, which is not
    // 3, so the row is incomplete with parts = 2.
    joined.complete = static_cast<int64_t>(rows.size()) == group.partCount &&
                      rows.front().IntAt(0) == 1 && last.IntAt(0) == group.partCount;
    int64_t id = 0;
    const DbResult inserted =
        InsertInboxRow(joined, group.reference, group.partCount, settings, id);
    if (inserted.Ok()) storedIds.push_back(id);
    return inserted;
}

// Every change goes into one write transaction: the key, the waiting part or inbox rows, and the
// command runs. The observer is called only after the commit. `result` tells the caller whether
// the part was known already, is waiting, or produced rows, and which rows.
StoreResult CSqlMessageStore::StoreReceived(const ReceivedPart& part,
                                            const ReceiveSettings& settings,
                                            ReceiveResult& result) {
    result = ReceiveResult{};
    // The key is checked before any database work, so a bad key changes nothing.
    if (part.key.empty() || part.key.size() > MAX_RECEIVED_KEY_BYTES) {
        return StoreResult{STORE_FAILED, "a received message's key must have 1 to " +
                                             std::to_string(MAX_RECEIVED_KEY_BYTES) + " bytes"};
    }
    {
        std::lock_guard<std::mutex> lock(m_connectionMutex);
        CDbTransaction transaction(*m_connection, TRANSACTION_WRITE);
        if (!transaction.Started().Ok()) return FromDb(transaction.Started());
        const int64_t now = m_nowMs();

        std::vector<CDbRow> rows;
        // The key is unique per modem and storage. On a conflict, DO NOTHING returns no row, which
        // is how a part read twice is recognised.
        DbResult db = m_connection->Execute(
            "INSERT INTO received_keys (modem_id, storage, received_key, received_ms) "
            "VALUES (?, ?, ?, ?) ON CONFLICT (modem_id, storage, received_key) DO NOTHING "
            "RETURNING modem_id",
            {part.modemId, part.storage, part.key, now}, &rows);
        if (!db.Ok()) return FromDb(db);
        // A known key returns without committing, so its key row is not written again.
        if (rows.empty()) {
            result.known = true;
            return StoreResult{};  // the transaction rolls back: nothing changed
        }

        InboxRecord single;
        single.modemId = part.modemId;
        single.port = part.port;
        single.iccid = part.iccid;
        single.sender = part.sender;
        single.text = platform::Utf16ToUtf8(part.text.data(), part.text.size());
        single.time = part.time;
        single.receivedMs = now;
        single.parts = 1;
        int64_t id = 0;
        // A part that is not part of a long message becomes one complete inbox row straight away.
        if (!IsPartOfLongMessage(part)) {
            db = InsertInboxRow(single, -1, 0, settings, id);
            if (!db.Ok()) return FromDb(db);
            result.storedIds.push_back(id);
        } else {
            const std::vector<DbValue> message = MessageOf(part);
            rows.clear();
            // Locks this message's waiting parts where the connection supports row locks, so two
            // stores that receive parts of one message cannot both decide they hold the last part.
            db = m_connection->Execute(std::string("SELECT sequence FROM inbox_parts") +
                                           SAME_MESSAGE + m_connection->RowLockClause(),
                                       message, &rows);
            if (!db.Ok()) return FromDb(db);
            bool alone = false;
            if (rows.empty()) {
                // Its message was stored without it a moment ago: it comes too late to join.
                std::vector<CDbRow> stored;
                std::vector<DbValue> recent = message;
                // The late part may join only a row stored within the last partWaitMs. For
                // example, with a wait of 60000 ms, a row received 30 s ago matches and one
                // received 90 s ago does not.
                recent.push_back(now - settings.partWaitMs);
                db = m_connection->Execute(std::string("SELECT id FROM inbox") + SAME_MESSAGE +
                                               " AND complete = 0 AND received_ms >= ? LIMIT 1",
                                           recent, &stored);
                if (!db.Ok()) return FromDb(db);
                // Without such a row, the part starts a new waiting group.
                alone = !stored.empty();
            } else if (std::any_of(rows.begin(), rows.end(), [&part](const CDbRow& row) {
                           return row.IntAt(0) == part.partSequence;
                       })) {
                // Its place is taken: the parts waiting belong to an older message that used
                // the same reference, which is stored with what it has.
                db = StoreWaitingGroup(part, settings, now, result.storedIds);
                if (!db.Ok()) return FromDb(db);
                // The old group is gone now, so this part starts a new group with nothing waiting.
                rows.clear();
            }
            if (alone) {
                single.complete = false;
                db = InsertInboxRow(single, part.reference, part.partCount, settings, id);
                if (!db.Ok()) return FromDb(db);
                result.storedIds.push_back(id);
            } else {
                // The text is kept as hex units so the group can be joined later without
                // converting it to UTF-8 first.
                db = m_connection->Execute(
                    "INSERT INTO inbox_parts (modem_id, port, iccid, sender, concat_reference, "
                    "concat_count, sequence, message_text, sc_time, received_ms) VALUES (?, ?, "
                    "?, ?, ?, ?, ?, ?, ?, ?)",
                    {part.modemId, part.port, part.iccid, part.sender,
                     static_cast<int64_t>(part.reference), static_cast<int64_t>(part.partCount),
                     static_cast<int64_t>(part.partSequence), UnitsHex(part.text), part.time, now});
                if (!db.Ok()) return FromDb(db);
                // The waiting sequences are distinct and none equals this one, so this part makes
                // the group whole when one fewer than the count is waiting. For example, count 3
                // with sequences 1 and 3 waiting and 2 arriving gives 2 + 1 = 3, so the group is
                // joined.
                if (static_cast<int64_t>(rows.size()) + 1 == part.partCount) {
                    db = StoreWaitingGroup(part, settings, now, result.storedIds);
                    if (!db.Ok()) return FromDb(db);
                } else {
                    result.waiting = true;
                }
            }
        }
        db = transaction.Commit();
        if (!db.Ok()) {
            // A failed commit stored nothing, so the result is reset and does not report ids that
            // do not exist.
            result = ReceiveResult{};
            return FromDb(db);
        }
    }
    // Runs after the connection mutex is released, so an observer that calls back into the store
    // does not deadlock on it.
    InboxCommitted(result.storedIds);
    return StoreResult{};
}

// Stores, as they stand, the groups whose oldest part has waited partWaitMs or more. Each page is
// its own transaction, and the connection mutex is released between pages so other calls can run.
StoreResult CSqlMessageStore::ExpireWaitingParts(const ReceiveSettings& settings,
                                                 std::vector<int64_t>& storedIds) {
    storedIds.clear();
    for (;;) {
        std::vector<int64_t> page;
        std::size_t messages = 0;
        {
            std::lock_guard<std::mutex> lock(m_connectionMutex);
            CDbTransaction transaction(*m_connection, TRANSACTION_WRITE);
            if (!transaction.Started().Ok()) return FromDb(transaction.Started());
            const int64_t now = m_nowMs();
            std::vector<CDbRow> rows;
            // Lists up to EXPIRE_PAGE groups. A group is listed once its earliest part is old
            // enough, even if later parts are newer.
            DbResult db = m_connection->Execute(
                "SELECT modem_id, sender, concat_reference, concat_count FROM inbox_parts "
                "GROUP BY modem_id, sender, concat_reference, concat_count "
                "HAVING MIN(received_ms) <= ? LIMIT ?",
                {now - settings.partWaitMs, EXPIRE_PAGE}, &rows);
            if (!db.Ok()) return FromDb(db);
            messages = rows.size();
            for (const CDbRow& row : rows) {
                ReceivedPart group;
                group.modemId = row.IntAt(0);
                group.sender = row.TextAt(1);
                group.reference = ClampInt32(row.IntAt(2));
                group.partCount = ClampInt32(row.IntAt(3));
                db = StoreWaitingGroup(group, settings, now, page);
                if (!db.Ok()) return FromDb(db);
            }
            db = transaction.Commit();
            if (!db.Ok()) return FromDb(db);
        }
        InboxCommitted(page);
        storedIds.insert(storedIds.end(), page.begin(), page.end());
        // A full page may mean more groups are left. For example, 150 groups take pages of 64, 64
        // and 22, and the short page ends the loop.
        if (static_cast<int64_t>(messages) < EXPIRE_PAGE) return StoreResult{};
    }
}

// Reports only the greatest id of a commit. An observer that needs every row reads from its last
// known id onward.
void CSqlMessageStore::InboxCommitted(const std::vector<int64_t>& storedIds) {
    if (storedIds.empty()) return;
    std::lock_guard<std::mutex> lock(m_observerMutex);
    if (m_inboxObserver) m_inboxObserver(*std::max_element(storedIds.begin(), storedIds.end()));
}

// The observer mutex keeps a replacement from running at the same time as a call to the old
// observer.
void CSqlMessageStore::SetInboxObserver(std::function<void(int64_t newestId)> observer) {
    std::lock_guard<std::mutex> lock(m_observerMutex);
    m_inboxObserver = std::move(observer);
}

// ---- the inbox -------------------------------------------------------------------------

StoreResult CSqlMessageStore::ListInbox(const InboxFilter& filter, std::vector<InboxRecord>& rows) {
    // Pages by id: the next call passes the last id returned as afterId. A limit of 0 or less
    // returns no rows without a query.
    rows.clear();
    if (filter.limit <= 0) return StoreResult{};
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    std::vector<CDbRow> found;
    const DbResult result = m_connection->Execute(
        std::string("SELECT ") + INBOX_COLUMNS + " FROM inbox WHERE id > ? ORDER BY id LIMIT ?",
        {filter.afterId, static_cast<int64_t>(filter.limit)}, &found);
    if (!result.Ok()) return FromDb(result);
    rows.reserve(found.size());
    for (const CDbRow& row : found) rows.push_back(InboxFromRow(row));
    return StoreResult{};
}

// Reads the row and the host of its modem in one query. An id with no row gives STORE_NOT_FOUND.
StoreResult CSqlMessageStore::GetInbox(int64_t id, InboxRecord& row) {
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    std::vector<CDbRow> found;
    const DbResult result = m_connection->Execute(
        std::string("SELECT ") + INBOX_COLUMNS + " FROM inbox WHERE id = ?", {id}, &found);
    if (!result.Ok()) return FromDb(result);
    if (found.empty())
        return StoreResult{STORE_NOT_FOUND, "no inbox message " + std::to_string(id)};
    row = InboxFromRow(found.front());
    return StoreResult{};
}

// Deletes the row and its command run in one transaction, so no run is left pointing at a missing
// row.
StoreResult CSqlMessageStore::DeleteInbox(int64_t id) {
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    CDbTransaction transaction(*m_connection, TRANSACTION_WRITE);
    if (!transaction.Started().Ok()) return FromDb(transaction.Started());
    std::vector<CDbRow> rows;
    DbResult result =
        m_connection->Execute("DELETE FROM inbox WHERE id = ? RETURNING id", {id}, &rows);
    if (!result.Ok()) return FromDb(result);
    if (rows.empty()) return StoreResult{STORE_NOT_FOUND, "no inbox message " + std::to_string(id)};
    // A row without a run deletes nothing here and still commits.
    result = m_connection->Execute("DELETE FROM receive_commands WHERE inbox_id = ?", {id});
    if (!result.Ok()) return FromDb(result);
    return FromDb(transaction.Commit());
}

// ---- the on-receive command's runs -----------------------------------------------------

StoreResult CSqlMessageStore::ClaimCommandRun(CommandRun& run) {
    // Holds the connection mutex across retries. Each pass is its own transaction, and the oldest
    // pending run by id is taken first.
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    for (;;) {
        CDbTransaction transaction(*m_connection, TRANSACTION_WRITE);
        if (!transaction.Started().Ok()) return FromDb(transaction.Started());
        std::vector<CDbRow> rows;
        DbResult result = m_connection->Execute(
            "SELECT id, inbox_id FROM receive_commands WHERE state = ? ORDER BY id LIMIT 1" +
                m_connection->RowLockClause(),
            {std::string(RUN_PENDING)}, &rows);
        if (!result.Ok()) return FromDb(result);
        if (rows.empty()) return StoreResult{STORE_NOT_FOUND, "no command run pending"};
        const int64_t id = rows.front().IntAt(0);
        const int64_t inboxId = rows.front().IntAt(1);
        rows.clear();
        // The update checks the state again and increments runs. A run whose state changed after
        // the select returns no row.
        result = m_connection->Execute(
            "UPDATE receive_commands SET state = ?, runs = runs + 1 WHERE id = ? AND state = ? "
            "RETURNING runs",
            {std::string(RUN_RUNNING), id, std::string(RUN_PENDING)}, &rows);
        if (!result.Ok()) return FromDb(result);
        // The failed pass ends its transaction uncommitted before the next pass starts.
        if (rows.empty()) continue;  // taken meanwhile (a database without row locks)
        const int32_t runs = ClampInt32(rows.front().IntAt(0));
        rows.clear();
        result = m_connection->Execute(
            std::string("SELECT ") + INBOX_COLUMNS + " FROM inbox WHERE id = ?", {inboxId}, &rows);
        if (!result.Ok()) return FromDb(result);
        // A run whose inbox row is missing is deleted and committed, then the loop looks for the
        // next pending run.
        if (rows.empty()) {
            // Its row was deleted: nothing to run it for.
            result = m_connection->Execute("DELETE FROM receive_commands WHERE id = ?", {id});
            if (result.Ok()) result = transaction.Commit();
            if (!result.Ok()) return FromDb(result);
            continue;
        }
        result = transaction.Commit();
        if (!result.Ok()) return FromDb(result);
        run.id = id;
        // runs counts this claim, so the first claim of a run gives 1.
        run.run = runs;
        run.message = InboxFromRow(rows.front());
        return StoreResult{};
    }
}

// Acts only on a run that is still running; for any other run it returns success and givenUp stays
// false. A success or an exhausted run is deleted; otherwise the run becomes failed and waits for
// RetryCommandRuns.
StoreResult CSqlMessageStore::FinishCommandRun(int64_t runId, bool succeeded, int32_t maxRuns,
                                               bool& givenUp) {
    givenUp = false;
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    CDbTransaction transaction(*m_connection, TRANSACTION_WRITE);
    if (!transaction.Started().Ok()) return FromDb(transaction.Started());
    std::vector<CDbRow> rows;
    DbResult result =
        m_connection->Execute("SELECT runs FROM receive_commands WHERE id = ? AND state = ?",
                              {runId, std::string(RUN_RUNNING)}, &rows);
    if (!result.Ok()) return FromDb(result);
    if (rows.empty()) return StoreResult{};  // its row was deleted meanwhile: nothing to keep
    // For example, with maxRuns 3, a third failed run has runs 3, and 3 >= 3, so it is deleted and
    // givenUp becomes true.
    const bool done = succeeded || rows.front().IntAt(0) >= maxRuns;
    result = done ? m_connection->Execute("DELETE FROM receive_commands WHERE id = ?", {runId})
                  : m_connection->Execute("UPDATE receive_commands SET state = ? WHERE id = ?",
                                          {std::string(RUN_FAILED), runId});
    if (!result.Ok()) return FromDb(result);
    result = transaction.Commit();
    if (!result.Ok()) return FromDb(result);
    givenUp = !succeeded && done;
    return StoreResult{};
}

// The delete must come before the update. Otherwise runs that are out of tries would become
// pending again and be claimed once more.
StoreResult CSqlMessageStore::RetryCommandRuns(int32_t maxRuns, int64_t& retried,
                                               std::vector<int64_t>& givenUpInboxIds) {
    retried = 0;
    givenUpInboxIds.clear();
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    CDbTransaction transaction(*m_connection, TRANSACTION_WRITE);
    if (!transaction.Started().Ok()) return FromDb(transaction.Started());
    std::vector<CDbRow> givenUp;
    DbResult result = m_connection->Execute(
        "DELETE FROM receive_commands WHERE state <> ? AND runs >= ? RETURNING inbox_id",
        {std::string(RUN_PENDING), static_cast<int64_t>(maxRuns)}, &givenUp);
    if (!result.Ok()) return FromDb(result);
    std::vector<CDbRow> again;
    // Running runs are made pending as well as failed ones, so a run claimed but never finished is
    // claimed again.
    result =
        m_connection->Execute("UPDATE receive_commands SET state = ? WHERE state <> ? RETURNING id",
                              {std::string(RUN_PENDING), std::string(RUN_PENDING)}, &again);
    if (!result.Ok()) return FromDb(result);
    result = transaction.Commit();
    if (!result.Ok()) return FromDb(result);
    // The ids are copied only after the commit, so a failed commit returns no given-up ids.
    for (const CDbRow& row : givenUp) givenUpInboxIds.push_back(row.IntAt(0));
    std::sort(givenUpInboxIds.begin(), givenUpInboxIds.end());
    retried = static_cast<int64_t>(again.size());
    return StoreResult{};
}

// ---- delivery reports ------------------------------------------------------------------

StoreResult CSqlMessageStore::RecordDeliveryReport(int64_t modemId, const DeliveryReport& report,
                                                   int64_t& messageId) {
    // Matches the report by modem, reference and recipient to one sent part. It updates that part
    // and then the message's overall outcome in one transaction. messageId stays 0 unless the
    // commit succeeds.
    messageId = 0;
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    CDbTransaction transaction(*m_connection, TRANSACTION_WRITE);
    if (!transaction.Started().Ok()) return FromDb(transaction.Started());
    std::vector<CDbRow> candidates;
    // Only parts still without a final report are candidates. Newer messages come first, so a
    // reused reference matches its latest use.
    DbResult result = m_connection->Execute(
        "SELECT r.message_id, r.part, m.destination FROM message_references r "
        "JOIN messages m ON m.id = r.message_id "
        "WHERE r.modem_id = ? AND r.reference = ? AND r.final = 0 "
        "ORDER BY r.message_id DESC, r.part LIMIT ?",
        {modemId, static_cast<int64_t>(report.reference), REPORT_CANDIDATES}, &candidates);
    if (!result.Ok()) return FromDb(result);
    // References repeat, so the recipient decides between candidates. The first candidate whose
    // destination is the same subscriber wins.
    const auto match = std::find_if(
        candidates.begin(), candidates.end(),
        [&report](const CDbRow& row) { return SameSubscriber(row.TextAt(2), report.recipient); });
    if (match == candidates.end()) {
        return StoreResult{STORE_NOT_FOUND, "no sent part matches the report"};
    }
    const int64_t id = match->IntAt(0);
    // Only the low eight bits of the status are stored and classified.
    const uint8_t status = static_cast<uint8_t>(report.status & 0xFF);
    const DELIVERY_OUTCOME_t outcome = ClassifyDeliveryStatus(status);
    // A pending status leaves final at 0, so a later report for the same part can still match it.
    result = m_connection->Execute(
        "UPDATE message_references SET status = ?, discharge_time = ?, final = ? "
        "WHERE message_id = ? AND part = ?",
        {static_cast<int64_t>(status), report.dischargeTime,
         static_cast<int64_t>(outcome == DELIVERY_PENDING ? 0 : 1), id, match->IntAt(1)});
    if (!result.Ok()) return FromDb(result);

    // The message's outcome from all its parts: failed once one failed (with that part's
    // report), delivered once every part was (with this report), else still pending.
    std::vector<CDbRow> parts;
    result = m_connection->Execute(
        "SELECT status, discharge_time FROM message_references WHERE message_id = ? ORDER BY part",
        {id}, &parts);
    if (!result.Ok()) return FromDb(result);
    // Starts as delivered with this report's code and time. The loop may change that to pending,
    // or to failed with the failed part's code and time.
    DELIVERY_OUTCOME_t overall = DELIVERY_DELIVERED;
    int64_t code = status;
    std::string time = report.dischargeTime;
    // A missing status makes the message pending, but the loop goes on because a later part may
    // have failed. For example, with part 1 delivered, part 2 without a report and part 3 failed,
    // the message is failed with part 3's code.
    for (const CDbRow& part : parts) {
        if (part.IsNullAt(0)) {
            overall = DELIVERY_PENDING;
            continue;
        }
        const DELIVERY_OUTCOME_t partOutcome =
            ClassifyDeliveryStatus(static_cast<uint8_t>(part.IntAt(0) & 0xFF));
        if (partOutcome == DELIVERY_FAILED) {
            overall = DELIVERY_FAILED;
            code = part.IntAt(0);
            time = part.TextAt(1);
            break;
        }
        if (partOutcome == DELIVERY_PENDING) overall = DELIVERY_PENDING;
    }
    result = m_connection->Execute(
        "UPDATE messages SET report_outcome = ?, report_code = ?, report_time = ? WHERE id = ?",
        {std::string(DeliveryOutcomeName(overall)), code, time, id});
    if (!result.Ok()) return FromDb(result);
    result = transaction.Commit();
    if (!result.Ok()) return FromDb(result);
    messageId = id;
    return StoreResult{};
}
