/*
 * Switches, lists and archives projects in a TrackerHarness store, then compares the database with
 * the tracker's memory. A switch has to keep both in step: the active_project setting, the open
 * sessions and last_used_at on one side, cached_active_project, project_switched and
 * live.history_revision on the other. ActiveFixture first brings the store to one open session
 * under A, so a test can tell a real switch from a no-op or a refusal. The command test runs the
 * same operations through the shared mutex.
 */
#include "projects/active_project.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "projects/project_commands.h"
#include "projects/projects.h"
#include "tracker/tracker_harness.h"

namespace cutloom::projects {
namespace {

using testing::TrackerHarness;

// A store with projects A and B, C archived, and Blender's session open under A.
struct ActiveFixture {
  // The order matters: the projects must exist before A can become active, and A must be active
  // before the tick that opens the session, or the session would not belong to A.
  ActiveFixture() {
    h.exec(
        "INSERT INTO projects (id, name, archived_at) VALUES ('A', 'Alpha', NULL), "
        "('B', 'Beta', NULL), ('C', 'Gamma', 50)");
    EXPECT_TRUE(set_active_project(h.t(), std::string("A")).has_value());
    // The switch to A raised this flag. Clearing it lets the tests see whether their own call
    // raises it.
    h.t().project_switched = false;
    h.run(100, "blender.exe");
    h.front(100);
    h.tick();
    h.after(10);
  }
  // A missing row becomes nullopt, which is how the tests recognise that no project is active.
  std::optional<std::string> setting() {
    auto rows = h.rows("SELECT value FROM settings WHERE key = 'active_project'",
                       [](database::Statement& s) { return s.column_text(0); });
    return rows.empty() ? std::nullopt : std::optional<std::string>(rows[0]);
  }
  int64_t open_sessions() {
    return h.query("SELECT COUNT(*) FROM sessions WHERE ended_at IS NULL");
  }
  // The highest id is the session opened last. Taking element 0 needs at least one session, which
  // the constructor provides; a NULL close_reason reads as 'open'.
  std::string last_reason() {
    return h.rows("SELECT COALESCE(close_reason, 'open') FROM sessions ORDER BY id DESC LIMIT 1",
                  [](database::Statement& s) { return s.column_text(0); })[0];
  }
  TrackerHarness h;
};

TEST(SetActiveProject, SwitchesInOneStepAndOnlyOnChange) {
  ActiveFixture f;
  auto& t = f.h.t();
  ASSERT_EQ(f.open_sessions(), 1);
  // Later checks count from this baseline, so they don't depend on how often the fixture's own
  // steps raised the revision.
  const auto revision = t.live.history_revision;
  // The clock moves on before A is selected again, so a second stamp would differ from this value.
  const int64_t stamped = f.h.query("SELECT last_used_at FROM projects WHERE id = 'A'");

  // The same project again: nothing written, nothing closed.
  f.h.clock.advance(5);
  ASSERT_TRUE(set_active_project(t, std::string("A")).has_value());
  EXPECT_EQ(f.open_sessions(), 1);
  EXPECT_EQ(f.h.query("SELECT last_used_at FROM projects WHERE id = 'A'"), stamped);
  EXPECT_FALSE(t.project_switched);
  EXPECT_EQ(t.live.history_revision, revision);

  ASSERT_TRUE(set_active_project(t, std::string("B")).has_value());
  EXPECT_EQ(f.setting(), "B");
  EXPECT_EQ(t.cached_active_project, "B");
  EXPECT_TRUE(t.project_switched);
  // The setting, the stamp and the closed session together count as one history change.
  EXPECT_EQ(t.live.history_revision, revision + 1);
  EXPECT_EQ(f.open_sessions(), 0);
  EXPECT_EQ(f.last_reason(), "project");
  // last_used_at is in milliseconds, unlike archived_at, which the archive test compares with
  // unix_seconds.
  EXPECT_EQ(f.h.query("SELECT last_used_at FROM projects WHERE id = 'B'"), f.h.clock.unix_millis());

  // The next tick opens the session again under B, as resumed.
  f.h.after(2);
  // Blender kept running through the switch, so its new session is a continuation and not a fresh
  // launch.
  EXPECT_EQ(
      f.h.rows("SELECT project_id, launch_source FROM sessions ORDER BY id DESC LIMIT 1",
               [](database::Statement& s) { return s.column_text(0) + " " + s.column_text(1); }),
      std::vector<std::string>{"B resumed"});

  // Choosing no project deletes the setting row, closes B's session and counts as one more change,
  // hence revision + 2.
  ASSERT_TRUE(set_active_project(t, std::nullopt).has_value());
  EXPECT_EQ(f.setting(), std::nullopt);
  EXPECT_EQ(t.cached_active_project, std::nullopt);
  EXPECT_EQ(f.open_sessions(), 0);
  EXPECT_EQ(t.live.history_revision, revision + 2);
  // None while none is active: a no-op.
  ASSERT_TRUE(set_active_project(t, std::nullopt).has_value());
  EXPECT_EQ(t.live.history_revision, revision + 2);
}

TEST(SetActiveProject, RefusalsChangeNothing) {
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"C", kProjectArchived}, {"missing", kProjectNotFound}};
  for (const auto& [id, message] : cases) {
    // A new fixture for each case keeps a change made by one refusal from showing up in the next.
    ActiveFixture f;
    auto& t = f.h.t();
    const auto revision = t.live.history_revision;
    EXPECT_EQ(set_active_project(t, id).error(), message);
    EXPECT_EQ(f.setting(), "A");
    EXPECT_EQ(t.cached_active_project, "A");
    EXPECT_FALSE(t.project_switched);
    EXPECT_EQ(t.live.history_revision, revision);
    EXPECT_EQ(f.open_sessions(), 1);
  }
}

