// PostgreSQL through libpq: statements prepared once per connection and text, parameters bound
// by position, results read as text and converted by their column type.
#include "store/postgres_connection.h"

namespace {

const char POSTGRESQL_SCHEME[] = "postgresql://";
const char POSTGRES_SCHEME[] = "postgres://";

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

}  // namespace

bool IsPostgresLocation(const std::string& location) {
    return StartsWith(location, POSTGRESQL_SCHEME) || StartsWith(location, POSTGRES_SCHEME);
}

std::string UriWithoutPassword(const std::string& uri) {
    const std::size_t scheme = uri.find("://");
    if (scheme == std::string::npos) return uri;
    std::string shown = uri;
    const std::size_t start = scheme + 3;
    const std::size_t authorityEnd = shown.find_first_of("/?", start);
    const std::size_t at =
        shown.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd);
    if (at != std::string::npos && at >= start) {
        const std::size_t colon = shown.find(':', start);
        if (colon != std::string::npos && colon < at)
            shown.replace(colon + 1, at - colon - 1, "***");
    }
    const std::size_t query = shown.find('?');
    for (std::size_t sep = query; sep != std::string::npos && sep < shown.size();
         sep = shown.find('&', sep + 1)) {
        if (shown.compare(sep + 1, 9, "password=") != 0) continue;
        const std::size_t valueStart = sep + 10;
        const std::size_t valueEnd = shown.find('&', valueStart);
        shown.replace(valueStart,
                      (valueEnd == std::string::npos ? shown.size() : valueEnd) - valueStart,
                      "***");
    }
    return shown;
}

#if defined(VLCHECK_HAVE_POSTGRES)

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "platform/clock.h"

namespace {

constexpr std::size_t STATEMENT_CACHE_LIMIT = 128;

// The type ids of the columns read as numbers or bytes (PostgreSQL's pg_type catalogue).
constexpr Oid BYTEA_TYPE = 17;
constexpr Oid INT8_TYPE = 20;
constexpr Oid INT2_TYPE = 21;
constexpr Oid INT4_TYPE = 23;

// The key of the advisory lock that exclusive transactions hold: "VLCk".
constexpr int64_t EXCLUSIVE_LOCK_KEY = 0x564C436B;

// Settings every connection starts with, before the URI's own (which win) except the client
// encoding, which the texts need. Keepalives and the user time-out bound how long a call waits
// on a network that went away; they do not apply to a Unix socket.
const char* const DEFAULT_KEYWORDS[] = {
    "connect_timeout",  "keepalives",       "keepalives_idle", "keepalives_interval",
    "keepalives_count", "tcp_user_timeout", "application_name"};
const char* const DEFAULT_VALUES[] = {"5", "1", "5", "2", "3", "10000", "vlcheck"};

// The URI's user information ("user:password@") or its query ("?password=...") holds a
// password. Checked on the text before libpq parses it, so that no parse error can quote it.
bool UriHoldsPassword(const std::string& uri) {
    const std::size_t start = uri.find("://") + 3;
    const std::size_t authorityEnd = uri.find_first_of("/?", start);
    const std::string authority = uri.substr(
        start, authorityEnd == std::string::npos ? std::string::npos : authorityEnd - start);
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos) {
        return true;
    }
    const std::size_t query = uri.find('?');
    if (query == std::string::npos) return false;
    for (std::size_t at2 = query; at2 != std::string::npos; at2 = uri.find('&', at2 + 1)) {
        if (uri.compare(at2 + 1, 9, "password=") == 0) return true;
    }
    return false;
}

DB_STATUS_t StatusOfState(const char* state) {
    if (state == nullptr || std::strlen(state) != 5) return DB_FAILED;
    const std::string code(state);
    const std::string category = code.substr(0, 2);
    if (category == "23") return DB_CONSTRAINT;
    // Serialization failure, deadlock, a lock not available, a statement cancelled (its
    // time-out): trying again later may succeed.
    if (code == "40001" || code == "40P01" || code == "55P03" || code == "57014") return DB_BUSY;
    // The connection, the server shutting down or not yet up, out of resources (a full disk),
    // a system error, or a server that only reads (a standby after a fail-over).
    if (category == "08" || category == "53" || category == "58" || code == "57P01" ||
        code == "57P02" || code == "57P03" || code == "25006") {
        return DB_IO_ERROR;
    }
    return DB_FAILED;
}

