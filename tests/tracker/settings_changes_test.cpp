/*
 * Puts changed settings through a whole tracker and checks what comes back, what the tracker holds
 * in memory and what lands in the store. Most tests copy the tracker's settings, alter the copy
 * and hand it to apply_settings or save_settings; the pause tests also use pause_for and
 * toggle_pause. live.settings_revision goes up by one for an accepted change and stays put for a
 * refused one, so it shows whether a call took effect. Sessions are compared as text made by the
 * harness, with times as offsets from the harness's starting second.
 */
#include "tracker/settings_changes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tracker/tracker.h"
#include "tracker_harness.h"

namespace cutloom::tracker {
namespace {

using testing::TrackerHarness;
using Strings = std::vector<std::string>;

// Takes a string rather than a char because one Cyrillic letter is two bytes in UTF-8. A count of
// zero or less gives an empty string.
std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ApplySettings, ValidatesNameThresholdsAndGoal) {
  struct Case {
    std::string name;
    std::function<void(Settings&)> change;
    // Empty means the change must be accepted; otherwise it holds the exact message expected.
    std::optional<std::string_view> refusal;
  };
  // The cases sit on both sides of the limits. Forty Cyrillic letters are 80 bytes and still pass,
  // so the name is measured in letters, after trimming that also removes U+00A0 and U+3000.
  // Thresholds may be equal (5 and 5), but the session one may not be lower (6 and 5), the active
  // one may not be 0 and the session one may not reach 481. A goal of 0 is valid, while 169 is one
  // hour more than a week has.
  const std::vector<Case> cases = {
      {"trimmed name", [](Settings& s) { s.profile_name = " \u00a0Аня\t "; }, std::nullopt},
      {"40 Cyrillic letters", [](Settings& s) { s.profile_name = repeat("ж", 40); }, std::nullopt},
      {"41 Cyrillic letters", [](Settings& s) { s.profile_name = repeat("ж", 41); },
       kNameLengthMessage},
      {"white space only", [](Settings& s) { s.profile_name = " \u3000 "; }, kNameLengthMessage},
      {"equal thresholds",
       [](Settings& s) { s.active_idle_minutes = 5, s.session_idle_minutes = 5; }, std::nullopt},
      {"session below active",
       [](Settings& s) { s.active_idle_minutes = 6, s.session_idle_minutes = 5; },
       kThresholdsMessage},
      {"active zero", [](Settings& s) { s.active_idle_minutes = 0, s.session_idle_minutes = 15; },
       kThresholdsMessage},
      {"session above 480",
       [](Settings& s) { s.active_idle_minutes = 15, s.session_idle_minutes = 481; },
       kThresholdsMessage},
      {"goal zero", [](Settings& s) { s.weekly_goal_hours = 0; }, std::nullopt},
      {"goal 169", [](Settings& s) { s.weekly_goal_hours = 169; }, kWeeklyGoalMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tracker for each case, so a revision of 0 or 1 can only come from this one change.
    TrackerHarness h;
    Settings next = h.tracker.settings;
    c.change(next);
    auto result = apply_settings(h.tracker, next);
    if (c.refusal) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.refusal);
      // A refusal must leave no half-applied state: the record in memory, the revision and the
      // store are checked in turn. A new store has no 'preferences' row until settings are first
      // saved, so a count of 0 proves nothing was written.
      EXPECT_EQ(h.tracker.settings, default_settings());
      EXPECT_EQ(h.tracker.live.settings_revision, 0u);
      EXPECT_EQ(h.query("SELECT COUNT(*) FROM settings WHERE key = 'preferences'"), 0);
    } else {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(h.tracker.live.settings_revision, 1u);
      // Compared with the tracker's record and not with `next`, because trimming may make the
      // applied name differ from the one passed in.
      EXPECT_EQ(*result, h.tracker.settings);
    }
  }
  // The table only shows that a padded name is accepted. Here the trimmed text itself is checked,
  // in the returned record and again after a reload from the store.
  TrackerHarness h;
  Settings named = h.tracker.settings;
  named.profile_name = "  Аня  ";
  EXPECT_EQ(apply_settings(h.tracker, named)->profile_name, "Аня");
  EXPECT_EQ(load_settings(h.db())->profile_name, "Аня");
}

