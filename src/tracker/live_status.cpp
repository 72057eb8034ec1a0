/*
 * Resets the observed part of the live status and describes the whole of it as JSON. The revision
 * counters outlive a reset, so readers comparing them still notice later changes.
 */
#include "tracker/live_status.h"

namespace cutloom::tracker {

// Starts from a default LiveStatus and copies back the three counters, so a newly added field is
// cleared unless it is copied here as well. With a history revision of 9, the running list becomes
// empty and the revision stays 9. Were it to restart at 0, a reminder floor learnt under an
// earlier equal revision could be taken as current.
void clear_observed(LiveStatus& live) {
  LiveStatus fresh;
  fresh.library_revision = live.library_revision;
  fresh.settings_revision = live.settings_revision;
  fresh.history_revision = live.history_revision;
  live = std::move(fresh);
}

// Every field is listed, including the ones clear_observed resets, so a cleared status still has
// an entry for each key.
const json::RecordSpec<LiveStatus>& record_spec(json::Of<LiveStatus>) {
  using json::field;
  namespace kind = json::kind;
  using Texts = kind::Array<kind::Text>;
  static const json::RecordSpec<LiveStatus> spec(
      "struct LiveStatus",
      {
          field<&LiveStatus::running, Texts>("running"),
          field<&LiveStatus::foreground, kind::OptionalText>("foreground"),
          field<&LiveStatus::foreground_name, kind::OptionalText>("foregroundName"),
          field<&LiveStatus::current_seconds, kind::I64>("currentSeconds"),
          field<&LiveStatus::idle, kind::Bool>("idle"),
          field<&LiveStatus::available, kind::Bool>("available"),
          field<&LiveStatus::library_revision, kind::U64>("libraryRevision"),
          field<&LiveStatus::settings_revision, kind::U64>("settingsRevision"),
          field<&LiveStatus::history_revision, kind::U64>("historyRevision"),
          field<&LiveStatus::minimized, Texts>("minimized"),
          field<&LiveStatus::without_window, Texts>("withoutWindow"),
          field<&LiveStatus::rejected_processes, Texts>("rejectedProcesses"),
          field<&LiveStatus::idle_seconds, kind::OptionalU64>("idleSeconds"),
          field<&LiveStatus::observed_at, kind::OptionalI64>("observedAt"),
          field<&LiveStatus::observation_failed, kind::Bool>("observationFailed"),
      });
  return spec;
}

}  // namespace cutloom::tracker
