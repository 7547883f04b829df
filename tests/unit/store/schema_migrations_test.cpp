// The schema is brought forward step by step, keeps what older versions stored, and a
// database from a newer program is refused untouched; on every database of StoreFactories().
#include "store/schema_migrations.h"

#include <gtest/gtest.h>

#include "unit/store/store_factory.h"

namespace {

class SchemaMigrationTest : public ::testing::TestWithParam<StoreFactory> {
  protected:
    void SetUp() override {
        m_connection.reset();
        MAKE_TEST_DATABASE_OR_SKIP(m_database, GetParam().make);
        m_connection = m_database->Connect();
        ASSERT_NE(m_connection, nullptr);
    }

    int64_t Version() {
        std::vector<CDbRow> rows;
        EXPECT_TRUE(m_connection->Execute("SELECT version FROM schema_version", {}, &rows).Ok());
        return rows.empty() ? -1 : rows.front().IntAt(0);
    }

    std::unique_ptr<CDbConnection> m_connection;
    std::unique_ptr<CTestDatabase> m_database;
};

// Steps of a made-up history: a table, then a column and a second table.
const std::vector<SchemaStep> HISTORY = {
    {1, {"CREATE TABLE notes (id {ID}, body TEXT NOT NULL)"}},
    {2,
     {"ALTER TABLE notes ADD COLUMN author TEXT NOT NULL DEFAULT 'nobody'",
      "CREATE TABLE tags (note_id BIGINT NOT NULL, tag TEXT NOT NULL)"}},
};

TEST_P(SchemaMigrationTest, OlderDatabasesAreBroughtForwardStepByStepKeepingTheirRows) {
    int64_t version = -1;
    ASSERT_TRUE(MigrateSchema(*m_connection, HISTORY, version, 1).Ok());
    EXPECT_EQ(version, 1);
    EXPECT_EQ(Version(), 1);
    ASSERT_TRUE(m_connection->Execute("INSERT INTO notes (body) VALUES (?)", {"kept"}).Ok());
    EXPECT_FALSE(m_connection->Execute("SELECT author FROM notes", {}).Ok());

    ASSERT_TRUE(MigrateSchema(*m_connection, HISTORY, version).Ok());
    EXPECT_EQ(version, 2);
    EXPECT_EQ(Version(), 2);
    std::vector<CDbRow> rows;
    ASSERT_TRUE(m_connection->Execute("SELECT id, body, author FROM notes", {}, &rows).Ok());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].TextAt(1), "kept");
    EXPECT_EQ(rows[0].TextAt(2), "nobody");
    EXPECT_TRUE(
        m_connection->Execute("INSERT INTO tags VALUES (?, ?)", {rows[0].IntAt(0), "x"}).Ok());

    // Nothing left to do the next time.
    ASSERT_TRUE(MigrateSchema(*m_connection, HISTORY, version).Ok());
    EXPECT_EQ(version, 2);
}

TEST_P(SchemaMigrationTest, AFailingStepLeavesTheVersionBeforeIt) {
    std::vector<SchemaStep> broken = HISTORY;
    broken[1].statements.push_back("CREATE TABLE tags (again TEXT)");  // already made above
    int64_t version = -1;
    EXPECT_FALSE(MigrateSchema(*m_connection, broken, version).Ok());
    EXPECT_EQ(Version(), 1);
    // Nothing of the failed step stayed: neither its column nor its table.
    EXPECT_FALSE(m_connection->Execute("SELECT author FROM notes", {}).Ok());
    EXPECT_FALSE(m_connection->Execute("SELECT tag FROM tags", {}).Ok());
    ASSERT_TRUE(MigrateSchema(*m_connection, HISTORY, version).Ok());
    EXPECT_EQ(version, 2);
}

TEST_P(SchemaMigrationTest, ADatabaseOfANewerProgramIsRefusedAsItIs) {
    int64_t version = -1;
    ASSERT_TRUE(MigrateSchema(*m_connection, HISTORY, version).Ok());
    const std::vector<SchemaStep> older(HISTORY.begin(), HISTORY.begin() + 1);
    const DbResult refused = MigrateSchema(*m_connection, older, version);
    EXPECT_FALSE(refused.Ok());
    EXPECT_NE(refused.message.find("newer"), std::string::npos) << refused.message;
    EXPECT_EQ(Version(), 2);

    // The store refuses such a database too.
    ASSERT_TRUE(m_connection
                    ->Execute("UPDATE schema_version SET version = ?",
                              {StoreSchemaSteps().back().version + 1})
                    .Ok());
    StoreResult result;
    EXPECT_EQ(m_database->OpenStore(nullptr, result), nullptr);
    EXPECT_EQ(result.status, STORE_FAILED);
}

TEST_P(SchemaMigrationTest, TheStoreOpensADatabaseOfEveryEarlierVersion) {
    const std::vector<SchemaStep>& steps = StoreSchemaSteps();
    for (int64_t from = 0; from < steps.back().version; ++from) {
        SCOPED_TRACE(from);
        SetUp();
        int64_t version = -1;
        ASSERT_TRUE(MigrateSchema(*m_connection, steps, version, from).Ok());
        StoreResult result;
        std::unique_ptr<CMessageStore> store = m_database->OpenStore(nullptr, result);
        ASSERT_NE(store, nullptr) << result.message;
        EXPECT_EQ(Version(), steps.back().version);
        std::vector<int64_t> ids;
        EXPECT_TRUE(store->Enqueue({{"13800138000", "text", ""}}, ids).Ok());
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, SchemaMigrationTest, ::testing::ValuesIn(StoreFactories()),
                         StoreFactoryName);

}  // namespace
