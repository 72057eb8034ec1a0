// The Linux host against a real X server: copies of a small window program named like
// editors are started, and the observation, the window states, the idle time and the
// activation are read through the window manager. Run by scripts/suites/40-linux-host.sh,
// which starts Xvfb and openbox and sets DISPLAY.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/linux/linux_host.h"
#include "support/temp_dir.h"
#include "windows_host/windows_host.h"

// POSIX leaves this declaration to the program. Passing it to posix_spawn hands the child our
// environment, including the DISPLAY it needs.
extern char** environ;

namespace cutloom {
namespace {

namespace fs = std::filesystem;
using windows_host::HostObservation;
using windows_host::ProcessRule;

// A started copy of the window program; ended when the object goes.
class Editor {
 public:
  // Starts the copy under the editor's name, which is what the rules match, and waits for its
  // ready line. When a step fails, ready_ stays false, so tests assert ready() before anything
  // else.
  Editor(const fs::path& folder, const std::string& name) : path_(folder / name) {
    // Throws if the name already exists in the folder, so each name can be used once per test
    // folder.
    fs::copy_file(CUTLOOM_PID_WINDOW, path_);
    fs::permissions(path_, fs::perms::owner_all);
    int out[2];
    // pid_ is still 0 here, so the destructor has nothing to end.
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes its ready line to standard output, which becomes the pipe's write end.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = path_.string();
    char* argv[] = {program.data(), program.data(), nullptr};
    // After a failed spawn the pid's value is unspecified; 0 marks that there is no child.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // "ready <window>" once the window is mapped; a bounded wait.
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    std::string line;
    // At most 500 pauses of 10 ms, about five seconds. The line may arrive in pieces, so reading
    // goes on until a newline is in.
    for (int i = 0; i < 500 && line.find('\n') == std::string::npos; ++i) {
      char buffer[64];
      // The pipe does not block: -1 (nothing yet) and 0 (writer gone) both lead to the pause
      // below.
      ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n > 0)
        line.append(buffer, static_cast<std::size_t>(n));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(out[0]);
    ready_ = line.starts_with("ready ");
  }
  ~Editor() {
    // The guard matters: kill with pid 0 would signal the test's own process group.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Reaps the child, so that no leftover process of that name meets the next test's
      // observation.
      waitpid(pid_, nullptr, 0);
    }
  }
  uint32_t pid() const { return static_cast<uint32_t>(pid_); }
  bool ready() const { return ready_; }
  const fs::path& path() const { return path_; }
  // Call only once ready() holds, since a pid of 0 would send the signal to the whole process
  // group.
  void signal(int sig) const { kill(pid_, sig); }

