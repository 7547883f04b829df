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