// The message of libpq or the server, on one line.
std::string OneLine(const char* text) {
    std::string line = text != nullptr ? text : "";
    for (char& c : line) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line.empty() ? std::string("the database failed without a message") : line;
}

// "?" outside quoted literals and identifiers becomes "$1", "$2", ...; `count` receives how
// many there are.
std::string NumberedPlaceholders(const std::string& sql, int& count) {
    std::string numbered;
    numbered.reserve(sql.size() + 16);
    int number = 0;
    char quote = '\0';
    for (char c : sql) {
        if (quote != '\0') {
            if (c == quote) quote = '\0';  // a doubled quote closes and opens again
            numbered += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            numbered += c;
        } else if (c == '?') {
            numbered += '$' + std::to_string(++number);
        } else {
            numbered += c;
        }
    }
    count = number;
    return numbered;
}

DbValue ColumnValue(const PGresult* result, int row, int column) {
    if (PQgetisnull(result, row, column)) return std::monostate{};
    const char* text = PQgetvalue(result, row, column);
    const int size = PQgetlength(result, row, column);
    switch (PQftype(result, column)) {
        case INT8_TYPE:
        case INT4_TYPE:
        case INT2_TYPE: {
            int64_t number = 0;
            std::from_chars(text, text + size, number);
            return number;
        }
        case BYTEA_TYPE: {
            std::size_t length = 0;
            unsigned char* bytes =
                PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &length);
            if (bytes == nullptr) return std::string();
            std::string value(reinterpret_cast<const char*>(bytes), length);
            PQfreemem(bytes);
            return value;
        }
        default:
            return std::string(text, static_cast<std::size_t>(size));
    }
}

}  // namespace

std::unique_ptr<CPostgresConnection> CPostgresConnection::Open(const std::string& uri,
                                                               DbResult& result) {
    if (!IsPostgresLocation(uri)) {
        result = DbResult{DB_FAILED, "not a postgresql:// connection URI"};
        return nullptr;
    }
    if (UriHoldsPassword(uri)) {
        result = DbResult{DB_FAILED,
                          "the database URI holds a password, which would be readable on the "
                          "command line and in logs: leave it out of the URI and put it in "
                          "~/.pgpass (or the file PGPASSFILE names), or in PGPASSWORD"};
        return nullptr;
    }
    char* parseError = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &parseError);
    if (options == nullptr) {
        result = DbResult{DB_FAILED, "not a valid PostgreSQL connection URI: " +
                                         OneLine(parseError != nullptr ? parseError : "")};
        PQfreemem(parseError);
        return nullptr;
    }
    bool password = false;
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (std::strcmp(option->keyword, "password") == 0 && option->val != nullptr) {
            password = true;
        }
    }
    PQconninfoFree(options);
    if (password) {
        result = DbResult{DB_FAILED,
                          "the database URI holds a password: leave it out and put it in "
                          "~/.pgpass (or the file PGPASSFILE names), or in PGPASSWORD"};
        return nullptr;
    }

    std::vector<const char*> keywords(std::begin(DEFAULT_KEYWORDS), std::end(DEFAULT_KEYWORDS));
    std::vector<const char*> values(std::begin(DEFAULT_VALUES), std::end(DEFAULT_VALUES));
    keywords.push_back("dbname");  // expanded from the URI; its settings win over those above
    values.push_back(uri.c_str());
    keywords.push_back("client_encoding");
    values.push_back("UTF8");
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    pg_conn* connection = PQconnectdbParams(keywords.data(), values.data(), 1);
    if (connection == nullptr) {
        result = DbResult{DB_IO_ERROR, "out of memory for a database connection"};
        return nullptr;
    }
    if (PQstatus(connection) != CONNECTION_OK) {
        result = DbResult{DB_IO_ERROR, OneLine(PQerrorMessage(connection))};
        PQfinish(connection);
        return nullptr;
    }
    result = DbResult{};
    return std::unique_ptr<CPostgresConnection>(new CPostgresConnection(connection));
}