// The session text reads: application, start..checkpoint, end (or "open"), total/active/idle
// seconds, launch source and close reason. The harness gives no idle reading here, so the two
// seconds in front count as running only: 2/0/0.
TEST(ApplySettings, StoppingRecordingClosesSessionsAndResetsTheLiveStatus) {
  TrackerHarness h;
  h.run(100, "blender.exe");
  h.front(100);
  h.tick();
  h.after(2);
  ASSERT_FALSE(h.tracker.live.running.empty());

  Settings off = h.tracker.settings;
  off.tracking = false;
  ASSERT_TRUE(apply_settings(h.tracker, off).has_value());
  EXPECT_EQ(h.sessions(), Strings{"blender +0..+2 +2 2/0/0 external paused"});
  EXPECT_TRUE(h.tracker.live.running.empty());
  EXPECT_FALSE(h.tracker.live.foreground.has_value());
  EXPECT_FALSE(h.tracker.live.observed_at.has_value());
  EXPECT_FALSE(h.tracker.live.available);
  // The previous reading has to go with the live status; if it stayed, the first tick after
  // switching back on could credit time during which nothing was recorded.
  EXPECT_FALSE(h.tracker.previous_observation.has_value());
  EXPECT_EQ(h.tracker.live.settings_revision, 1u);

  off.tracking = true;
  ASSERT_TRUE(apply_settings(h.tracker, off).has_value());
  EXPECT_EQ(h.tracker.live.settings_revision, 2u);
  // The first tick, at +4, has no previous reading and only opens a session; the second, at +6,
  // credits the two seconds between them. The time from +2 to +4 belongs to no session.
  h.after(2);
  h.after(2);
  EXPECT_EQ(h.sessions().back(), "blender +4..+6 open 2/0/0 external");  // no idle reading: running
}

// A new name leaves the previous reading in place, so the next tick can still credit its span. A
// new threshold drops it, so no span is judged by limits that changed halfway through. Recording
// goes on either way, which is why live.available stays true.
TEST(ApplySettings, OnlyThresholdChangesDiscardThePreviousReading) {
  TrackerHarness h;
  h.run(100, "blender.exe");
  h.tick();
  Settings next = h.tracker.settings;
  next.profile_name = "Другое имя";
  ASSERT_TRUE(apply_settings(h.tracker, next).has_value());
  EXPECT_TRUE(h.tracker.previous_observation.has_value());
  EXPECT_TRUE(h.tracker.live.available);
  next.session_idle_minutes = 30;
  ASSERT_TRUE(apply_settings(h.tracker, next).has_value());
  EXPECT_FALSE(h.tracker.previous_observation.has_value());
  EXPECT_TRUE(h.tracker.live.available);
}

// The system's autostart entry and the stored record must agree whichever of the two fails. If the
// host refuses, no row is written; if the store refuses, the host is switched back.
TEST(ApplySettings, AutostartFollowsTheStoreWrite) {
  TrackerHarness h;
  Settings next = h.tracker.settings;
  next.autostart = true;

  h.host.fail_autostart("Access is denied. (os error 5)");
  auto refused = apply_settings(h.tracker, next);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Access is denied. (os error 5)");
  EXPECT_EQ(h.query("SELECT COUNT(*) FROM settings WHERE key = 'preferences'"), 0);

  h.host.fail_autostart(std::nullopt);
  // A TEMP trigger belongs to this connection, the one the tracker writes through, and makes the
  // insert of the settings row fail.
  h.exec(
      "CREATE TEMP TRIGGER refuse BEFORE INSERT ON settings "
      "BEGIN SELECT RAISE(ABORT, 'database is full'); END");
  auto failed = apply_settings(h.tracker, next);
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().find("database is full"), std::string::npos);
  EXPECT_EQ(h.host.autostart(), false);  // switched on, then back off
  EXPECT_FALSE(h.tracker.settings.autostart);
  EXPECT_EQ(h.tracker.live.settings_revision, 0u);

  h.exec("DROP TRIGGER refuse");
  // The same record goes through once the store accepts it, so the two failures left nothing
  // behind that blocks a retry.
  ASSERT_TRUE(apply_settings(h.tracker, next).has_value());
  EXPECT_EQ(h.host.autostart(), true);
}