TEST(SetActiveProject, AFailedCommitLeavesTheCache) {
  ActiveFixture f;
  auto& t = f.h.t();
  // Closing A's session updates ended_at, so the trigger makes the switch to B fail inside the
  // database.
  f.h.exec(
      "CREATE TEMP TRIGGER refuse BEFORE UPDATE OF ended_at ON sessions "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  EXPECT_EQ(set_active_project(t, std::string("B")).error(), "refused by test");
  EXPECT_EQ(f.setting(), "A");
  EXPECT_EQ(t.cached_active_project, "A");
  // RAISE(ABORT) undoes the failing statement but leaves an open transaction open. Autocommit
  // being on again shows that the switch rolled its transaction back.
  EXPECT_TRUE(f.h.db().autocommit());
}

TEST(ListRecentProjects, ActiveFirstThenLastUseThenNewest) {
  TrackerHarness h;
  EXPECT_TRUE(list_recent_projects(h.db()).value().empty());
  h.exec(
      "INSERT INTO projects (id, name, last_used_at, archived_at) VALUES "
      "('p1', 'one', 300, NULL), ('p2', 'two', NULL, NULL), ('p3', 'three', 100, NULL), "
      "('p4', 'four', NULL, NULL), ('p5', 'five', 900, 1), ('p6', 'six', 200, NULL), "
      "('p7', 'seven', NULL, NULL)");
  auto ids = [&] {
    std::vector<std::string> out;
    const auto listed = list_recent_projects(h.db()).value();
    for (const auto& p : listed) out.push_back(p.id);
    return out;
  };
  // Stamps 300, 200 and 100 come first, then the unstamped projects, newest row first: p7, p4. p2
  // would be sixth and the list stops at five. p5 is archived, so its stamp of 900 doesn't count.
  EXPECT_EQ(ids(), (std::vector<std::string>{"p1", "p6", "p3", "p7", "p4"}));
  h.exec("INSERT INTO settings (key, value) VALUES ('active_project', 'p2')");
  // The active project goes to the front without a stamp and still counts towards the five, so p4
  // drops off.
  EXPECT_EQ(ids(), (std::vector<std::string>{"p2", "p1", "p6", "p3", "p7"}));
  // An archived project named by the setting is never listed.
  h.exec("UPDATE settings SET value = 'p5' WHERE key = 'active_project'");
  EXPECT_EQ(ids(), (std::vector<std::string>{"p1", "p6", "p3", "p7", "p4"}));
  EXPECT_EQ(list_recent_projects(h.db()).value()[0], (RecentProject{"p1", "one"}));
}

TEST(ArchiveProject, TheActiveProjectGoesWithItsSessions) {
  ActiveFixture f;
  auto& t = f.h.t();
  const auto revision = t.live.history_revision;
  // Archiving a project that isn't active leaves the setting, the open session and the revision
  // alone.
  ASSERT_TRUE(projects::set_project_archived(t, "B", true).has_value());
  EXPECT_EQ(f.setting(), "A");
  EXPECT_EQ(f.open_sessions(), 1);
  EXPECT_EQ(t.live.history_revision, revision);

  const int64_t first = f.h.clock.unix_seconds();
  ASSERT_TRUE(projects::set_project_archived(t, "A", true).has_value());
  EXPECT_EQ(f.setting(), std::nullopt);
  EXPECT_EQ(t.cached_active_project, std::nullopt);
  EXPECT_TRUE(t.project_switched);
  EXPECT_EQ(t.live.history_revision, revision + 1);
  EXPECT_EQ(f.open_sessions(), 0);
  EXPECT_EQ(f.last_reason(), "project");

  // Archiving A a second time keeps the first archived_at, even with the clock 100 seconds further
  // on, and does not raise the revision.
  f.h.clock.advance(100);
  ASSERT_TRUE(projects::set_project_archived(t, "A", true).has_value());
  EXPECT_EQ(f.h.query("SELECT archived_at FROM projects WHERE id = 'A'"), first);
  EXPECT_EQ(t.live.history_revision, revision + 1);

  // Restoring does not make it active again.
  ASSERT_TRUE(projects::set_project_archived(t, "A", false).has_value());
  EXPECT_EQ(f.h.query("SELECT archived_at IS NULL FROM projects WHERE id = 'A'"), 1);
  EXPECT_EQ(f.setting(), std::nullopt);
  EXPECT_EQ(projects::set_project_archived(t, "nope", true).error(), kProjectNotFound);
}

TEST(ProjectCommands, SelectProjectStampsTheLauncherRecentEvenWhenUnchanged) {
  ActiveFixture f;
  auto& mutex = f.h.share();
  std::vector<std::string> recents;
  // Stands in for the launcher's recent list and collects entries as kind:id.
  bodies::RecordRecent record = [&](database::Connection&, std::string_view kind,
                                    std::string_view id) {
    recents.push_back(std::string(kind) + ":" + std::string(id));
  };
  ASSERT_TRUE(bodies::select_project(mutex, std::string("A"), record).has_value());
  ASSERT_TRUE(bodies::select_project(mutex, std::string("B"), record).has_value());
  ASSERT_TRUE(bodies::select_project(mutex, std::nullopt, record).has_value());
  EXPECT_EQ(bodies::select_project(mutex, std::string("C"), record).error(), kProjectArchived);
  // A was already active and is recorded all the same. Selecting no project and the refused C
  // leave no entry.
  EXPECT_EQ(recents, (std::vector<std::string>{"project:A", "project:B"}));

  auto id = bodies::save_project(mutex, std::nullopt, "New", "", Pricing{}, std::nullopt);
  ASSERT_TRUE(id.has_value()) << id.error();
  ASSERT_TRUE(bodies::set_project_archived(mutex, *id, true).has_value());

  // A poisoned mutex makes the commands below return kTrackerUnavailable, so this has to come
  // after the calls that need a working tracker.
  mutex.poison();
  EXPECT_EQ(bodies::select_project(mutex, std::nullopt, record).error(),
            tracker::kTrackerUnavailable);
  EXPECT_EQ(bodies::save_project(mutex, std::nullopt, "x", "", Pricing{}, std::nullopt).error(),
            tracker::kTrackerUnavailable);
  EXPECT_EQ(bodies::set_project_archived(mutex, "A", true).error(), tracker::kTrackerUnavailable);
}

}  // namespace
}  // namespace cutloom::projects
