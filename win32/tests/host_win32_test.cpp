// The Win32 host port under the attribution, against real processes and windows: the
// stand-in editor blender.exe is started by each test and observed as Blender.
#include "platform/win32/host_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "catalog/matching.h"
#include "platform/win32/win32_util.h"
#include "support/win32_fixtures.h"
#include "windows_host/windows_host.h"

namespace cutloom::platform::win32 {
namespace {

using cutloom::testing::EditorProcess;
using cutloom::testing::program_folder;
using cutloom::testing::wait_until;
using windows_host::HostObservation;
using windows_host::ProcessRule;

// The catalog's pattern rule of an application without a stored executable, so the
// reading also asks for the image path.
const std::vector<ProcessRule> kBlenderRules = {
    {"blender", "blender.exe", "", true, true},
};

std::filesystem::path editor_path() { return program_folder() / L"blender.exe"; }

bool contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Takes one reading under kBlenderRules. A failed reading is recorded with EXPECT, so the test
// fails even if a later reading succeeds, and an empty observation is returned so that polling can
// go on.
HostObservation observe(HostPort& port) {
  auto observed = windows_host::observe_host(kBlenderRules, port);
  EXPECT_TRUE(observed) << observed.error();
  return observed ? *observed : HostObservation{};
}

// Waits until a reading satisfies `condition` (window changes reach other processes
// asynchronously under Wine) and answers the last reading.
HostObservation observe_until(HostPort& port,
                              const std::function<bool(const HostObservation&)>& condition) {
  // Declared outside the lambda so that the last reading survives the wait. The result of
  // wait_until is dropped, so after a timeout the caller gets a reading that does not satisfy the
  // condition and has to check it again.
  HostObservation last;
  wait_until([&] {
    last = observe(port);
    return condition(last);
  });
  return last;
}

TEST(Win32Host, SnapshotHasThisProcessItsSessionAndTheInputTicks) {
  auto port = make_host_port();
  auto snapshot = port->take_snapshot();
  ASSERT_TRUE(snapshot) << snapshot.error();
  // The test's own process is the one entry certain to be in any snapshot, and its id, file name
  // and session can be checked without starting anything.
  const auto self =
      std::find_if(snapshot->processes.begin(), snapshot->processes.end(),
                   [](const ProcessEntry& e) { return e.pid == GetCurrentProcessId(); });
  ASSERT_NE(self, snapshot->processes.end());
  EXPECT_EQ(windows_host::decode_host_text(self->exe_file, MAX_PATH), "cutloom_win32_tests.exe");
  // The session is reached in two ways, by asking for this process id and from the snapshot's own
  // field, and both must agree.
  EXPECT_EQ(port->process_session(GetCurrentProcessId()), snapshot->own_session);
  ASSERT_TRUE(snapshot->input_ticks);
  EXPECT_LE(snapshot->input_ticks->last_input, snapshot->input_ticks->now);
  // A process that does not exist has neither a session nor a path.
  EXPECT_FALSE(port->process_image_path(0xFFFFFFF0u));
}

TEST(Win32Host, RunningEditorIsObservedWithItsProcessAndImagePath) {
  auto port = make_host_port();
  EditorProcess editor(editor_path(), L"shown");
  ASSERT_TRUE(editor.wait_for_window());

  // A window that exists need not show up in the first reading, so the test polls until the rule's
  // id is among the running applications.
  auto observed =
      observe_until(*port, [](const HostObservation& o) { return o.running.contains("blender"); });
  // This has to stop the test, because at() below throws when the id is absent.
  ASSERT_TRUE(observed.running.contains("blender"));
  // This reference points into observed, which is assigned a new reading further down, so it must
  // not be used after that.
  const auto& running = observed.running.at("blender");
  // The id is searched for rather than compared with the whole list, so another blender.exe
  // running on the machine does not fail the test.
  EXPECT_NE(std::find(running.process_ids.begin(), running.process_ids.end(), editor.pid()),
            running.process_ids.end());
  ASSERT_TRUE(running.executable_path);
  // Both paths go through path_key, so the comparison is between catalog keys and not between two
  // spellings of one path.
  EXPECT_EQ(catalog::path_key(*running.executable_path),
            catalog::path_key(from_wide(editor_path().wstring())));
  EXPECT_FALSE(contains(observed.minimized, "blender"));
  EXPECT_FALSE(contains(observed.without_window, "blender"));
  EXPECT_TRUE(observed.rejected_processes.empty());

  // Once its window is brought forward, the editor is the application in front.
  ASSERT_TRUE(windows_host::activate_app_window(std::vector<uint32_t>{editor.pid()}, *port));
  // The activation has already reported success, but the change of foreground is polled for as
  // well, since a reading taken at once may still show the previous window.
  observed =
      observe_until(*port, [](const HostObservation& o) { return o.foreground == "blender"; });
  EXPECT_EQ(observed.foreground, "blender");

  // A rule with a path that is not the editor's accepts nothing: Blender is rejected.
  const std::vector<ProcessRule> elsewhere = {
      {"blender", "blender.exe", "c:\\elsewhere\\blender.exe", false, true}};
  // No polling is needed here: the earlier readings have already seen this process. The file name
  // blender.exe still matches the rule, but the path does not, so the id moves from running to
  // rejected_processes.
  auto rejected = windows_host::observe_host(elsewhere, *port);
  ASSERT_TRUE(rejected) << rejected.error();
  EXPECT_FALSE(rejected->running.contains("blender"));
  EXPECT_TRUE(contains(rejected->rejected_processes, "blender"));
}

// Takes one application through three states: only a minimised window, a minimised and a shown
// one, and only a hidden one. An application counts as minimised or without a window only while no
// window of it is shown.
TEST(Win32Host, WindowStatesFollowTheEditorsWindow) {
  auto port = make_host_port();
  EditorProcess minimized(editor_path(), L"minimized");
  ASSERT_TRUE(minimized.wait_for_window());
  auto observed = observe_until(
      *port, [](const HostObservation& o) { return contains(o.minimized, "blender"); });
  EXPECT_TRUE(contains(observed.minimized, "blender"));
  EXPECT_FALSE(contains(observed.without_window, "blender"));

  // The same application with a second, shown window is in no list.
  {
    EditorProcess shown(editor_path(), L"shown");
    ASSERT_TRUE(shown.wait_for_window());
    // Waiting for two process ids makes sure the reading covers both editors. With one id the
    // application is still listed as minimised; with two ids and one shown window it must leave
    // that list.
    observed = observe_until(*port, [](const HostObservation& o) {
      return o.running.contains("blender") && o.running.at("blender").process_ids.size() == 2 &&
             !contains(o.minimized, "blender");
    });
    EXPECT_FALSE(contains(observed.minimized, "blender"));
    EXPECT_FALSE(contains(observed.without_window, "blender"));
  }

  // The window belongs to another process, so the new state is polled for. Once hidden, it no
  // longer counts as minimised, and the application moves from one list to the other.
  ShowWindow(minimized.window(), SW_HIDE);
  observed = observe_until(
      *port, [](const HostObservation& o) { return contains(o.without_window, "blender"); });
  EXPECT_TRUE(contains(observed.without_window, "blender"));
  EXPECT_FALSE(contains(observed.minimized, "blender"));
}

TEST(Win32Host, HiddenEditorIsWithoutWindowAndCannotBeActivated) {
  auto port = make_host_port();
  EditorProcess hidden(editor_path(), L"hidden");
  ASSERT_TRUE(hidden.wait_for_window());
  // The wait is only for the process to be seen as running; the window is hidden from its start,
  // so no later change of state has to be awaited.
  auto observed =
      observe_until(*port, [](const HostObservation& o) { return o.running.contains("blender"); });
  EXPECT_TRUE(contains(observed.without_window, "blender"));

  // The process has a window, but a hidden one is not a target for activation. The call must fail
  // with the fixed text instead of showing it.
  auto activated = windows_host::activate_app_window(std::vector<uint32_t>{hidden.pid()}, *port);
  ASSERT_FALSE(activated);
  EXPECT_EQ(activated.error(), windows_host::kNoWindowToActivate);
}

TEST(Win32Host, ActivationRestoresAMinimisedEditorAndBringsItForward) {
  auto port = make_host_port();
  // Both editors run from the same executable, so only the process id tells them apart, and each
  // activation must reach the window of the id it was given.
  EditorProcess first(editor_path(), L"shown");
  EditorProcess second(editor_path(), L"minimized");
  ASSERT_TRUE(first.wait_for_window());
  ASSERT_TRUE(second.wait_for_window());

  // Bringing the first editor forward gives the second activation something to change: the
  // foreground has to pass from one process to the other.
  auto activated = windows_host::activate_app_window(std::vector<uint32_t>{first.pid()}, *port);
  ASSERT_TRUE(activated) << activated.error();
  EXPECT_TRUE(wait_until([&] { return port->foreground_process_id() == first.pid(); }));

  activated = windows_host::activate_app_window(std::vector<uint32_t>{second.pid()}, *port);
  ASSERT_TRUE(activated) << activated.error();
  // Restoring and coming forward are awaited separately, because a window can be in front and
  // still be minimised. The handle is asked directly with IsIconic, not through the port.
  EXPECT_TRUE(wait_until([&] { return !IsIconic(second.window()); }));
  EXPECT_TRUE(wait_until([&] { return port->foreground_process_id() == second.pid(); }));
}

}  // namespace
}  // namespace cutloom::platform::win32
