/*
 * Turns a connection result into the store's status and narrows row numbers into int32_t without
 * wrapping.
 */
#include "store/sql_results.h"

#include <algorithm>
#include <climits>

StoreResult FromDb(const DbResult& result) {
    switch (result.status) {
        case DB_OK:
            return StoreResult{};
        case DB_BUSY:
        case DB_IO_ERROR:
            return StoreResult{STORE_UNAVAILABLE, result.message};
        default:
            return StoreResult{STORE_FAILED, result.message};
    }
}

// 3000000000 gives INT32_MAX, not a negative wrapped value.
int32_t ClampInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}
