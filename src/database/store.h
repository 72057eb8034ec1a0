// The store: opening the one database file, bringing its schema to the current version,
// seeding the built-in catalog and closing what a previous run left open; plus the two
// statements that close open sessions and the header-field helpers.
//
// open_store runs during setup, before any other thread touches the store; afterwards the
// connection lives in the Tracker and every function here is called with the tracker lock
// held (or on a private connection, such as the restore check's temporary copy).
#pragma once

#include <cstdint>
#include <string_view>

#include "common/clock.h"
#include "common/result.h"
#include "database/schema.h"
#include "database/sqlite.h"

namespace cutloom::database {

// The flags of the store's own connection: read-write, created when missing, URI names,
// no per-connection mutex (the tracker lock serialises all use).
int store_open_flags();

// Opens the database file at `path` and runs migrate_store on it. The message is the
// store's error text after "cannot open the store <path>: " when the file cannot be
// opened, or the message of migrate_store.
Result<Connection> open_store(std::string_view path, const Clock& clock = system_clock());

// Sets the busy timeout and the pragmas, refuses a store of a newer version ("База создана
// более новой версией Cutloom."), then in one transaction runs the missing steps, seeds
// the catalog, closes the sessions left open as "recovered" and makes again any of the
// program's indexes the store lacks. On failure the store is as it was before the
// transaction.
Status migrate_store(Connection& connection, const Clock& clock = system_clock());

// Upserts the catalog's categories and inserts its applications and process rules where
// missing; the user's changes to existing rows survive. Part of every migrate_store; the
// caller holds a transaction.
Status seed_catalog(Connection& connection, int64_t now);

// Ends every open session (or the open session of one application) at its checkpoint
// with the given close reason; intervals are not touched. Returns the sessions closed.
Result<int64_t> close_open_sessions(Connection& connection, std::string_view reason);
Result<int64_t> close_app_session(Connection& connection, std::string_view application_id,
                                  std::string_view reason);

Status set_user_version(Connection& connection, int64_t version);
// `pragma` is a pragma name of this code (user_version, application_id), never outside
// input; anything that is not a plain name is refused.
Status set_pragma_int(Connection& connection, std::string_view pragma, int64_t value);
Result<int64_t> read_pragma_int(Connection& connection, std::string_view pragma);

// Inserts the settings row onboarding_complete = "1" unless the key exists.
Status mark_existing_database_onboarded(Connection& connection);

}  // namespace cutloom::database
