// The schema steps and the migration that applies them.
#include "store/schema_migrations.h"

namespace {

std::string Replaced(std::string statement, const std::string& token, const std::string& by) {
    for (std::size_t at = statement.find(token); at != std::string::npos;
         at = statement.find(token, at + by.size())) {
        statement.replace(at, token.size(), by);
    }
    return statement;
}

// The statement with the connection's column types in place of "{ID}" and "{BYTES}".
std::string ForConnection(const std::string& statement, const CDbConnection& connection) {
    return Replaced(Replaced(statement, "{ID}", connection.IdColumnType()), "{BYTES}",
                    connection.BytesColumnType());
}

// Reads the version inside the open write transaction, making its table on first use.
DbResult VersionInTransaction(CDbConnection& connection, int64_t& version) {
    DbResult made = connection.Execute(
        "CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)", {});
    if (!made.Ok()) return made;
    std::vector<CDbRow> rows;
    DbResult read = connection.Execute("SELECT version FROM schema_version", {}, &rows);
    if (!read.Ok()) return read;
    if (rows.empty()) {
        version = 0;
        return connection.Execute("INSERT INTO schema_version (version) VALUES (0)", {});
    }
    version = rows.front().IntAt(0);
    return DbResult{};
}

}  // namespace

const std::vector<SchemaStep>& StoreSchemaSteps() {
    static const std::vector<SchemaStep> steps = {
        {1,
         {
             // A modem is known by `identity`: "imei:<IMEI>", else "iccid:<ICCID>", else
             // "port:<port>". Its sent_today counts the UTC+8 day sent_day.
             "CREATE TABLE modems ("
             " id {ID},"
             " identity TEXT NOT NULL UNIQUE,"
             " imei TEXT NOT NULL DEFAULT '',"
             " iccid TEXT NOT NULL DEFAULT '',"
             " port TEXT NOT NULL DEFAULT '',"
             " module {BYTES} NOT NULL DEFAULT '',"
             " state TEXT NOT NULL,"
             " rssi BIGINT NOT NULL DEFAULT 99,"
             " operator_name {BYTES} NOT NULL DEFAULT '',"
             " sent_day BIGINT NOT NULL DEFAULT 0,"
             " sent_today BIGINT NOT NULL DEFAULT 0,"
             " sent_total BIGINT NOT NULL DEFAULT 0,"
             " failed_total BIGINT NOT NULL DEFAULT 0,"
             " failed_in_a_row BIGINT NOT NULL DEFAULT 0,"
             " blocked_until_ms BIGINT NOT NULL DEFAULT 0,"
             " seen_ms BIGINT NOT NULL DEFAULT 0)",
             // One row per destination. `port` is the only port it may go through ('' for
             // any); the modem_* columns name the modem that sent or last tried it.
             "CREATE TABLE messages ("
             " id {ID},"
             " destination TEXT NOT NULL,"
             " message_text {BYTES} NOT NULL,"
             " port TEXT NOT NULL DEFAULT '',"
             " state TEXT NOT NULL,"
             " modem_id BIGINT,"
             " modem_port TEXT NOT NULL DEFAULT '',"
             " modem_iccid TEXT NOT NULL DEFAULT '',"
             " modem_imei TEXT NOT NULL DEFAULT '',"
             " attempts BIGINT NOT NULL DEFAULT 0,"
             " error_text {BYTES} NOT NULL DEFAULT '',"
             " created_ms BIGINT NOT NULL,"
             " sent_ms BIGINT)",
             // Listing by state in id order, and the claim's oldest message per port.
             "CREATE INDEX messages_by_state ON messages (state, id)",
             "CREATE INDEX messages_by_port ON messages (state, port, id)",
             // Every modem that has taken a message, so that a retry goes to another one.
             "CREATE TABLE message_tries ("
             " message_id BIGINT NOT NULL,"
             " modem_id BIGINT NOT NULL,"
             " PRIMARY KEY (message_id, modem_id))",
         }},
        {2,
         {
             // Messages sent with each SIM card on the UTC+8 day sent_day, whichever modem it
             // was in: the daily limit is the card's.
             "CREATE TABLE sim_cards ("
             " iccid TEXT PRIMARY KEY,"
             " sent_day BIGINT NOT NULL DEFAULT 0,"
             " sent_today BIGINT NOT NULL DEFAULT 0)",
         }},
        {3,
         {
             // Hosts: a gateway is known by its name, and sends only through the modems of
             // its host. messages.host is the host a message names ('' for any);
             // modem_host that of the modem that sent or last tried it.
             "ALTER TABLE messages ADD COLUMN host TEXT NOT NULL DEFAULT ''",
             "ALTER TABLE messages ADD COLUMN modem_host TEXT NOT NULL DEFAULT ''",
             "ALTER TABLE modems ADD COLUMN host TEXT NOT NULL DEFAULT ''",
             // The claim's oldest message per host and port.
             "DROP INDEX messages_by_port",
             "CREATE INDEX messages_by_place ON messages (state, host, port, id)",
             // Each gateway's lease, on the database's clock. `lapsed` is 1 once another
             // gateway has found it run out and taken over what it left (its `sending`
             // messages are `unknown`, its modems `gone`).
             "CREATE TABLE gateways ("
             " name TEXT NOT NULL PRIMARY KEY,"
             " lease_until_ms BIGINT NOT NULL,"
             " lapsed BIGINT NOT NULL DEFAULT 0)",
         }},
        {4,
         {
             // Received messages. A long message stored without every part has complete 0;
             // concat_reference and concat_count name the long message a row holds (-1 and 0
             // for a message of one part), so that a late part finds it.
             "CREATE TABLE inbox ("
             " id {ID},"
             " modem_id BIGINT NOT NULL,"
             " port TEXT NOT NULL DEFAULT '',"
             " iccid TEXT NOT NULL DEFAULT '',"
             " sender TEXT NOT NULL,"
             " message_text {BYTES} NOT NULL,"
             " sc_time TEXT NOT NULL DEFAULT '',"
             " received_ms BIGINT NOT NULL,"
             " parts BIGINT NOT NULL,"
             " complete BIGINT NOT NULL,"
             " concat_reference BIGINT NOT NULL DEFAULT -1,"
             " concat_count BIGINT NOT NULL DEFAULT 0)",
             "CREATE INDEX inbox_by_message ON inbox (modem_id, sender, concat_reference)",
             // Parts of long messages waiting for the rest.
             "CREATE TABLE inbox_parts ("
             " id {ID},"
             " modem_id BIGINT NOT NULL,"
             " port TEXT NOT NULL DEFAULT '',"
             " iccid TEXT NOT NULL DEFAULT '',"
             " sender TEXT NOT NULL,"
             " concat_reference BIGINT NOT NULL,"
             " concat_count BIGINT NOT NULL,"
             " sequence BIGINT NOT NULL,"
             " message_text {BYTES} NOT NULL,"
             " sc_time TEXT NOT NULL DEFAULT '',"
             " received_ms BIGINT NOT NULL)",
             "CREATE INDEX inbox_parts_by_message ON inbox_parts"
             " (modem_id, sender, concat_reference, concat_count)",
             "CREATE INDEX inbox_parts_by_age ON inbox_parts (received_ms)",
             // Everything ever stored, by the modem, the storage it was kept in and what it
             // was there; kept when its inbox row is deleted.
             "CREATE TABLE received_keys ("
             " modem_id BIGINT NOT NULL,"
             " storage TEXT NOT NULL,"
             " received_key TEXT NOT NULL,"
             " received_ms BIGINT NOT NULL,"
             " PRIMARY KEY (modem_id, storage, received_key))",
             // The on-receive command's runs: 'pending', 'running' (held by a process) or
             // 'failed' (waits for the next start); `runs` counts the runs begun.
             "CREATE TABLE receive_commands ("
             " id {ID},"
             " inbox_id BIGINT NOT NULL,"
             " state TEXT NOT NULL,"
             " runs BIGINT NOT NULL DEFAULT 0)",
             "CREATE INDEX receive_commands_by_state ON receive_commands (state, id)",
             // Delivery reports: asked for or not, and the outcome of the message's parts so
             // far ('' until one was asked for; then 'pending', 'delivered' or 'failed').
             "ALTER TABLE messages ADD COLUMN report_requested BIGINT NOT NULL DEFAULT 0",
             "ALTER TABLE messages ADD COLUMN report_outcome TEXT NOT NULL DEFAULT ''",
             "ALTER TABLE messages ADD COLUMN report_code BIGINT",
             "ALTER TABLE messages ADD COLUMN report_time TEXT NOT NULL DEFAULT ''",
             // The reference each part of a sent message got from its modem, and the part's
             // latest report: its TP-ST (NULL before any) and discharge time; `final` is 1 once
             // a report decided the part, which no later report with its reference may match.
             "CREATE TABLE message_references ("
             " message_id BIGINT NOT NULL,"
             " part BIGINT NOT NULL,"
             " modem_id BIGINT NOT NULL,"
             " reference BIGINT NOT NULL,"
             " status BIGINT,"
             " discharge_time TEXT NOT NULL DEFAULT '',"
             " final BIGINT NOT NULL DEFAULT 0,"
             " PRIMARY KEY (message_id, part))",
             "CREATE INDEX message_references_by_modem ON message_references"
             " (modem_id, reference, final)",
         }},
    };
    return steps;
}