namespace {

// Notices ("relation already exists, skipping") are not errors; libpq would print them on
// standard error.
void IgnoreNotice(void*, const char*) {}

}  // namespace

CPostgresConnection::CPostgresConnection(pg_conn* connection) : m_connection(connection) {
    PQsetNoticeProcessor(m_connection, IgnoreNotice, nullptr);
}

CPostgresConnection::~CPostgresConnection() {
    PQfinish(m_connection);
}

DbResult CPostgresConnection::EnsureConnected() {
    if (PQstatus(m_connection) == CONNECTION_OK && !m_readOnly) return DbResult{};
    const uint64_t now = platform::MonotonicMs();
    if (now < m_nextTryMs) {
        return DbResult{DB_IO_ERROR, "the database is out of reach (the next try in " +
                                         std::to_string(m_nextTryMs - now) + " ms)"};
    }
    PQreset(m_connection);
    m_statements.clear();  // they lived on the lost connection
    m_inTransaction = false;
    m_readOnly = false;
    if (PQstatus(m_connection) == CONNECTION_OK) {
        m_backOffMs = 0;
        m_nextTryMs = 0;
        return DbResult{};
    }
    m_backOffMs = m_backOffMs == 0 ? POSTGRES_RECONNECT_FIRST_MS
                                   : std::min(m_backOffMs * 2, POSTGRES_RECONNECT_MAX_MS);
    m_nextTryMs = platform::MonotonicMs() + static_cast<uint64_t>(m_backOffMs);
    return DbResult{DB_IO_ERROR,
                    "the database is out of reach: " + OneLine(PQerrorMessage(m_connection))};
}

DbResult CPostgresConnection::Failure(const pg_result* answer) {
    const char* state = answer != nullptr ? PQresultErrorField(answer, PG_DIAG_SQLSTATE) : nullptr;
    // A server that only reads: a standby this connection reached, or the old primary after a
    // fail-over. The next call outside a transaction connects again, and a URI that lists
    // several hosts with target_session_attrs=read-write finds the primary.
    if (state != nullptr && std::strcmp(state, "25006") == 0) m_readOnly = true;
    const char* message = answer != nullptr ? PQresultErrorMessage(answer) : "";
    return DbResult{
        PQstatus(m_connection) != CONNECTION_OK ? DB_IO_ERROR : StatusOfState(state),
        OneLine(message != nullptr && *message != '\0' ? message : PQerrorMessage(m_connection))};
}

DbResult CPostgresConnection::Prepared(const std::string& sql, std::string& name,
                                       int& parameterCount) {
    const auto found = m_statements.find(sql);
    if (found != m_statements.end()) {
        name = found->second.name;
        parameterCount = found->second.parameterCount;
        return DbResult{};
    }
    if (m_statements.size() >= STATEMENT_CACHE_LIMIT) {
        PGresult* deallocated = PQexec(m_connection, "DEALLOCATE ALL");
        PQclear(deallocated);
        m_statements.clear();
    }
    name = "vlcheck_" + std::to_string(++m_statementNumber);
    const std::string numbered = NumberedPlaceholders(sql, parameterCount);
    PGresult* prepared = PQprepare(m_connection, name.c_str(), numbered.c_str(), 0, nullptr);
    DbResult result;
    if (prepared == nullptr || PQresultStatus(prepared) != PGRES_COMMAND_OK) {
        result = Failure(prepared);
    } else {
        m_statements.emplace(sql, Statement{name, parameterCount});
    }
    PQclear(prepared);
    return result;
}

