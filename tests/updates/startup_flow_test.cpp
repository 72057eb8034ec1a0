#include "updates/startup_flow.h"

#include <gtest/gtest.h>

#include <deque>

#include "shell/state_registry.h"
#include "support/error_lines.h"
#include "support/headless_shell.h"

namespace cutloom::updates {
namespace {

using namespace std::chrono_literals;
using Outcome = Result<std::optional<OfferedRelease>>;

// Only the version matters to these tests; the address and signature are fillers that the scripted
// installation does not read.
OfferedRelease release(const std::string& version) {
  return {version, std::nullopt, std::nullopt, "https://site/" + version, "sig"};
}

// A scripted run: the check answers from `outcomes` and notes each limit; the task runs on
// the calling thread and stops after `periods` periodic checks.
struct ScriptedRun {
  testing::HeadlessApp app;
  std::deque<Outcome> outcomes;
  std::vector<std::chrono::milliseconds> limits;
  // An installation returns a text only when it did not end the program, so the scripted one
  // always reports this failure.
  std::string install_failure = "Download request failed with status: 404 Not Found";
  std::vector<std::string> installed;
  std::vector<std::optional<std::string>> main_shown;
  int periods = 1;

  // The flow finds the Installation through the app's state, so it has to be registered before the
  // flow begins.
  ScriptedRun() { app.state().emplace<Installation>(); }
  Installation& installation() { return *app.state().try_get<Installation>(); }

  UpdateFlow flow() {
    UpdateFlow f;
    f.check = [this](std::optional<std::chrono::milliseconds> limit) -> Outcome {
      limits.push_back(limit.value_or(0ms));
      if (outcomes.empty()) return std::optional<OfferedRelease>();
      auto next = outcomes.front();
      outcomes.pop_front();
      return next;
    };
    f.install = [this](const OfferedRelease& offered, const ProgressReport& report) {
      installed.push_back(offered.version);
      EXPECT_TRUE(installation().startup_progress().has_value())
          << "the phase runs during the installation";
      report(DownloadProgress::downloading(0, std::nullopt));
      report(DownloadProgress::downloading(10, 20));
      return install_failure;
    };
    f.show_main_window = [this](shell::App&, const std::optional<std::string>& route) {
      main_shown.push_back(route);
    };
    f.spawn = [](std::function<void()> task) {
      task();
      return ok();
    };
    f.wait = [this](std::chrono::milliseconds) { return periods-- > 0; };
    return f;
  }

