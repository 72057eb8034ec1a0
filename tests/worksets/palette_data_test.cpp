/*
 * Checks the data behind the launcher palette and the project switcher: last launch times, the
 * running list, the active project and the JSON that both states are written as. Tests put rows
 * into the store with SQL and move processes in the fake host, then call the collecting functions
 * and compare whole lists. The fixture slips a probing host between the tracker state and the fake
 * host, so a collection passes through the probe on its way to a snapshot. The tracker mutex is
 * shared by the fixture, the probe and the functions under test.
 */
#include "worksets/palette_data.h"

#include <gtest/gtest.h>

#include <future>

#include "library/library_fixture.h"

namespace cutloom::worksets {
namespace {

using testing::error_of;
using Strings = std::vector<std::string>;

// A host that, inside its snapshot, asks from another thread whether the tracker lock is
// free: the launcher must look at the session only after releasing it.
class LockProbingHost final : public platform::HostPort {
 public:
  // Keeps references only, so the wrapped host and the mutex must outlive the probe.
  LockProbingHost(platform::HostPort& inner, tracker::TrackerMutex& mutex)
      : inner_(inner), mutex_(mutex) {}
  // The attempt runs on another thread because a try from the thread that may hold the lock would
  // not answer the question. Waiting with get() finishes the probe before the real snapshot
  // starts, and whatever try_lock returned is destroyed inside the lambda, so the probe does not
  // keep the lock.
  Result<platform::HostSnapshot> take_snapshot() override {
    lock_was_free =
        std::async(std::launch::async, [this] { return mutex_.try_lock().has_value(); }).get();
    return inner_.take_snapshot();
  }
  std::optional<platform::SessionId> process_session(uint32_t pid) override {
    return inner_.process_session(pid);
  }
  std::optional<platform::HostText> process_image_path(uint32_t pid) override {
    return inner_.process_image_path(pid);
  }
  Result<std::vector<platform::WindowInfo>> enumerate_windows() override {
    return inner_.enumerate_windows();
  }
  void restore_window(platform::WindowHandle w) override { inner_.restore_window(w); }
  platform::WindowHandle last_active_popup(platform::WindowHandle w) override {
    return inner_.last_active_popup(w);
  }
  uint32_t window_process_id(platform::WindowHandle w) override {
    return inner_.window_process_id(w);
  }
  bool is_window_visible(platform::WindowHandle w) override { return inner_.is_window_visible(w); }
  bool set_foreground_window(platform::WindowHandle w) override {
    return inner_.set_foreground_window(w);
  }
  uint32_t foreground_process_id() override { return inner_.foreground_process_id(); }
  Status set_autostart(bool enabled) override { return inner_.set_autostart(enabled); }

  // Empty until the first snapshot, and overwritten by later ones. Comparing it with true
  // therefore fails both when the lock was held and when no snapshot was taken.
  std::optional<bool> lock_was_free;