// Only certain pause lengths are accepted: 45 minutes is refused, while 30 gives an end of now +
// 30 * 60 = 1800 seconds. The fake clock stands still between calls, so the end can be compared
// exactly.
TEST(PauseChanges, PauseLengthsToggleAndTheSettingsPage) {
  TrackerHarness h;
  auto refused = pause_for(h.tracker, 45);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kPauseLengthMessage);

  auto paused = pause_for(h.tracker, 30);
  ASSERT_TRUE(paused.has_value());
  EXPECT_TRUE(paused->paused);
  EXPECT_EQ(paused->pause_until, h.clock.unix_seconds() + 1800);

  // The settings page cannot pause, resume or move the shortcuts.
  Settings page = h.tracker.settings;
  page.paused = false;
  page.pause_until.reset();
  page.global_shortcut = "";
  // save_settings takes the pause fields and the global shortcut from the tracker's current
  // record, whatever the page sent.
  auto saved = save_settings(h.tracker, page);
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(saved->paused);
  EXPECT_EQ(saved->pause_until, h.clock.unix_seconds() + 1800);
  EXPECT_EQ(saved->global_shortcut, "Ctrl+Alt+K");

  auto resumed = toggle_pause(h.tracker);  // a timed pause toggles to not paused
  ASSERT_TRUE(resumed.has_value());
  EXPECT_FALSE(resumed->paused);
  EXPECT_FALSE(resumed->pause_until.has_value());
  auto held = toggle_pause(h.tracker);
  // A pause made by the toggle has no end time; it lasts until it is toggled again.
  EXPECT_TRUE(held->paused);
  EXPECT_FALSE(held->pause_until.has_value());
}

// With tracking off there is nothing to pause, and that is decided before the length is looked at:
// even 45 minutes returns the unchanged record instead of the length message, and the revision
// does not move.
TEST(PauseChanges, WithTrackingOffNothingChanges) {
  TrackerHarness h;
  Settings off = h.tracker.settings;
  off.tracking = false;
  ASSERT_TRUE(apply_settings(h.tracker, off).has_value());
  const uint64_t revision = h.tracker.live.settings_revision;
  EXPECT_EQ(pause_for(h.tracker, 45).value(), off);
  EXPECT_EQ(toggle_pause(h.tracker).value(), off);
  EXPECT_EQ(h.tracker.live.settings_revision, revision);
}

// A record stored by an older version or a hand edit: a timed pause that is over and a
// threshold that today's bounds refuse. The tick ends the pause and records, the user can
// pause again, and the stored text keeps its own value until settings are saved.
TEST(PauseChanges, StoredOutOfBoundsSettingsNeverHoldThePause) {
  TrackerHarness h;
  const int64_t past = h.clock.unix_seconds() - 60;
  // Written behind the tracker's back, so it takes effect only when the store is opened again. The
  // keys left out are filled with defaults.
  h.exec(
      fmt::format("INSERT INTO settings (key, value) VALUES ('preferences', "
                  "'{{\"paused\":true,\"pauseUntil\":{},\"activeIdleMinutes\":0}}')",
                  past));
  // The connection moves into the new tracker, so the row just written is read by the same path as
  // at program start.
  auto reopened = open_tracker(std::move(h.tracker.connection), h.host, h.clock);
  ASSERT_TRUE(reopened.has_value()) << reopened.error();
  h.tracker = std::move(*reopened);
  // Opening raises the stored 0 to the lowest allowed value in memory only; the stored text still
  // says 0.
  EXPECT_EQ(h.tracker.settings.active_idle_minutes, 1u);
  const auto stored = [&] {
    return h.rows("SELECT value FROM settings WHERE key = 'preferences'",
                  [](database::Statement& s) { return s.column_text(0); });
  };
  // Builds the expected row from default settings with the threshold left at 0. A pause change
  // must rewrite the pause fields and keep that 0, not store the corrected 1.
  const auto stored_as = [](bool paused, std::optional<int64_t> until) {
    Settings record;
    record.paused = paused;
    record.pause_until = until;
    record.active_idle_minutes = 0;
    return Strings{write_settings_json(record)};
  };

  h.run(100, "blender.exe");
  h.front(100);
  h.idle(1);
  h.tick();
  // The pause ended 60 seconds ago, so this first tick lifts it and opens the session; the next
  // tick credits two active seconds.
  EXPECT_FALSE(h.tracker.settings.paused);
  EXPECT_EQ(stored(), stored_as(false, std::nullopt));
  h.after(2);
  EXPECT_EQ(h.sessions(), Strings{"blender +0..+2 open 2/2/0 external"});

  auto paused = toggle_pause(h.tracker);
  ASSERT_TRUE(paused.has_value()) << paused.error();
  EXPECT_TRUE(paused->paused);
  EXPECT_EQ(h.sessions(), Strings{"blender +0..+2 +2 2/2/0 external paused"});
  auto timed = pause_for(h.tracker, 15);
  ASSERT_TRUE(timed.has_value()) << timed.error();
  EXPECT_EQ(stored(), stored_as(true, h.clock.unix_seconds() + 900));

  // Saving from the settings page stores the record as the user now sees it.
  ASSERT_TRUE(save_settings(h.tracker, h.tracker.settings).has_value());
  EXPECT_EQ(stored(), Strings{write_settings_json(h.tracker.settings)});
  EXPECT_EQ(h.tracker.settings.active_idle_minutes, 1u);
}

}  // namespace
}  // namespace cutloom::tracker
