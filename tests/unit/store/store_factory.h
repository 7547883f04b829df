// The databases the store's behaviour table runs on. Each factory makes a fresh, empty
// database for one test; every store and connection opened on it shares that database, as
// several gateways share one. Another database joins the table with one more factory in
// StoreFactories().
//
// PostgreSQL: the server VLCHECK_TEST_POSTGRES names (a connection URI; the test command
// starts a scratch server and sets it), one schema per test database. Without the variable or
// the server, its tests are skipped, unless VLCHECK_REQUIRE_POSTGRES=1 (the test command sets
// it) makes that a failure.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "store/db_connection.h"
#include "store/message_store.h"
#include "store/open_store.h"
#include "store/postgres_connection.h"
#include "store/sqlite_connection.h"

// The host name a test's stores serve unless it names another.
constexpr char TEST_HOST[] = "gw-a";

class CTestDatabase {
  public:
    virtual ~CTestDatabase() = default;
    // Another store on the database, with its own connection.
    virtual std::unique_ptr<CMessageStore> OpenStore(std::function<int64_t()> nowMs,
                                                     StoreResult& result,
                                                     const std::string& host = TEST_HOST) = 0;
    // A bare connection to the database.
    virtual std::unique_ptr<CDbConnection> Connect() = 0;
};

struct StoreFactory {
    const char* name;
    // Null, with the reason in its argument, when the database cannot be had here.
    std::function<std::unique_ptr<CTestDatabase>(std::string&)> make;
};

// The test command installs PostgreSQL and sets VLCHECK_REQUIRE_POSTGRES=1: its tests must
// run there, not be skipped.
inline bool PostgresRequired() {
    const char* required = std::getenv("VLCHECK_REQUIRE_POSTGRES");
    return required != nullptr && std::string(required) == "1";
}

// Makes a database for a fixture with `make`, or skips the test (fails it, where the database
// is required) when it cannot be had.
#define MAKE_TEST_DATABASE_OR_SKIP(target, make)      \
    do {                                              \
        std::string whyNot;                           \
        (target) = (make)(whyNot);                    \
        if ((target) == nullptr) {                    \
            if (PostgresRequired()) FAIL() << whyNot; \
            GTEST_SKIP() << whyNot;                   \
        }                                             \
    } while (false)

class CSqliteTestDatabase : public CTestDatabase {
  public:
    CSqliteTestDatabase() {
        static std::atomic<int> counter{0};
        m_directory =
            std::filesystem::temp_directory_path() / ("vlcheck-store-" + std::to_string(getpid()) +
                                                      "-" + std::to_string(counter.fetch_add(1)));
        std::filesystem::create_directories(m_directory);
    }
    ~CSqliteTestDatabase() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
    }
    std::unique_ptr<CMessageStore> OpenStore(std::function<int64_t()> nowMs, StoreResult& result,
                                             const std::string& host) override {
        return OpenMessageStore(Path(), host, result, std::move(nowMs));
    }
    std::unique_ptr<CDbConnection> Connect() override {
        DbResult result;
        return CSqliteConnection::Open(Path(), result);
    }
    std::string Path() const { return (m_directory / "gateway.db").string(); }

  private:
    std::filesystem::path m_directory;
};

#if defined(VLCHECK_HAVE_POSTGRES)
// A schema of its own on the server, dropped with everything in it at the end; every
// connection to it has the schema as its search path.
class CPostgresTestDatabase : public CTestDatabase {
  public:
    static std::unique_ptr<CTestDatabase> Make(std::string& whyNot) {
        const char* server = std::getenv("VLCHECK_TEST_POSTGRES");
        if (server == nullptr || *server == '\0') {
            whyNot = "VLCHECK_TEST_POSTGRES names no PostgreSQL server to test on";
            return nullptr;
        }
        static std::atomic<int> counter{0};
        std::unique_ptr<CPostgresTestDatabase> database(new CPostgresTestDatabase(server));
        database->m_schema =
            "store_test_" + std::to_string(getpid()) + "_" + std::to_string(counter.fetch_add(1));
        DbResult result;
        std::unique_ptr<CPostgresConnection> connection =
            CPostgresConnection::Open(database->m_server, result);
        if (connection == nullptr) {
            whyNot = "no PostgreSQL server to test on: " + result.message;
            return nullptr;
        }
        result = connection->Execute("CREATE SCHEMA " + database->m_schema, {});
        if (!result.Ok()) {
            whyNot = "cannot make a test schema: " + result.message;
            return nullptr;
        }
        database->m_made = true;
        return database;
    }
    ~CPostgresTestDatabase() override {
        if (!m_made) return;
        DbResult result;
        std::unique_ptr<CPostgresConnection> connection =
            CPostgresConnection::Open(m_server, result);
        if (connection != nullptr) connection->Execute("DROP SCHEMA " + m_schema + " CASCADE", {});
    }
    std::unique_ptr<CMessageStore> OpenStore(std::function<int64_t()> nowMs, StoreResult& result,
                                             const std::string& host) override {
        return OpenMessageStore(Uri(), host, result, std::move(nowMs));
    }
    std::unique_ptr<CDbConnection> Connect() override {
        DbResult result;
        return CPostgresConnection::Open(Uri(), result);
    }
    // The server's URI with the schema as the search path.
    std::string Uri() const {
        return m_server + (m_server.find('?') == std::string::npos ? "?" : "&") +
               "options=-csearch_path%3D" + m_schema;
    }

  private:
    explicit CPostgresTestDatabase(std::string server) : m_server(std::move(server)) {}

    std::string m_server;
    std::string m_schema;
    bool m_made = false;
};
#endif

inline std::vector<StoreFactory> StoreFactories() {
    return {
        {"SQLite",
         [](std::string&) { return std::unique_ptr<CTestDatabase>(new CSqliteTestDatabase); }},
#if defined(VLCHECK_HAVE_POSTGRES)
            {"PostgreSQL", CPostgresTestDatabase::Make},
#endif
    };
}

inline void PrintTo(const StoreFactory& factory, std::ostream* out) {
    *out << factory.name;
}

// The factory's name as the parameterised tests' suffix.
inline std::string StoreFactoryName(const ::testing::TestParamInfo<StoreFactory>& parameter) {
    return parameter.param.name;
}
