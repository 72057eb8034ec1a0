#include "recents/launcher_recents.h"

#include "common/error_line.h"

namespace cutloom::worksets {

const json::RecordSpec<LauncherRecent>& launcher_recent_spec() {
  static const json::RecordSpec<LauncherRecent> spec(
      "struct LauncherRecent", {json::field<&LauncherRecent::kind, json::kind::Text>("kind"),
                                json::field<&LauncherRecent::item_id, json::kind::Text>("itemId"),
                                json::field<&LauncherRecent::used_at, json::kind::I64>("usedAt")});
  return spec;
}

namespace {

Status upsert_recent(database::Connection& db, int64_t now, std::string_view kind,
                     std::string_view item_id) {
  auto statement = db.prepare_cached(
      "INSERT INTO launcher_recents (kind, item_id, used_at) VALUES (?1, ?2, ?3) "
      "ON CONFLICT (kind, item_id) DO UPDATE SET used_at = excluded.used_at");
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->bind(1, kind));
  CUTLOOM_TRY(statement->bind(2, item_id));
  CUTLOOM_TRY(statement->bind(3, now));
  return statement->run();
}

}  // namespace

void record_launcher_recent(database::Connection& db, const Clock& clock, std::string_view kind,
                            std::string_view item_id) {
  auto done = upsert_recent(db, clock.unix_millis(), kind, item_id);
  if (!done) write_error_line("Launcher history: ", done.error());
}

Result<std::vector<LauncherRecent>> list_launcher_recents(database::Connection& db) {
  auto statement = db.prepare_cached(
      "SELECT kind, item_id, used_at FROM launcher_recents ORDER BY used_at DESC LIMIT 50");
  if (!statement) return fail(std::move(statement).error());
  std::vector<LauncherRecent> recents;
  while (true) {
    auto row = statement->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) return recents;
    recents.push_back(
        {statement->column_text(0), statement->column_text(1), statement->column_int64(2)});
  }
}

}  // namespace cutloom::worksets
