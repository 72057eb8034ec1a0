#include "desktop/tracker_tray.h"

#include <gtest/gtest.h>

#include "database/store.h"
#include "support/fake_clock.h"
#include "support/fake_host.h"
#include "support/headless_shell.h"
#include "support/temp_dir.h"

namespace cutloom::desktop {
namespace {

using testing::HeadlessApp;
using testing::HeadlessMenuItem;
using testing::HeadlessSubmenu;
using testing::kPngSignature;

struct TrayOverTracker : ::testing::Test {
  void SetUp() override {
    clock.set_wall(1773134220);
    auto db = database::open_store(dir.file("cutloom.sqlite3"), clock);
    ASSERT_TRUE(db) << db.error();
    auto opened = tracker::open_tracker(std::move(*db), host, clock);
    ASSERT_TRUE(opened) << opened.error();
    mutex.emplace(std::move(*opened));
    services = tracker_tray_services(*mutex, clock, kPngSignature);
    // The thread is not started here: the test plays its rounds.
    services->start_tracker_loop = [this](TrayHandles made) {
      handles = made;
      return ok();
    };
  }

  testing::TempDir dir;
  testing::FakeClock clock;
  testing::FakeHost host;
  std::optional<tracker::TrackerMutex> mutex;
  std::shared_ptr<TrayServices> services;
  std::optional<TrayHandles> handles;
  HeadlessApp app;
};

TEST_F(TrayOverTracker, PauseItemsChangeTheTrackerAndTheNextRoundShowsIt) {
  ASSERT_TRUE(build_tray(app, services));
  ASSERT_TRUE(handles);
  TrackerTraySink sink(*handles, clock);
  auto round = [&] {
    {
      auto guard = tracker::lock_tracker(*mutex);
      ASSERT_TRUE(guard);
      sink.collect(**guard);
    }
    sink.apply();
  };
  round();
  auto& status = dynamic_cast<HeadlessMenuItem&>(*handles->status);
  auto& today = dynamic_cast<HeadlessMenuItem&>(*handles->today);
  auto& pause = dynamic_cast<HeadlessMenuItem&>(*handles->pause);
  EXPECT_EQ(today.text, "Сегодня: 0 мин");
  EXPECT_NE(status.text, "Трекер запускается…");

  app.click_menu("pause");
  round();
  EXPECT_EQ(status.text, "Трекинг на паузе");
  EXPECT_EQ(pause.text, "Возобновить трекинг");
  app.click_menu("pause");
  app.click_menu("pause-15");
  round();
  EXPECT_TRUE(status.text.starts_with("Пауза до ")) << status.text;

  // The reminder's notification goes to the shell.
  ASSERT_TRUE(sink.notify({"Время без проекта", "1 ч", {{"feature", "unassigned"}}}));
  ASSERT_EQ(app.notifications.size(), 1u);
}

// The tracker thread hands its texts and notifications to the loop and goes on: a loop
// that runs nothing for a while holds up the tray, never the next tick.
TEST_F(TrayOverTracker, TheTrackerThreadNeverWaitsForTheLoop) {
  ASSERT_TRUE(build_tray(app, services));
  TrackerTraySink sink(*handles, clock);
  auto& status = dynamic_cast<HeadlessMenuItem&>(*handles->status);
  app.hold_posts = true;
  const int waits_before = app.loop_waits;
  {
    auto guard = tracker::lock_tracker(*mutex);
    ASSERT_TRUE(guard);
    sink.collect(**guard);
  }
  sink.apply();
  ASSERT_TRUE(sink.notify({"Время без проекта", "1 ч", {{"feature", "unassigned"}}}));
  EXPECT_EQ(app.loop_waits, waits_before);
  EXPECT_EQ(status.text, "Трекер запускается…");
  EXPECT_TRUE(app.notifications.empty());

  app.run_posted();
  EXPECT_NE(status.text, "Трекер запускается…");
  EXPECT_EQ(app.notifications.size(), 1u);
}

TEST_F(TrayOverTracker, APoisonedTrackerEndsTheTraysBuild) {
  mutex->poison();
  auto built = build_tray(app, services);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "Хранилище трекера временно недоступно.");
  EXPECT_FALSE(handles);
}

}  // namespace
}  // namespace cutloom::desktop
