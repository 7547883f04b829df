// What every call of the store answers.
#pragma once

#include <cstdint>
#include <string>

enum STORE_STATUS_t : int32_t {
    STORE_OK = 0,
    STORE_NOT_FOUND = 1,    // no such message, modem or row; for a claim: nothing to claim
    STORE_CONFLICT = 2,     // the message is not in the state the call needs
    STORE_UNAVAILABLE = 3,  // the database is busy, full or out of reach; nothing changed
    STORE_FAILED = 4,       // anything else; nothing changed
};

struct StoreResult {
    STORE_STATUS_t status = STORE_OK;
    std::string message;  // the reason; empty when status is STORE_OK

    bool Ok() const { return status == STORE_OK; }
};