DbResult CPostgresConnection::Execute(const std::string& sql,
                                      const std::vector<DbValue>& parameters,
                                      std::vector<CDbRow>* rows) {
    if (!m_inTransaction) {
        const DbResult connected = EnsureConnected();
        if (!connected.Ok()) return connected;
    } else if (PQstatus(m_connection) != CONNECTION_OK) {
        // The transaction went with the connection: nothing of it may run outside it.
        return DbResult{DB_IO_ERROR, "the database connection was lost during the transaction"};
    }
    std::string name;
    int parameterCount = 0;
    DbResult result = Prepared(sql, name, parameterCount);
    if (!result.Ok()) return result;
    if (static_cast<std::size_t>(parameterCount) != parameters.size()) {
        return DbResult{DB_FAILED, "parameter count does not match the statement"};
    }

    // Integers as decimal text, texts as their bytes (binary format: no zero byte ends them).
    std::vector<std::string> numbers(parameters.size());
    std::vector<const char*> values(parameters.size(), nullptr);
    std::vector<int> lengths(parameters.size(), 0);
    std::vector<int> formats(parameters.size(), 0);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (const int64_t* number = std::get_if<int64_t>(&parameters[i])) {
            numbers[i] = std::to_string(*number);
            values[i] = numbers[i].c_str();
        } else if (const std::string* text = std::get_if<std::string>(&parameters[i])) {
            if (text->size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
                return DbResult{DB_FAILED, "a text too long for the database"};
            }
            values[i] = text->data();
            lengths[i] = static_cast<int>(text->size());
            formats[i] = 1;
        }
    }
    PGresult* answer =
        PQexecPrepared(m_connection, name.c_str(), static_cast<int>(parameters.size()),
                       values.data(), lengths.data(), formats.data(), 0);
    const ExecStatusType status = answer != nullptr ? PQresultStatus(answer) : PGRES_FATAL_ERROR;
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
        if (rows != nullptr && status == PGRES_TUPLES_OK) {
            const int count = PQntuples(answer);
            const int columns = PQnfields(answer);
            rows->reserve(rows->size() + static_cast<std::size_t>(count));
            for (int r = 0; r < count; ++r) {
                CDbRow row;
                row.m_values.reserve(static_cast<std::size_t>(columns));
                for (int c = 0; c < columns; ++c) row.m_values.push_back(ColumnValue(answer, r, c));
                rows->push_back(std::move(row));
            }
        }
        result = DbResult{};
    } else {
        result = Failure(answer);
    }
    PQclear(answer);
    return result;
}

DbResult CPostgresConnection::Begin(TRANSACTION_t kind) {
    DbResult result = EnsureConnected();
    if (!result.Ok()) return result;
    // One round trip: the exclusive lock (held until the transaction ends, by whichever way it
    // ends) goes with the BEGIN in one simple query.
    const std::string begin =
        kind == TRANSACTION_EXCLUSIVE
            ? "BEGIN; SELECT pg_advisory_xact_lock(" + std::to_string(EXCLUSIVE_LOCK_KEY) + ")"
            : std::string("BEGIN");
    PGresult* answer = PQexec(m_connection, begin.c_str());
    const ExecStatusType status = answer != nullptr ? PQresultStatus(answer) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        m_inTransaction = true;
    } else {
        result = Failure(answer);
        if (PQstatus(m_connection) == CONNECTION_OK) {
            // The BEGIN may have run before the lock failed.
            PGresult* rolledBack = PQexec(m_connection, "ROLLBACK");
            PQclear(rolledBack);
        }
    }
    PQclear(answer);
    return result;
}

DbResult CPostgresConnection::Commit() {
    // A COMMIT that fails has ended the transaction all the same (rolled back); one on a lost
    // connection fails without reconnecting.
    const DbResult result = Execute("COMMIT", {});
    m_inTransaction = false;
    return result;
}

DbResult CPostgresConnection::Rollback() {
    if (PQstatus(m_connection) != CONNECTION_OK) {
        m_inTransaction = false;  // the server rolled it back when the connection went
        return DbResult{DB_IO_ERROR, "the database connection is lost"};
    }
    const DbResult result = Execute("ROLLBACK", {});
    m_inTransaction = false;
    return result;
}

std::string CPostgresConnection::IdColumnType() const {
    // A sequence never gives a number twice; exclusive transactions make the new ids of
    // messages visible in order.
    return "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
}

std::string CPostgresConnection::BytesColumnType() const {
    return "BYTEA";  // TEXT refuses a zero byte and bytes that are not UTF-8
}

std::string CPostgresConnection::RowLockClause() const {
    return " FOR UPDATE SKIP LOCKED";
}

std::string CPostgresConnection::EpochMsExpression() const {
    return "CAST(EXTRACT(EPOCH FROM clock_timestamp()) * 1000 AS BIGINT)";
}

bool CPostgresConnection::SharedByHosts() const {
    return true;
}

#endif  // VLCHECK_HAVE_POSTGRES
