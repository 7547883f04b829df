// Opens the store a location names: a PostgreSQL connection URI (postgresql://... or
// postgres://..., a database that gateways on several hosts share), else the path of a SQLite
// database file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "store/message_store.h"

// Opens (creating a SQLite file when needed) and brings the schema up to date; the store
// serves host `hostName`. `nowMs` gives the current UTC epoch milliseconds (the system clock
// when empty). Null with the reason in `result` when the store cannot be opened; the reason
// never repeats a connection URI.
std::unique_ptr<CMessageStore> OpenMessageStore(const std::string& location,
                                                const std::string& hostName, StoreResult& result,
                                                std::function<int64_t()> nowMs = nullptr);