  std::vector<nlohmann::json> events(const std::string& name) const {
    std::vector<nlohmann::json> out;
    for (const auto& e : app.events) {
      if (e.event == name) out.push_back(e.payload);
    }
    return out;
  }
};

TEST(StartupFlowTest, ByHandNothingOfferedOpensTheMainWindowAfterTheStartupWindow) {
  ScriptedRun run;
  begin_startup_update(run.app, true, run.flow());
  EXPECT_TRUE(run.app.win("startup").destroyed);
  EXPECT_EQ(run.limits, (std::vector{4000ms, 12000ms}))
      << "the first check has 4 s, the periodic 12 s";
  ASSERT_EQ(run.main_shown.size(), 1u);
  EXPECT_EQ(run.main_shown[0], std::nullopt);
  auto statuses = run.events("desktop-update-status");
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses[0].dump(), R"({"checked":true,"release":null,"startupFailed":false})");
  EXPECT_FALSE(run.installation().startup_progress().has_value());
}

TEST(StartupFlowTest, AFailedFirstCheckWithTheWindowIsCheckedOnceMore) {
  ScriptedRun run;
  // Only the first check fails; the later ones find the script empty and succeed.
  run.outcomes = {fail(std::string(kCheckTimedOut))};
  run.periods = 2;
  begin_startup_update(run.app, true, run.flow());
  // The first check with 4 s, the repeat with 12 s, then the two periodic checks. The main window
  // is still shown only once.
  EXPECT_EQ(run.limits, (std::vector{4000ms, 12000ms, 12000ms, 12000ms}));
  EXPECT_EQ(run.main_shown.size(), 1u);
  // The first status goes out with the check failed, so checked is still false, and a failed check
  // does not count as a failed startup installation.
  EXPECT_EQ(run.events("desktop-update-status")[0].dump(),
            R"({"checked":false,"release":null,"startupFailed":false})");
}

TEST(StartupFlowTest, AFailedInstallationAtStartupIsWrittenAndReported) {
  ScriptedRun run;
  run.outcomes = {release("0.9.0")};
  run.periods = 0;
  testing::ErrorLines errors;
  // A tray click during the phase is remembered and carried out at its end.
  auto flow = run.flow();
  // The original install step is wrapped so that the request for the main window arrives while the
  // phase is running.
  auto install = flow.install;
  flow.install = [&](const OfferedRelease& offered, const ProgressReport& report) {
    EXPECT_TRUE(run.installation().defer_main_route("settings"));
    return install(offered, report);
  };
  begin_startup_update(run.app, true, flow);
  EXPECT_EQ(run.installed, (std::vector<std::string>{"0.9.0"}));
  EXPECT_EQ(errors.lines,
            (std::vector<std::string>{
                "Startup update: Download request failed with status: 404 Not Found\n"}));
  ASSERT_EQ(run.main_shown.size(), 1u);
  // The route remembered during the phase reaches the main window after the failure.
  EXPECT_EQ(run.main_shown[0], "settings");
  EXPECT_TRUE(run.installation().status().startup_failed);
  EXPECT_EQ(run.limits.size(), 1u) << "no re-check: the check itself succeeded";
  auto progress = run.events("startup-update-progress");
  // Exactly the two download reports arrive as events, each wrapped with the phase and the
  // version.
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(
      progress[1].dump(),
      R"({"phase":"updating","progress":{"downloaded":10,"phase":"downloading","total":20},"version":"0.9.0"})");
  // The release is still announced after its installation failed, so the user learns that it
  // exists.
  ASSERT_EQ(run.app.notifications.size(), 1u);
  EXPECT_EQ(run.app.notifications[0].title, "Вышло обновление Cutloom");
  EXPECT_EQ(run.app.notifications[0].body, "Доступна версия 0.9.0.");
  EXPECT_EQ(run.app.notifications[0].extra, (nlohmann::json{{"feature", "desktop-update"}}));
}

TEST(StartupFlowTest, InTheBackgroundReleasesAreOnlyAnnouncedOncePerVersion) {
  ScriptedRun run;
  run.outcomes = {release("0.9.0"), release("0.9.0"), std::optional<OfferedRelease>(),
                  release("0.9.0"), release("0.9.1")};
  // One first check and four periodic ones use up the five answers. 0.9.0 is announced once, even
  // after a check that found nothing, and 0.9.1 is the second notification.
  run.periods = 4;
  begin_startup_update(run.app, false, run.flow());
  EXPECT_TRUE(run.installed.empty());
  EXPECT_TRUE(run.main_shown.empty());
  EXPECT_TRUE(run.app.win("startup").destroyed);
  EXPECT_FALSE(run.app.win("startup").visible);
  // Without a window waiting for the result, even the first check gets the long limit.
  EXPECT_EQ(run.limits.front(), 12000ms);
  ASSERT_EQ(run.app.notifications.size(), 2u);
  EXPECT_EQ(run.app.notifications[1].body, "Доступна версия 0.9.1.");
  EXPECT_EQ(run.events("desktop-update-status").size(), 5u) << "one event per successful check";
}

TEST(StartupFlowTest, AMissingStartupWindowShowsTheMainWindowAtOnce) {
  ScriptedRun run;
  run.app.remove_window("startup");
  run.periods = 0;
  begin_startup_update(run.app, true, run.flow());
  EXPECT_EQ(run.main_shown.size(), 1u);
  // Nothing is held back by the check here, so the only check has the 12 s limit and the main
  // window is not shown a second time.
  EXPECT_EQ(run.limits, (std::vector{12000ms}));
}

}  // namespace
}  // namespace cutloom::updates
