/*
 * Thin command bodies that pass the command table's arguments on to the backup and restore
 * functions, supplying the system clock to the restore; results and errors come back unchanged.
 */
#include "recovery/recovery_commands.h"

#include "recovery/restore.h"

namespace cutloom::recovery::bodies {

Result<BackupStatus> backup_status_task(Recovery& recovery) { return read_backup_status(recovery); }

Status backup_database_task(Recovery& recovery, std::string path) {
  return backup_to_file(recovery, path);
}

Status restore_backup_task(Recovery& recovery, tracker::TrackerMutex& tracker_mutex,
                           std::optional<std::string> id, std::optional<std::string> path) {
  return recovery::restore_backup_task(recovery, tracker_mutex, id, path, system_clock());
}

}  // namespace cutloom::recovery::bodies
