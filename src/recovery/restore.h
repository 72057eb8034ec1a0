// The restore of a backup: validate the chosen copy in a temporary database, save the live
// store once more, then overwrite it page by page from the validated copy with this PC's
// own settings carried over, and reset the tracker so its next tick starts afresh.
//
// restore_backup_task is the body of the asynchronous restore command and runs on the
// pool for blocking work. It takes the operation lock of Recovery first and the tracker
// lock only for the before-restore copy and the replacement (never the other way round).
// apply_restore expects the tracker lock held by its caller; read_restored_state needs no
// lock.
#pragma once

#include <optional>
#include <string>

#include "common/clock.h"
#include "common/result.h"
#include "database/sqlite.h"
#include "recovery/backups.h"
#include "tracker/settings.h"
#include "tracker/tracker.h"

namespace cutloom::recovery {

inline constexpr std::string_view kRetentionPrefix = "Backup retention: ";

// The settings a restore stores: the backup's record with the four settings that belong
// to this PC (autostart, automatic backups, both shortcuts) taken from `live`, and every
// value that today's bounds would refuse brought into them, so the tick counts time with
// sane thresholds and the next settings change is not refused for a field the user
// did not touch.
Settings merge_restored_settings(const Settings& from_backup, const Settings& live);

// The validated copy's own settings, active project and achievement progress, read as at
// start-up, which also records in the copy the achievements its data earns. The copy is
// the caller's alone, so no lock is needed: the restore reads it before it takes the
// tracker lock, since the award reads the copy's whole history.
Result<tracker::StoredTrackerState> read_restored_state(database::Connection& copy,
                                                        const Clock& clock);

// Moves the validated copy into the live store and resets the tracker's state to
// `restored` (read from that copy) with this PC's settings merged in. The live store is
// overwritten only by a successful page copy. The caller holds the tracker lock.
Status apply_restore(tracker::Tracker& tracker, database::Connection& copy,
                     tracker::StoredTrackerState restored);

// Both of the above with the tracker's clock, for a caller that holds the tracker lock
// throughout.
Status apply_restore(tracker::Tracker& tracker, database::Connection& copy);

// The whole restore of a listed copy (`id`) or a chosen file (`path`). After the tracker
// lock is released it folds the log the page copy wrote into the store's file through a
// connection of its own, so that work is not left to the tracker's next statement.
Status restore_backup_task(Recovery& recovery, tracker::TrackerMutex& tracker_mutex,
                           const std::optional<std::string>& id,
                           const std::optional<std::string>& path, const Clock& clock);

}  // namespace cutloom::recovery
