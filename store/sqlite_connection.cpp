// SQLite through its C API: prepared statements kept per text, parameters bound by position,
// rows copied out before the statement is reset.
#include "store/sqlite_connection.h"

#include <sqlite3.h>

#include <limits>

namespace {

constexpr std::size_t STATEMENT_CACHE_LIMIT = 128;

DB_STATUS_t StatusOf(int code) {
    switch (code & 0xFF) {  // the primary code of an extended one
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return DB_OK;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return DB_BUSY;
        case SQLITE_CONSTRAINT:
            return DB_CONSTRAINT;
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_PROTOCOL:
            return DB_IO_ERROR;
        default:
            return DB_FAILED;
    }
}

bool IsBlank(const char* text) {
    for (; *text != '\0'; ++text) {
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n' && *text != ';') {
            return false;
        }
    }
    return true;
}

int Bind(sqlite3_stmt* statement, int index, const DbValue& value) {
    if (const int64_t* number = std::get_if<int64_t>(&value)) {
        return sqlite3_bind_int64(statement, index, *number);
    }
    if (const std::string* text = std::get_if<std::string>(&value)) {
        if (text->size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
            return SQLITE_TOOBIG;
        }
        // The parameters outlive the statement's use: it is reset before Execute returns.
        return sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()),
                                 SQLITE_STATIC);
    }
    return sqlite3_bind_null(statement, index);
}

DbValue ColumnValue(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_NULL:
            return std::monostate{};
        case SQLITE_INTEGER:
            return static_cast<int64_t>(sqlite3_column_int64(statement, column));
        default: {
            // Text (and anything else, as its text): the bytes with their length, so a zero
            // byte inside a message text survives.
            const unsigned char* bytes = sqlite3_column_text(statement, column);
            const int size = sqlite3_column_bytes(statement, column);
            if (bytes == nullptr || size <= 0) return std::string();
            return std::string(reinterpret_cast<const char*>(bytes),
                               static_cast<std::size_t>(size));
        }
    }
}

}  // namespace

std::unique_ptr<CSqliteConnection> CSqliteConnection::Open(const std::string& path,
                                                           DbResult& result) {
    sqlite3* db = nullptr;
    const int opened =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (opened != SQLITE_OK) {
        result =
            DbResult{StatusOf(opened), db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(opened)};
        sqlite3_close_v2(db);
        return nullptr;
    }
    std::unique_ptr<CSqliteConnection> connection(new CSqliteConnection(db));
    sqlite3_busy_timeout(db, SQLITE_BUSY_WAIT_MS);
    sqlite3_extended_result_codes(db, 1);

    std::vector<CDbRow> mode;
    result = connection->Execute("PRAGMA journal_mode=WAL", {}, &mode);
    if (!result.Ok()) return nullptr;
    if (mode.empty() || mode.front().TextAt(0) != "wal") {
        result = DbResult{
            DB_FAILED, "the database cannot use a write-ahead log here (journal mode " +
                           (mode.empty() ? std::string("unknown") : mode.front().TextAt(0)) + ")"};
        return nullptr;
    }
    result = connection->Execute("PRAGMA synchronous=FULL", {});
    if (!result.Ok()) return nullptr;
    return connection;
}

CSqliteConnection::CSqliteConnection(sqlite3* db) : m_db(db) {}

CSqliteConnection::~CSqliteConnection() {
    FinalizeAll();
    sqlite3_close_v2(m_db);
}

void CSqliteConnection::FinalizeAll() {
    for (auto& entry : m_statements) sqlite3_finalize(entry.second);
    m_statements.clear();
}

DbResult CSqliteConnection::Failure(int code) const {
    return DbResult{StatusOf(code), sqlite3_errmsg(m_db)};
}

DbResult CSqliteConnection::Prepared(const std::string& sql, sqlite3_stmt*& statement) {
    const auto found = m_statements.find(sql);
    if (found != m_statements.end()) {
        statement = found->second;
        return DbResult{};
    }
    if (m_statements.size() >= STATEMENT_CACHE_LIMIT) FinalizeAll();
    const char* tail = nullptr;
    const int prepared = sqlite3_prepare_v3(m_db, sql.c_str(), static_cast<int>(sql.size() + 1),
                                            SQLITE_PREPARE_PERSISTENT, &statement, &tail);
    if (prepared != SQLITE_OK) return Failure(prepared);
    if (statement == nullptr) return DbResult{DB_FAILED, "empty statement"};
    if (tail != nullptr && !IsBlank(tail)) {
        sqlite3_finalize(statement);
        statement = nullptr;
        return DbResult{DB_FAILED, "one statement at a time"};
    }
    m_statements.emplace(sql, statement);
    return DbResult{};
}

DbResult CSqliteConnection::Execute(const std::string& sql, const std::vector<DbValue>& parameters,
                                    std::vector<CDbRow>* rows) {
    sqlite3_stmt* statement = nullptr;
    DbResult result = Prepared(sql, statement);
    if (!result.Ok()) return result;
    if (static_cast<int>(parameters.size()) != sqlite3_bind_parameter_count(statement)) {
        return DbResult{DB_FAILED, "parameter count does not match the statement"};
    }
    int code = SQLITE_OK;
    for (std::size_t i = 0; i < parameters.size() && code == SQLITE_OK; ++i) {
        code = Bind(statement, static_cast<int>(i + 1), parameters[i]);
    }
    if (code == SQLITE_OK) {
        const int columns = sqlite3_column_count(statement);
        while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
            if (rows == nullptr) continue;
            CDbRow row;
            row.m_values.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) row.m_values.push_back(ColumnValue(statement, c));
            rows->push_back(std::move(row));
        }
    }
    result = code == SQLITE_DONE ? DbResult{} : Failure(code);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return result;
}

DbResult CSqliteConnection::Begin(TRANSACTION_t kind) {
    // IMMEDIATE takes the write lock now, so two writers never both read and then find they
    // cannot write (a deadlock SQLite would answer with SQLITE_BUSY at once). That lock holds
    // the whole database, so an exclusive transaction needs nothing more.
    return Execute(kind == TRANSACTION_READ ? "BEGIN" : "BEGIN IMMEDIATE", {});
}

DbResult CSqliteConnection::Commit() {
    return Execute("COMMIT", {});
}

DbResult CSqliteConnection::Rollback() {
    return Execute("ROLLBACK", {});
}

std::string CSqliteConnection::IdColumnType() const {
    // An alias of the row id; AUTOINCREMENT keeps an id from coming back after the highest
    // row was deleted.
    return "INTEGER PRIMARY KEY AUTOINCREMENT";
}

std::string CSqliteConnection::BytesColumnType() const {
    return "TEXT";  // SQLite keeps a text's bytes as they are given
}

std::string CSqliteConnection::RowLockClause() const {
    return std::string();  // BEGIN IMMEDIATE already holds the whole database
}

std::string CSqliteConnection::EpochMsExpression() const {
    // The Julian day of the Unix epoch is 2440587.5; 'now' has millisecond precision.
    return "CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER)";
}

bool CSqliteConnection::SharedByHosts() const {
    return false;  // a file on one machine's disk
}
