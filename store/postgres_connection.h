// The PostgreSQL backend of the connection layer, on libpq's C API (its calls answer with
// results and status codes, which suits a layer that never throws).
//
// Where: a libpq connection URI, postgresql://user@host:port/dbname (or postgres://...). The
// password comes from where libpq looks for it (PGPASSFILE or ~/.pgpass, PGPASSWORD), never
// from the URI: a URI that holds one is refused, since it would stand on the command line for
// every user of the machine to read, and in scripts and logs.
//
// Dialect: "?" placeholders become "$1", "$2", ... (outside quoted literals); integers are
// sent as decimal text and texts as their bytes, so a byte text (BYTEA) keeps any byte and a
// TEXT column gets the bytes as UTF-8, the client encoding this connection sets. Ids come from
// an identity column. Transactions run at READ COMMITTED: a claim locks the one row it takes
// with FOR UPDATE SKIP LOCKED, so several gateways never take the same message nor wait for
// each other; an exclusive transaction holds a transaction-level advisory lock.
//
// A lost connection (a restarted server, a lost network) fails the call that found it with
// DB_IO_ERROR. The next calls connect again, at most once per back-off step: at once, then
// after 100 ms, doubling up to POSTGRES_RECONNECT_MAX_MS; between tries they fail at once.
// Prepared statements are made again on the new connection. TCP keepalives and a user
// time-out make a dead network show within seconds instead of the system's minutes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/db_connection.h"

struct pg_conn;
struct pg_result;

constexpr int64_t POSTGRES_RECONNECT_FIRST_MS = 100;
constexpr int64_t POSTGRES_RECONNECT_MAX_MS = 2000;

// True for a location that names a PostgreSQL database: it starts with "postgresql://" or
// "postgres://".
bool IsPostgresLocation(const std::string& location);

// The URI fit for a log line: a password in its user information or its query is replaced by
// "***".
std::string UriWithoutPassword(const std::string& uri);

class CPostgresConnection : public CDbConnection {
  public:
    // Connects; null with the reason in `result` when the URI is refused or the server cannot
    // be reached. The reason never repeats the URI.
    static std::unique_ptr<CPostgresConnection> Open(const std::string& uri, DbResult& result);

    ~CPostgresConnection() override;
    CPostgresConnection(const CPostgresConnection&) = delete;
    CPostgresConnection& operator=(const CPostgresConnection&) = delete;

    DbResult Execute(const std::string& sql, const std::vector<DbValue>& parameters,
                     std::vector<CDbRow>* rows = nullptr) override;
    DbResult Begin(TRANSACTION_t kind) override;
    DbResult Commit() override;
    DbResult Rollback() override;
    std::string IdColumnType() const override;
    std::string BytesColumnType() const override;
    std::string RowLockClause() const override;
    std::string EpochMsExpression() const override;
    bool SharedByHosts() const override;

  private:
    explicit CPostgresConnection(pg_conn* connection);

    // Connects again when the connection is lost and the back-off allows a try now.
    DbResult EnsureConnected();
    // The failure a result (null: none came) or the connection tells.
    DbResult Failure(const pg_result* answer);
    // The name and the parameter count of the statement prepared for a text.
    DbResult Prepared(const std::string& sql, std::string& name, int& parameterCount);

    pg_conn* m_connection;
    bool m_inTransaction = false;  // between a successful Begin and its Commit or Rollback
    bool m_readOnly = false;       // the server refused a write: it is a standby now
    uint64_t m_nextTryMs = 0;      // monotonic; 0: try at once
    int64_t m_backOffMs = 0;
    uint64_t m_statementNumber = 0;
    struct Statement {
        std::string name;
        int parameterCount;
    };
    // Server-side prepared statements by their text (as the store wrote it, with "?").
    std::unordered_map<std::string, Statement> m_statements;
};