 private:
  fs::path path_;
  pid_t pid_ = 0;
  bool ready_ = false;
};

// The ids "blender" and "notepad" are the names under which the tests find a process in running,
// foreground, minimized and without_window.
std::vector<ProcessRule> rules() {
  // No executable recorded: the observation reads the image path.
  return {{"blender", "blender.exe", "", true, true}, {"notepad", "notepad.exe", "", false, true}};
}

// Observes until `done` holds or about five seconds passed; the last reading is returned.
HostObservation observe_until(platform::HostPort& host,
                              const std::function<bool(const HostObservation&)>& done) {
  // Stays empty if no observation succeeds. A timeout is not reported here either, so callers
  // check the returned reading themselves.
  HostObservation last;
  auto rule_list = rules();
  for (int i = 0; i < 100; ++i) {
    // A failed observation is simply tried again, and the last good reading is kept.
    auto observed = windows_host::observe_host(rule_list, host);
    if (observed) {
      last = std::move(*observed);
      if (done(last)) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return last;
}

bool contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::ranges::find(ids, id) != ids.end();
}

// Editors are locals of the test body, so they are ended before dir_, which holds their
// executables, is destroyed.
class LinuxHostE2e : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body.
  void SetUp() override { ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under an X server"; }
  testing::TempDir dir_;
  platform::linux_host::LinuxHost host_;
};

TEST_F(LinuxHostE2e, ARunningEditorIsSeenInFrontWithItsPath) {
  Editor blender(dir_.path(), "blender.exe");
  ASSERT_TRUE(blender.ready());
  // Waits for the foreground, not just for the process, because the window manager gives the focus
  // some time after the start.
  auto seen =
      observe_until(host_, [](const HostObservation& o) { return o.foreground == "blender"; });
  // Fatal, because the at() calls below would throw on a missing key.
  ASSERT_TRUE(seen.running.contains("blender"));
  EXPECT_EQ(seen.running.at("blender").process_ids, std::vector<uint32_t>{blender.pid()});
  EXPECT_EQ(seen.running.at("blender").executable_path, blender.path().string());
  EXPECT_EQ(seen.foreground, "blender");
  EXPECT_TRUE(seen.minimized.empty());
  EXPECT_TRUE(seen.without_window.empty());
  EXPECT_TRUE(seen.rejected_processes.empty());
}

TEST_F(LinuxHostE2e, MinimisedAndHiddenWindowsAreReported) {
  Editor blender(dir_.path(), "blender.exe");
  ASSERT_TRUE(blender.ready());
  observe_until(host_, [](const HostObservation& o) { return o.running.contains("blender"); });

  blender.signal(SIGUSR1);  // iconify
  auto minimised = observe_until(
      host_, [](const HostObservation& o) { return contains(o.minimized, "blender"); });
  EXPECT_EQ(minimised.minimized, std::vector<std::string>{"blender"});
  EXPECT_TRUE(minimised.without_window.empty());

  blender.signal(SIGUSR2);  // withdraw
  // Withdrawing follows iconifying on the same window, so this also checks that the editor leaves
  // `minimized` when it enters `without_window`.
  auto hidden = observe_until(
      host_, [](const HostObservation& o) { return contains(o.without_window, "blender"); });
  EXPECT_EQ(hidden.without_window, std::vector<std::string>{"blender"});
  EXPECT_TRUE(hidden.minimized.empty());
  EXPECT_TRUE(hidden.running.contains("blender"));
}

// Takes the editor from front to minimised, puts another window in front, then activates the first
// one again.
TEST_F(LinuxHostE2e, ActivationBringsAMinimisedEditorBackToTheFront) {
  Editor blender(dir_.path(), "blender.exe");
  ASSERT_TRUE(blender.ready());
  observe_until(host_, [](const HostObservation& o) { return o.foreground == "blender"; });
  blender.signal(SIGUSR1);
  observe_until(host_, [](const HostObservation& o) { return contains(o.minimized, "blender"); });
  Editor notepad(dir_.path(), "notepad.exe");
  ASSERT_TRUE(notepad.ready());
  observe_until(host_, [](const HostObservation& o) { return o.running.contains("notepad"); });
  uint32_t other[] = {notepad.pid()};
  // Activates the second editor explicitly, so the test does not depend on the window manager
  // focusing new windows.
  auto switched = windows_host::activate_app_window(other, host_);
  EXPECT_TRUE(switched.has_value()) << switched.error();
  auto before =
      observe_until(host_, [](const HostObservation& o) { return o.foreground == "notepad"; });
  // Without this starting point, finding blender in front later would prove nothing about the
  // activation.
  ASSERT_EQ(before.foreground, "notepad");
  EXPECT_EQ(before.minimized, std::vector<std::string>{"blender"});

  uint32_t pids[] = {blender.pid()};
  auto activated = windows_host::activate_app_window(pids, host_);
  EXPECT_TRUE(activated.has_value()) << activated.error();
  // Waits for both conditions together, as the focus and the minimised state may change at
  // different moments.
  auto after = observe_until(host_, [](const HostObservation& o) {
    return o.foreground == "blender" && o.minimized.empty();
  });
  EXPECT_EQ(after.foreground, "blender");
  EXPECT_TRUE(after.minimized.empty());

  // A process with only a hidden window has nothing to bring forward.
  notepad.signal(SIGUSR2);
  observe_until(host_,
                [](const HostObservation& o) { return contains(o.without_window, "notepad"); });
  uint32_t hidden[] = {notepad.pid()};
  EXPECT_EQ(windows_host::activate_app_window(hidden, host_).error(),
            windows_host::kNoWindowToActivate);
}

// The host keeps what the X server reported until the server says it changed: after a
// change that a fresh host (reading every property) already sees, the very next reading of
// the long-lived host must show it too, without a second try.
TEST_F(LinuxHostE2e, TheKeptWindowViewFollowsEveryChangeBetweenReadings) {
  Editor blender(dir_.path(), "blender.exe");
  Editor notepad(dir_.path(), "notepad.exe");
  ASSERT_TRUE(blender.ready() && notepad.ready());
  observe_until(host_, [](const HostObservation& o) {
    return o.running.contains("blender") && o.running.contains("notepad") && o.minimized.empty();
  });
  auto rule_list = rules();
  // A new host for every try: one that has kept nothing yet.
  auto fresh_until = [&](const std::function<bool(const HostObservation&)>& done) {
    for (int i = 0; i < 100; ++i) {
      platform::linux_host::LinuxHost fresh;
      auto observed = windows_host::observe_host(rule_list, fresh);
      if (observed && done(*observed)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  auto once = [&] {
    auto observed = windows_host::observe_host(rule_list, host_);
    EXPECT_TRUE(observed.has_value());
    return observed ? *observed : HostObservation{};
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    std::function<bool(const HostObservation&)> shows;
  };
  platform::linux_host::LinuxHost other;  // makes the changes, so that host_ only reads
  uint32_t blender_pid[] = {blender.pid()};
  uint32_t notepad_pid[] = {notepad.pid()};
  const Step steps[] = {
      {"notepad in front", [&] { (void)windows_host::activate_app_window(notepad_pid, other); },
       [](const HostObservation& o) { return o.foreground == "notepad"; }},
      {"blender in front", [&] { (void)windows_host::activate_app_window(blender_pid, other); },
       [](const HostObservation& o) { return o.foreground == "blender"; }},
      {"notepad iconified", [&] { notepad.signal(SIGUSR1); },
       [](const HostObservation& o) { return o.minimized == std::vector<std::string>{"notepad"}; }},
      {"notepad shown again", [&] { notepad.signal(SIGHUP); },
       [](const HostObservation& o) { return o.minimized.empty() && o.without_window.empty(); }},
      {"blender withdrawn", [&] { blender.signal(SIGUSR2); },
       [](const HostObservation& o) {
         return o.without_window == std::vector<std::string>{"blender"};
       }},
  };
  for (const auto& step : steps) {
    (void)once();  // the view is kept from here on
    step.change();
    ASSERT_TRUE(fresh_until(step.shows)) << step.what << ": the server never showed it";
    EXPECT_TRUE(step.shows(once())) << step.what << ": the kept view lags behind";
  }
}

TEST_F(LinuxHostE2e, IdleSecondsComeFromTheXServer) {
  // The two positions differ, so the second move changes the pointer's place wherever it stood
  // before, which resets the idle time.
  ASSERT_EQ(std::system("xdotool mousemove 40 40 && xdotool mousemove 60 80"), 0);
  auto fresh = windows_host::observe_host(rules(), host_);
  ASSERT_TRUE(fresh.has_value()) << fresh.error();
  ASSERT_TRUE(fresh->idle_seconds.has_value());
  EXPECT_LE(*fresh->idle_seconds, 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  auto later = windows_host::observe_host(rules(), host_);
  ASSERT_TRUE(later.has_value());
  ASSERT_TRUE(later->idle_seconds.has_value());
  // The pause of 2200 ms leaves a margin over two whole seconds: 0.1 s idle before it gives about
  // 2.3 s after it. The upper bound allows for a slow machine, yet would catch a value in
  // milliseconds, such as 2300.
  EXPECT_GE(*later->idle_seconds, 2u);
  EXPECT_LE(*later->idle_seconds, 10u);
}

}  // namespace
}  // namespace cutloom
