// The store's schema and its versions. The database holds its version in the table
// schema_version; at start the schema is brought forward step by step, each step and its new
// version in one write transaction, so a start that is killed half-way leaves the database at
// a whole step and the next start goes on from there. Later versions add steps at the end of
// the list; a step once released never changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/db_connection.h"

struct SchemaStep {
    int64_t version;  // ascending, from 1
    // Run in this order. "{ID}" stands for the connection's id column type, "{BYTES}" for its
    // byte text type.
    std::vector<std::string> statements;
};

// The store's steps, oldest first.
const std::vector<SchemaStep>& StoreSchemaSteps();

// Applies every step of `steps` newer than the database's version, oldest first, and stops at
// `targetVersion` (the last step's version when it is negative). `version` receives the
// database's version afterwards. A database whose version is newer than the last step is
// refused and left as it is (a newer program wrote it); a step that fails is rolled back
// whole, and the version stays at the step before it.
DbResult MigrateSchema(CDbConnection& connection, const std::vector<SchemaStep>& steps,
                       int64_t& version, int64_t targetVersion = -1);
