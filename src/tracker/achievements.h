// Unlocking achievements from the recorded time.
//
// One statement inserts every achievement whose condition now holds over the reported
// views (latest edits applied); ids already stored keep their first unlock time, so the
// award may run as often as the callers like, and an achievement never goes away. Called
// at start-up, from the tick inside its transaction and at exit, always with the tracker
// lock held.
#pragma once

#include <cstdint>

#include "common/result.h"
#include "database/sqlite.h"

namespace cutloom::tracker {

// Stores, with `now` (Unix seconds) as unlock time, every achievement whose condition
// holds and that is not stored yet. Fails with the store's error text.
Status award_achievements(database::Connection& connection, int64_t now);

}  // namespace cutloom::tracker
