// The SQLite backend: the durability settings it opens with, and its refusals as typed results.
#include "store/sqlite_connection.h"

#include <gtest/gtest.h>

#include "unit/store/store_factory.h"

namespace {

TEST(SqliteConnection, OpensWithAWriteAheadLogSyncedAtEveryCommit) {
    CSqliteTestDatabase database;
    std::unique_ptr<CDbConnection> connection = database.Connect();
    ASSERT_NE(connection, nullptr);
    std::vector<CDbRow> rows;
    ASSERT_TRUE(connection->Execute("PRAGMA journal_mode", {}, &rows).Ok());
    EXPECT_EQ(rows.at(0).TextAt(0), "wal");
    rows.clear();
    ASSERT_TRUE(connection->Execute("PRAGMA synchronous", {}, &rows).Ok());
    EXPECT_EQ(rows.at(0).IntAt(0), 2);  // FULL
}

TEST(SqliteConnection, RefusalsAreTypedResults) {
    CSqliteTestDatabase database;
    std::unique_ptr<CDbConnection> connection = database.Connect();
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(connection->Execute("CREATE TABLE t (k TEXT NOT NULL UNIQUE)", {}).Ok());
    ASSERT_TRUE(connection->Execute("INSERT INTO t VALUES (?)", {"a"}).Ok());

    struct Case {
        const char* sql;
        std::vector<DbValue> parameters;
        DB_STATUS_t status;
    };
    const Case cases[] = {
        {"INSERT INTO t VALUES (?)", {"a"}, DB_CONSTRAINT},
        {"INSERT INTO t VALUES (?)", {DbValue{}}, DB_CONSTRAINT},
        {"INSERT INTO t VALUES (?)", {}, DB_FAILED},                  // a parameter missing
        {"INSERT INTO t VALUES ('b'); DROP TABLE t", {}, DB_FAILED},  // two statements
        {"SELEC 1", {}, DB_FAILED},
    };
    for (const Case& c : cases) {
        const DbResult result = connection->Execute(c.sql, c.parameters);
        EXPECT_EQ(result.status, c.status) << c.sql;
        EXPECT_FALSE(result.message.empty()) << c.sql;
    }
    std::vector<CDbRow> rows;
    ASSERT_TRUE(connection->Execute("SELECT k FROM t", {}, &rows).Ok());
    EXPECT_EQ(rows.size(), 1u);  // nothing of the refused statements ran
}

TEST(SqliteConnection, AnUnopenableFileIsAnError) {
    DbResult result;
    EXPECT_EQ(CSqliteConnection::Open("/nonexistent-directory/x.db", result), nullptr);
    EXPECT_FALSE(result.Ok());
    EXPECT_FALSE(result.message.empty());
}

}  // namespace
