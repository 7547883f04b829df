// Opens the store a location names. Today every location is the path of a SQLite database
// file; a server database's connection text will be told apart here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "store/message_store.h"

// Opens (creating it when needed) and brings the schema up to date. `nowMs` gives the current
// UTC epoch milliseconds (the system clock when empty). Null with the reason in `result` when
// the store cannot be opened.
std::unique_ptr<CMessageStore> OpenMessageStore(const std::string& location, StoreResult& result,
                                                std::function<int64_t()> nowMs = nullptr);
