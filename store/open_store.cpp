// The store's backends by location.
#include "store/open_store.h"

#include <utility>

#include "platform/clock.h"
#include "store/sql_message_store.h"
#include "store/sqlite_connection.h"

std::unique_ptr<CMessageStore> OpenMessageStore(const std::string& location, StoreResult& result,
                                                std::function<int64_t()> nowMs) {
    if (!nowMs) nowMs = platform::UtcEpochMilliseconds;
    DbResult opened;
    std::unique_ptr<CSqliteConnection> connection = CSqliteConnection::Open(location, opened);
    if (connection == nullptr) {
        result = StoreResult{opened.status == DB_FAILED ? STORE_FAILED : STORE_UNAVAILABLE,
                             opened.message};
        return nullptr;
    }
    std::unique_ptr<CSqlMessageStore> store;
    result = CSqlMessageStore::Open(std::move(connection), std::move(nowMs), store);
    if (!result.Ok()) return nullptr;
    return store;
}
