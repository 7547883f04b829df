// The PostgreSQL backend: URIs that hold a password are refused and never shown, refusals are
// typed results, texts keep every byte, and a lost connection is found again.
#include "store/postgres_connection.h"

#include <gtest/gtest.h>

#include "unit/store/store_factory.h"

namespace {

TEST(PostgresUri, APasswordIsNeverTakenNorShown) {
    struct Case {
        const char* uri;
        const char* shown;
    };
    const Case cases[] = {
        {"postgresql://gw:s3cret@db.example:5432/sms", "postgresql://gw:***@db.example:5432/sms"},
        {"postgres://gw:s3cret@db.example", "postgres://gw:***@db.example"},
        {"postgresql://gw@db.example/sms?sslmode=require&password=s3cret",
         "postgresql://gw@db.example/sms?sslmode=require&password=***"},
        {"postgresql:///sms?password=s3cret&host=/run/pg",
         "postgresql:///sms?password=***&host=/run/pg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(UriWithoutPassword(c.uri), c.shown);
        DbResult result;
        EXPECT_EQ(CPostgresConnection::Open(c.uri, result), nullptr);
        EXPECT_EQ(result.status, DB_FAILED);
        EXPECT_NE(result.message.find(".pgpass"), std::string::npos) << result.message;
        EXPECT_EQ(result.message.find("s3cret"), std::string::npos) << result.message;
    }
    EXPECT_EQ(UriWithoutPassword("postgresql://gw@db.example:5432/sms"),
              "postgresql://gw@db.example:5432/sms");
    EXPECT_TRUE(IsPostgresLocation("postgres://x"));
    EXPECT_FALSE(IsPostgresLocation("/var/lib/vlcheck/postgresql://x.db"));
}

#if defined(VLCHECK_HAVE_POSTGRES)

class PostgresConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MAKE_TEST_DATABASE_OR_SKIP(m_database, CPostgresTestDatabase::Make);
        m_connection = m_database->Connect();
        ASSERT_NE(m_connection, nullptr);
    }

    std::unique_ptr<CTestDatabase> m_database;
    std::unique_ptr<CDbConnection> m_connection;
};

TEST_F(PostgresConnectionTest, RefusalsAreTypedAndTextsKeepEveryByte) {
    ASSERT_TRUE(
        m_connection->Execute("CREATE TABLE t (k TEXT NOT NULL UNIQUE, b BYTEA NOT NULL)", {})
            .Ok());
    const std::string bytes("\x00\xff\xfe'?\\x", 7);
    ASSERT_TRUE(m_connection->Execute("INSERT INTO t VALUES (?, ?)", {"a?", bytes}).Ok());
    struct Case {
        const char* sql;
        std::vector<DbValue> parameters;
        DB_STATUS_t status;
    };
    const Case cases[] = {
        {"INSERT INTO t VALUES (?, '')", {"a?"}, DB_CONSTRAINT},
        {"INSERT INTO t VALUES (?, '')", {DbValue{}}, DB_CONSTRAINT},
        {"INSERT INTO t VALUES (?, ?)", {"c"}, DB_FAILED},  // a parameter missing
        {"INSERT INTO t VALUES ('d', ''); DROP TABLE t", {}, DB_FAILED},
        {"INSERT INTO t VALUES (?, '')", {std::string("\xff", 1)}, DB_FAILED},  // not UTF-8
        {"SELEC 1", {}, DB_FAILED},
    };
    for (const Case& c : cases) {
        const DbResult result = m_connection->Execute(c.sql, c.parameters);
        EXPECT_EQ(result.status, c.status) << c.sql;
        EXPECT_FALSE(result.message.empty()) << c.sql;
    }
    // A "?" inside a quoted literal is no placeholder.
    std::vector<CDbRow> rows;
    ASSERT_TRUE(
        m_connection
            ->Execute("SELECT k, b, 'x?y', ? FROM t WHERE k = ?", {int64_t{-7}, "a?"}, &rows)
            .Ok());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].TextAt(1), bytes);
    EXPECT_EQ(rows[0].TextAt(2), "x?y");
    EXPECT_EQ(rows[0].TextAt(3), "-7");  // an untyped parameter comes back as text
}

TEST_F(PostgresConnectionTest, ALostConnectionIsFoundAgain) {
    std::vector<CDbRow> rows;
    ASSERT_TRUE(m_connection->Execute("SELECT 1", {}, &rows).Ok());
    // The server ends this connection, as a restart or a lost network would.
    const DbResult lost =
        m_connection->Execute("SELECT pg_terminate_backend(pg_backend_pid())", {});
    EXPECT_EQ(lost.status, DB_IO_ERROR) << lost.message;
    rows.clear();
    const DbResult again = m_connection->Execute("SELECT 2 + ?", {int64_t{3}}, &rows);
    ASSERT_TRUE(again.Ok()) << again.message;
    EXPECT_EQ(rows.at(0).IntAt(0), 5);

    // Lost inside a transaction: the transaction fails, the next one runs.
    CDbTransaction transaction(*m_connection, TRANSACTION_WRITE);
    ASSERT_TRUE(transaction.Started().Ok());
    EXPECT_FALSE(m_connection->Execute("SELECT pg_terminate_backend(pg_backend_pid())", {}).Ok());
    EXPECT_FALSE(transaction.Commit().Ok());
    CDbTransaction next(*m_connection, TRANSACTION_EXCLUSIVE);
    ASSERT_TRUE(next.Started().Ok()) << next.Started().message;
    EXPECT_TRUE(next.Commit().Ok());
}

#endif

}  // namespace
