// The databases the store's behaviour table runs on. Each factory makes a fresh, empty
// database for one test; every store and connection opened on it shares that database, as
// several gateways share one. Another database joins the table with one more factory in
// StoreFactories().
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "store/db_connection.h"
#include "store/message_store.h"
#include "store/open_store.h"
#include "store/sqlite_connection.h"

class CTestDatabase {
  public:
    virtual ~CTestDatabase() = default;
    // Another store on the database, with its own connection.
    virtual std::unique_ptr<CMessageStore> OpenStore(std::function<int64_t()> nowMs,
                                                     StoreResult& result) = 0;
    // A bare connection to the database.
    virtual std::unique_ptr<CDbConnection> Connect() = 0;
};

struct StoreFactory {
    const char* name;
    std::function<std::unique_ptr<CTestDatabase>()> make;
};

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
    std::unique_ptr<CMessageStore> OpenStore(std::function<int64_t()> nowMs,
                                             StoreResult& result) override {
        return OpenMessageStore(Path(), result, std::move(nowMs));
    }
    std::unique_ptr<CDbConnection> Connect() override {
        DbResult result;
        return CSqliteConnection::Open(Path(), result);
    }
    std::string Path() const { return (m_directory / "gateway.db").string(); }

  private:
    std::filesystem::path m_directory;
};

inline std::vector<StoreFactory> StoreFactories() {
    return {{"SQLite", [] { return std::unique_ptr<CTestDatabase>(new CSqliteTestDatabase); }}};
}

inline void PrintTo(const StoreFactory& factory, std::ostream* out) {
    *out << factory.name;
}

// The factory's name as the parameterised tests' suffix.
inline std::string StoreFactoryName(const ::testing::TestParamInfo<StoreFactory>& parameter) {
    return parameter.param.name;
}
