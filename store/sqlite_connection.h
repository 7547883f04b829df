// The SQLite backend of the connection layer: one database file, opened in WAL mode.
//
// Durability: synchronous=FULL. In WAL mode every commit then ends with an fsync of the
// write-ahead log, so a transaction that COMMIT answered is on the disk: neither a killed
// process (kill -9) nor a lost power supply takes it back. NORMAL would keep it across a
// killed process only. The cost is one fsync per commit, which the store shares among every
// request waiting at that moment (see CSqlMessageStore's group commit).
//
// Several connections may open the same file (several stores in one process, several
// processes): a write transaction takes the database's write lock at BEGIN IMMEDIATE, and a
// connection that finds it taken waits up to SQLITE_BUSY_WAIT_MS before it answers DB_BUSY.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/db_connection.h"

struct sqlite3;
struct sqlite3_stmt;

constexpr int SQLITE_BUSY_WAIT_MS = 5000;

class CSqliteConnection : public CDbConnection {
  public:
    // Opens the database file, creating it when it does not exist; null with the reason in
    // `result` when it cannot be opened or put in WAL mode.
    static std::unique_ptr<CSqliteConnection> Open(const std::string& path, DbResult& result);

    ~CSqliteConnection() override;
    CSqliteConnection(const CSqliteConnection&) = delete;
    CSqliteConnection& operator=(const CSqliteConnection&) = delete;

    // One statement per call: a text holding more than one is refused, nothing of it run.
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
    explicit CSqliteConnection(sqlite3* db);

    DbResult Failure(int code) const;
    // The prepared statement for a text, from the cache or newly prepared into it.
    DbResult Prepared(const std::string& sql, sqlite3_stmt*& statement);
    void FinalizeAll();

    sqlite3* m_db;
    // Prepared statements by their text. The store's texts are a fixed set; the cache is
    // emptied when it grows past its bound anyway.
    std::unordered_map<std::string, sqlite3_stmt*> m_statements;
};
