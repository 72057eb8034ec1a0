#include "updates/installation.h"

#include <gtest/gtest.h>

#include "support/headless_shell.h"

namespace cutloom::updates {
namespace {

std::optional<Release> offer(const char* version) { return Release{version, std::nullopt}; }

TEST(InstallationTest, AVersionIsAnnouncedOnlyWhenItDiffersFromTheLastAnnounced) {
  struct Step {
    std::optional<Release> offered;
    std::optional<std::string> announced;
  };
  // 0.9.0 twice, nothing, 0.9.0 again, 0.9.1, then 0.9.0: only the last announced counts.
  const Step steps[] = {{offer("0.9.0"), "0.9.0"},    {offer("0.9.0"), std::nullopt},
                        {std::nullopt, std::nullopt}, {offer("0.9.0"), std::nullopt},
                        {offer("0.9.1"), "0.9.1"},    {offer("0.9.0"), "0.9.0"}};
  Installation installation;
  EXPECT_EQ(installation.status(), (UpdateStatus{std::nullopt, false, false}));
  // All steps go through the same Installation. Step three clears the release in the status but
  // not the memory of 0.9.0, so step four stays silent. The last step announces 0.9.0 again
  // because 0.9.1 came between.
  for (const auto& step : steps) {
    auto recorded = installation.record_release(step.offered);
    EXPECT_EQ(recorded.to_announce, step.announced);
    EXPECT_EQ(recorded.status, (UpdateStatus{step.offered, true, false}));
  }
}

TEST(InstallationTest, TheMainWindowWaitsForTheEndOfTheStartupPhaseWithTheLastRoute) {
  Installation installation;
  // False means that the caller should show the window itself; true means that the request is kept
  // until the phase ends.
  EXPECT_FALSE(installation.defer_main_route("settings")) << "no phase runs yet";
  installation.set_startup_progress(StartupProgress::checking());
  EXPECT_TRUE(installation.defer_main_route("settings"));
  EXPECT_TRUE(installation.defer_main_route(std::nullopt))
      << "a call without a route keeps the earlier one";
  auto [status, route] = installation.end_startup_phase(true);
  EXPECT_EQ(route, "settings");
  EXPECT_TRUE(status.startup_failed);
  EXPECT_FALSE(installation.startup_progress().has_value());
  // A refused route is not stored either, otherwise the next call would return home.
  EXPECT_FALSE(installation.defer_main_route("home"));
  EXPECT_EQ(installation.end_startup_phase(false).second, std::nullopt)
      << "the route was taken out";
}

TEST(InstallationTest, ProgressGoesToTheStartupWindowOnly) {
  testing::HeadlessApp app;
  Installation installation;
  auto progress =
      StartupProgress::updating("0.9.0", DownloadProgress::downloading(0, std::nullopt));
  set_startup_progress(app, installation, progress);
  EXPECT_EQ(bodies::startup_update_progress(installation), progress);
  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(app.events[0].target, "startup");
  EXPECT_EQ(app.events[0].event, "startup-update-progress");
  // As the page receives it: the keys in the record's order, the nested one's too.
  EXPECT_EQ(
      app.events[0].text,
      R"({"phase":"updating","version":"0.9.0","progress":{"phase":"downloading","downloaded":0,"total":null}})");
  app.remove_window("startup");
  set_startup_progress(app, installation, StartupProgress::checking());  // no window: still stored
  EXPECT_EQ(bodies::startup_update_progress(installation), StartupProgress::checking());
}

}  // namespace
}  // namespace cutloom::updates
