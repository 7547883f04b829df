// The connection layer under the store: statements with bound parameters, rows of values,
// transactions and typed errors, behind one abstract class with one backend per database.
// The store's logic is written once on top of it, in SQL that every backend runs as it is:
//
//   placeholders   "?" in the text; a backend whose database numbers them ("$1") rewrites them
//   types          BIGINT and TEXT columns, and byte texts (BytesColumnType); NULL for "none"
//   new ids        INSERT ... RETURNING id
//   upsert         INSERT ... ON CONFLICT (column) DO UPDATE SET x = excluded.x
//
// The little that differs per database is asked of the connection: the id column's and the
// byte text's definitions (IdColumnType, BytesColumnType), the clause that locks the row a
// claim takes (RowLockClause), the database's own clock (EpochMsExpression), what a
// transaction takes at its start (Begin), and whether several hosts share the database
// (SharedByHosts).
//
// A connection is used by one thread at a time; the store serialises its callers. Nothing
// here throws: every call answers with a DbResult.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

enum DB_STATUS_t : int32_t {
    DB_OK = 0,
    DB_BUSY = 1,        // the database is locked by another connection past the wait
    DB_CONSTRAINT = 2,  // a unique or not-null rule refused the statement
    DB_IO_ERROR = 3,    // the disk or the connection failed (full, read-only, lost)
    DB_FAILED = 4,      // anything else: a malformed statement, a corrupt file, misuse
};

struct DbResult {
    DB_STATUS_t status = DB_OK;
    std::string message;  // the database's own text; empty when status is DB_OK

    bool Ok() const { return status == DB_OK; }
};

// One bound parameter or one column of a row: NULL, an integer or a text. Texts are bytes, kept
// whole (a zero byte included).
using DbValue = std::variant<std::monostate, int64_t, std::string>;

class CDbRow {
  public:
    std::vector<DbValue> m_values;

    bool IsNullAt(std::size_t column) const;
    // 0 for NULL, a text or a column past the end.
    int64_t IntAt(std::size_t column) const;
    // Empty for NULL, an integer or a column past the end.
    std::string TextAt(std::size_t column) const;
};

enum TRANSACTION_t : int32_t {
    TRANSACTION_READ = 0,   // reads only
    TRANSACTION_WRITE = 1,  // will write: takes the database's write lock at its start
    // Will write, and runs alone among the exclusive transactions of every connection to the
    // database: the schema's steps, and new rows whose ids must become visible in id order
    // (a reader that pages "after id N" then never misses a row committed later below N).
    TRANSACTION_EXCLUSIVE = 2,
};

class CDbConnection {
  public:
    virtual ~CDbConnection() = default;

    // Runs one statement; the rows it returns, if any, are appended to `rows` when given.
    virtual DbResult Execute(const std::string& sql, const std::vector<DbValue>& parameters,
                             std::vector<CDbRow>* rows = nullptr) = 0;

    virtual DbResult Begin(TRANSACTION_t kind) = 0;
    virtual DbResult Commit() = 0;
    virtual DbResult Rollback() = 0;

    // The column definition of a table's own id: an integer key that the database assigns in
    // ascending order and never gives out twice.
    virtual std::string IdColumnType() const = 0;
    // The column definition of a text kept byte for byte, whatever its bytes (a zero byte and
    // bytes that are not UTF-8 included): texts that clients and modems give. Such a column is
    // only stored and read back, never compared.
    virtual std::string BytesColumnType() const = 0;
    // Appended to a SELECT whose rows the transaction will change, so that another connection
    // neither waits for them nor takes them too (a row another transaction holds is left out);
    // empty where the write transaction already holds the whole database.
    virtual std::string RowLockClause() const = 0;
    // An SQL expression of the database's current time in UTC epoch milliseconds: one clock
    // for every host that shares the database, whatever their own clocks say.
    virtual std::string EpochMsExpression() const = 0;
    // True where gateways on several hosts may share the database (a server); false for a
    // database file that only one machine's gateway uses.
    virtual bool SharedByHosts() const = 0;
};

// A transaction that rolls back when it leaves scope without a successful Commit.
class CDbTransaction {
  public:
    CDbTransaction(CDbConnection& connection, TRANSACTION_t kind);
    ~CDbTransaction();
    CDbTransaction(const CDbTransaction&) = delete;
    CDbTransaction& operator=(const CDbTransaction&) = delete;

    // The result of Begin.
    const DbResult& Started() const { return m_started; }
    DbResult Commit();

  private:
    CDbConnection& m_connection;
    DbResult m_started;
    bool m_open = false;
};
