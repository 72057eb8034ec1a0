/*
 * Runs LinuxHost with a display it cannot reach, and a host port over a process folder that does
 * not exist. The first only leaves the window and idle facts empty, while the second fails the
 * whole snapshot.
 */
#include "platform/linux/linux_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "support/temp_dir.h"
#include "windows_host/windows_host.h"

namespace cutloom::platform::linux_host {
namespace {

// Without any X display the reading still sees the processes; what only the display knows
// stays unknown.
TEST(LinuxHost, ObservesProcessesWithoutADisplay) {
  LinuxHost host({.display_name = ":65000"});
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string name = std::filesystem::path(self).filename().string();
  // The rule uses the test binary's own file name, taken from /proc/self/exe, so at least one
  // running process is certain to match.
  std::vector<windows_host::ProcessRule> rules = {{"self", name, "", true, true}};

  auto observed = windows_host::observe_host(rules, host);
  ASSERT_TRUE(observed.has_value()) << observed.error();
  ASSERT_TRUE(observed->running.contains("self"));
  const auto& running = observed->running.at("self");
  // Our pid is searched for, not compared with the whole list, since other processes may run under
  // the same file name.
  EXPECT_NE(std::ranges::find(running.process_ids, static_cast<uint32_t>(getpid())),
            running.process_ids.end());
  EXPECT_TRUE(running.executable_path.has_value());
  EXPECT_FALSE(observed->foreground.has_value());
  EXPECT_FALSE(observed->idle_seconds.has_value());
  EXPECT_TRUE(observed->minimized.empty());
  EXPECT_TRUE(observed->without_window.empty());

  EXPECT_FALSE(host.enumerate_windows().has_value());
  uint32_t pids[] = {static_cast<uint32_t>(getpid())};
  // With no window to be found for our own pid, activation answers the fixed kNoWindowToActivate
  // text.
  EXPECT_EQ(windows_host::activate_app_window(pids, host).error(),
            windows_host::kNoWindowToActivate);
}

TEST(LinuxHost, AnUnreadableProcFailsTheReadingWithTheSystemText) {
  testing::TempDir dir;
  auto host = make_host_port({.proc_root = dir.file("absent"), .display_name = ":65000"});
  auto snapshot = host->take_snapshot();
  ASSERT_FALSE(snapshot.has_value());
  EXPECT_TRUE(snapshot.error().ends_with("(os error 2)")) << snapshot.error();
}

}  // namespace
}  // namespace cutloom::platform::linux_host
