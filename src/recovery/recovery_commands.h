// The command bodies of backups and restore as the command table calls them. All three are
// blocking work run on the pool: the status and the manual copy take only the operation
// lock of Recovery; the restore takes it and then the tracker lock (restore.h).
#pragma once

#include <optional>
#include <string>

#include "common/result.h"
#include "recovery/backups.h"
#include "tracker/tracker.h"

namespace cutloom::recovery::bodies {

Result<BackupStatus> backup_status_task(Recovery& recovery);
Status backup_database_task(Recovery& recovery, std::string path);
Status restore_backup_task(Recovery& recovery, tracker::TrackerMutex& tracker_mutex,
                           std::optional<std::string> id, std::optional<std::string> path);

}  // namespace cutloom::recovery::bodies
