#include "updates/update_commands.h"

#include <gtest/gtest.h>

#include <mutex>

#include "support/headless_shell.h"

namespace cutloom::updates {
namespace {

using namespace std::chrono_literals;

struct Commands {
  testing::HeadlessApp app;
  Installation installation;
  std::optional<OfferedRelease> offered;
  std::vector<std::optional<std::chrono::milliseconds>> limits;
  std::vector<std::string> installed;
  UpdateFlow flow;

  // Both callbacks capture this, so the object must stay where it was built and not be copied or
  // moved. The install callback reports one progress step and then ends with an error text, which
  // lets a test follow both through the body.
  Commands() {
    flow.check = [this](std::optional<std::chrono::milliseconds> limit)
        -> Result<std::optional<OfferedRelease>> {
      limits.push_back(limit);
      return offered;
    };
    flow.install = [this](const OfferedRelease& release, const ProgressReport& report) {
      installed.push_back(release.version);
      report(DownloadProgress::installing());
      return std::string("invalid updater binary format");
    };
  }
  void offer(const char* version) {
    offered = OfferedRelease{version, std::nullopt, std::nullopt, "u", "s"};
  }
};

TEST(UpdateCommandsTest, ACheckRecordsTellsTheMainWindowAndAnnouncesOnce) {
  Commands c;
  c.offer("0.9.0");
  for (int i = 0; i < 2; ++i) {
    auto status = bodies::check_desktop_update(c.app, c.installation, c.flow);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->release, (Release{"0.9.0", std::nullopt}));
  }
  EXPECT_EQ(c.limits, (std::vector<std::optional<std::chrono::milliseconds>>{12000ms, 12000ms}));
  EXPECT_EQ(c.app.notifications.size(), 1u);
  ASSERT_EQ(c.app.events.size(), 2u);
  EXPECT_EQ(c.app.events[0].event, "desktop-update-status");
  EXPECT_EQ(c.app.events[0].text,
            R"({"release":{"version":"0.9.0","notes":null},"checked":true,"startupFailed":false})");
}

TEST(UpdateCommandsTest, InstallationRefusals) {
  Commands c;
  c.offer("1.2.1");
  std::vector<DownloadProgress> sent;
  ProgressReport report = [&](const DownloadProgress& p) { sent.push_back(p); };

  EXPECT_EQ(bodies::install_desktop_update(c.installation, c.flow, "1.2.0", report).error(),
            "На сервере уже другая версия. Проверьте обновления ещё раз.");
  // No offer at all gives the same refusal as a different version.
  c.offered.reset();
  EXPECT_EQ(bodies::install_desktop_update(c.installation, c.flow, "1.2.0", report).error(),
            "На сервере уже другая версия. Проверьте обновления ещё раз.");
  EXPECT_TRUE(c.installed.empty()) << "nothing is downloaded for another version";
  EXPECT_EQ(c.limits.back(), std::nullopt) << "the re-check has only the request limit";

  // The offer is still empty from here on, so getting this text and not the version refusal shows
  // that the startup state takes precedence. It must be cleared again below, or it would hide the
  // later outcomes.
  c.installation.set_startup_progress(StartupProgress::checking());
  EXPECT_EQ(bodies::install_desktop_update(c.installation, c.flow, "1.2.0", report).error(),
            "Выполняется проверка обновлений при запуске.");
  c.installation.set_startup_progress(std::nullopt);
  {
    // This thread holds the lock itself, so the body has to try it and refuse; waiting for it
    // would never end.
    std::lock_guard running(c.installation.install_lock());
    EXPECT_EQ(bodies::install_desktop_update(c.installation, c.flow, "1.2.0", report).error(),
              "Установка обновления уже идёт.");
  }
  c.offer("1.2.0");
  EXPECT_EQ(bodies::install_desktop_update(c.installation, c.flow, "1.2.0", report).error(),
            "invalid updater binary format");
  // A single entry also proves that the refused attempts above reported no progress.
  EXPECT_EQ(sent, (std::vector{DownloadProgress::installing()}));
  EXPECT_TRUE(c.installation.install_lock().try_lock()) << "a failure gives the install lock back";
  // The successful try_lock above took the lock, and a mutex must not be destroyed while locked.
  c.installation.install_lock().unlock();
}

}  // namespace
}  // namespace cutloom::updates
