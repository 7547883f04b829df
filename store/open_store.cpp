// The store's backends by location.
#include "store/open_store.h"

#include <utility>

#include "platform/clock.h"
#include "store/postgres_connection.h"
#include "store/sql_message_store.h"
#include "store/sqlite_connection.h"

namespace {

// A PostgreSQL URI never falls through to SQLite: a build without libpq refuses it with DB_FAILED,
// and any other location is opened as a SQLite file path.
std::unique_ptr<CDbConnection> Connect(const std::string& location, DbResult& result) {
    if (IsPostgresLocation(location)) {
#if defined(VLCHECK_HAVE_POSTGRES)
        return CPostgresConnection::Open(location, result);
#else
        result = DbResult{DB_FAILED, "this build of vlcheck has no PostgreSQL support (libpq)"};
        return nullptr;
#endif
    }
    return CSqliteConnection::Open(location, result);
}

}  // namespace

std::unique_ptr<CMessageStore> OpenMessageStore(const std::string& location,
                                                const std::string& hostName, StoreResult& result,
                                                std::function<int64_t()> nowMs) {
    // An empty clock falls back to the system's UTC epoch milliseconds, so the store always gets a
    // callable one.
    if (!nowMs) nowMs = platform::UtcEpochMilliseconds;
    DbResult opened;
    std::unique_ptr<CDbConnection> connection = Connect(location, opened);
    if (connection == nullptr) {
        // DB_FAILED (a refused or invalid location) becomes STORE_FAILED; any other status, such
        // as DB_IO_ERROR for an unreachable server, becomes STORE_UNAVAILABLE.
        result = StoreResult{opened.status == DB_FAILED ? STORE_FAILED : STORE_UNAVAILABLE,
                             opened.message};
        return nullptr;
    }
    std::unique_ptr<CSqlMessageStore> store;
    // The connection moves into the store, so nothing here uses it afterwards; a failing result is
    // passed on with null.
    result = CSqlMessageStore::Open(std::move(connection), hostName, std::move(nowMs), store);
    if (!result.Ok()) return nullptr;
    return store;
}
