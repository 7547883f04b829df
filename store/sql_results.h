// What the SQL store's files share: the store's answer for a database's, and numbers read
// from rows.
#pragma once

#include <cstdint>

#include "store/db_connection.h"
#include "store/store_result.h"

// STORE_UNAVAILABLE for a busy or unreachable database, STORE_FAILED for any other failure.
StoreResult FromDb(const DbResult& result);

// A column's number as an int32_t, clamped to its range.
int32_t ClampInt32(int64_t value);