 private:
  platform::HostPort& inner_;
  tracker::TrackerMutex& mutex_;
};

class PaletteDataTest : public testing::LibraryFixture {
 protected:
  // The harness and the mutex belong to the base fixture and exist before the probe is built on
  // them. Tests go on steering harness.host directly, while the tracker state sees it through the
  // probe.
  PaletteDataTest() : probe(harness.host, mutex) {
    t().host = &probe;
    // Three applications are in the library, but only Blender gets a staged executable, which the
    // installed flag below depends on.
    exec("UPDATE applications SET in_library = 1 WHERE id IN ('blender', 'maya', 'unity')");
    exec("UPDATE applications SET executable_path = '" + stage("b/blender.exe") +
         "' WHERE id IN ('blender')");
  }
  // Writes a closed session of zero length, with start, checkpoint and end all at `at`, and a
  // history row that reuses the id returned by the insert. Both rows carry the same source.
  std::string launch(const std::string& app, int64_t at, const std::string& source) {
    const auto id = harness.query(
        "INSERT INTO sessions (application_id, started_at, checkpoint_at, ended_at, "
        "launch_source, close_reason) VALUES ('" +
        app + "', " + std::to_string(at) + ", " + std::to_string(at) + ", " + std::to_string(at) +
        ", '" + source + "', 'closed') RETURNING id");
    exec("INSERT INTO launch_history VALUES (" + std::to_string(id) + ", '" + app + "', " +
         std::to_string(at) + ", '" + source + "')");
    return app;
  }
  LockProbingHost probe;
};

// Blender's resumption at 500 is passed over for the external start at 300. Maya has nothing but a
// resumption and stays at 0. Unity's manual launch at 250 wins over its launcher session at 200.
TEST_F(PaletteDataTest, LastLaunchCountsOwnAndExternalStartsButNotResumptions) {
  launch("blender", 500, "resumed");
  launch("blender", 300, "external");
  launch("maya", 900, "resumed");
  launch("unity", 200, "launcher");
  exec("UPDATE applications SET last_manual_launch = 250 WHERE id = 'unity'");
  // Unity has a staged file but is not launchable, so it must not be reported as installed.
  exec("UPDATE applications SET launchable = 0, executable_path = '" + stage("u/unity.exe") +
       "' WHERE id = 'unity'");
  auto apps = list_launcher_applications(t().connection);
  ASSERT_TRUE(apps.has_value()) << apps.error();
  Strings out;
  for (const auto& a : *apps) {
    out.push_back(a.id + " " + std::to_string(a.last_launch) + (a.installed ? " installed" : ""));
  }
  std::sort(out.begin(), out.end());
  EXPECT_EQ(out, (Strings{"blender 300 installed", "maya 0", "unity 250"}));
}

TEST_F(PaletteDataTest, RunningComesFromAFreshLookWithoutTheLockAndCountsUntrackedOnly) {
  exec("UPDATE applications SET tracking = 0 WHERE id = 'maya'");
  harness.run(100, "maya.exe");
  harness.run(101, "houdini.exe");  // running, but not in the library
  // No tick has run, so Maya can be known as running only from a snapshot taken during this call.
  auto state = collect_launcher_state(mutex);
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_EQ(state->running, (Strings{"maya"}));
  EXPECT_EQ(probe.lock_was_free, true);
  EXPECT_EQ(state->apps.size(), 3U);
}

// The tick stores Blender as running. Its exit afterwards changes just the fake host, so the stale
// entry in the result proves that the stored list was used and that the failure was not read as
// "nothing runs".
TEST_F(PaletteDataTest, AFailedLookFallsBackToTheLastTick) {
  exec("UPDATE applications SET tracking = 1 WHERE id = 'blender'");
  harness.run(100, "blender.exe");
  harness.tick();
  harness.quit(100);
  harness.host.fail_snapshot("no snapshot");
  auto state = collect_launcher_state(mutex);
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_EQ(state->running, (Strings{"blender"}));
}

TEST_F(PaletteDataTest, TheSwitcherShowsTheCachedActiveProjectAndTheStatesAreWrittenInOrder) {
  exec("INSERT INTO projects (id, name, client) VALUES ('p1', 'Open', '')");
  // No project row has this id, so finding it in the state shows that it came from the cache and
  // not from the store.
  t().cached_active_project = "p-gone";
  auto state = switcher_state(mutex);
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_EQ(state->active_project, "p-gone");
  ASSERT_EQ(state->projects.size(), 1U);
  const std::string text = json::write_json(json::record_to_json(*state, switcher_state_spec()));
  // Searching backwards from position 0 can match only at the start, so this checks the prefix.
  EXPECT_EQ(text.rfind(R"({"projects":[{)", 0), 0U) << text;
  EXPECT_NE(text.find(R"(],"activeProject":"p-gone","worksets":[]})"), std::string::npos) << text;

  LauncherState launcher;
  launcher.apps = {
      {"blender", "Blender", "Blender Foundation", "3d", std::nullopt, true, false, 7}};
  launcher.running = {"blender"};
  launcher.recents = {{"app", "blender", 1700000000123}};
  // The whole text is compared, which fixes the key order, the null for an absent icon and a time
  // too large for 32 bits.
  EXPECT_EQ(json::write_json(json::record_to_json(launcher, launcher_state_spec())),
            R"({"apps":[{"id":"blender","name":"Blender","developer":"Blender Foundation",)"
            R"("categoryId":"3d","icon":null,"installed":true,"pinned":false,"lastLaunch":7}],)"
            R"("running":["blender"],"projects":[],"worksets":[],)"
            R"("recents":[{"kind":"app","itemId":"blender","usedAt":1700000000123}]})");

  // Done last, because the calls above need a usable mutex. From here both functions must answer
  // with the error text.
  mutex.poison();
  EXPECT_EQ(error_of(switcher_state(mutex)), "Хранилище трекера временно недоступно.");
  EXPECT_EQ(error_of(collect_launcher_state(mutex)), "Хранилище трекера временно недоступно.");
}

}  // namespace
}  // namespace cutloom::worksets
