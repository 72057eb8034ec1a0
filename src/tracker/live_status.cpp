#include "tracker/live_status.h"

#include "json/writer.h"

namespace cutloom::tracker {

void clear_observed(LiveStatus& live) {
  LiveStatus fresh;
  fresh.library_revision = live.library_revision;
  fresh.settings_revision = live.settings_revision;
  fresh.history_revision = live.history_revision;
  live = std::move(fresh);
}

nlohmann::ordered_json live_status_json(const LiveStatus& live) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["running"] = live.running;
  out["foreground"] = json::optional_value(live.foreground);
  out["foregroundName"] = json::optional_value(live.foreground_name);
  out["currentSeconds"] = live.current_seconds;
  out["idle"] = live.idle;
  out["available"] = live.available;
  out["libraryRevision"] = live.library_revision;
  out["settingsRevision"] = live.settings_revision;
  out["historyRevision"] = live.history_revision;
  out["minimized"] = live.minimized;
  out["withoutWindow"] = live.without_window;
  out["rejectedProcesses"] = live.rejected_processes;
  out["idleSeconds"] = json::optional_value(live.idle_seconds);
  out["observedAt"] = json::optional_value(live.observed_at);
  out["observationFailed"] = live.observation_failed;
  return out;
}

}  // namespace cutloom::tracker