DbResult MigrateSchema(CDbConnection& connection, const std::vector<SchemaStep>& steps,
                       int64_t& version, int64_t targetVersion) {
    const int64_t latest = steps.empty() ? 0 : steps.back().version;
    if (targetVersion < 0 || targetVersion > latest) targetVersion = latest;
    for (;;) {
        // The version is read again in each step's own transaction: another process opening
        // the same database may have taken a step in the meantime.
        CDbTransaction transaction(connection, TRANSACTION_EXCLUSIVE);
        if (!transaction.Started().Ok()) return transaction.Started();
        DbResult result = VersionInTransaction(connection, version);
        if (!result.Ok()) return result;
        if (version > latest) {
            return DbResult{DB_FAILED, "the database's schema version " + std::to_string(version) +
                                           " is newer than this program's " +
                                           std::to_string(latest)};
        }
        const SchemaStep* next = nullptr;
        for (const SchemaStep& step : steps) {
            if (step.version > version && step.version <= targetVersion) {
                next = &step;
                break;
            }
        }
        if (next == nullptr) return transaction.Commit();
        for (const std::string& statement : next->statements) {
            result = connection.Execute(ForConnection(statement, connection), {});
            if (!result.Ok()) return result;
        }
        result = connection.Execute("UPDATE schema_version SET version = ?", {next->version});
        if (!result.Ok()) return result;
        result = transaction.Commit();
        if (!result.Ok()) return result;
        version = next->version;
    }
}
