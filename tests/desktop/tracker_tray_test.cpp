/*
 * Runs the tray against a real tracker on a temporary database, with a fake clock and host, and
 * checks both directions: clicks change the tracker, and the tracker's state comes back into the
 * menu. The fixture opens the store, moves it into the tracker and puts that behind the mutex the
 * tray services work on. Its thread step only keeps the TrayHandles, so a test plays a refresh
 * round itself: collect under the tracker's lock, then apply once the lock is released.
 */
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

// Members are destroyed in reverse order, so the services and the tracker go before the host,
// clock and folder they were built on. Keep that order when adding members.
struct TrayOverTracker : ::testing::Test {
  void SetUp() override {
    clock.set_wall(1773134220);
    auto db = database::open_store(dir.file("cutloom.sqlite3"), clock);
    // A fatal failure in SetUp makes the framework skip the test body, so no test dereferences an
    // empty mutex.
    ASSERT_TRUE(db) << db.error();
    auto opened = tracker::open_tracker(std::move(*db), host, clock);
    ASSERT_TRUE(opened) << opened.error();
    mutex.emplace(std::move(*opened));
    // The services go on using this same mutex, so a test can change or poison the tracker after
    // they are made.
    services = tracker_tray_services(*mutex, clock, kPngSignature);
    // The thread is not started here: the test plays its rounds.
    services->start_tracker_loop = [this](TrayHandles made) { handles = made; };
  }

  testing::TempDir dir;
  testing::FakeClock clock;
  testing::FakeHost host;
  std::optional<tracker::TrackerMutex> mutex;
  std::shared_ptr<TrayServices> services;
  // Filled only when build_tray reaches the thread step, so an empty value shows that it stopped
  // earlier.
  std::optional<TrayHandles> handles;
  HeadlessApp app;
};

TEST_F(TrayOverTracker, PauseItemsChangeTheTrackerAndTheNextRoundShowsIt) {
  ASSERT_TRUE(build_tray(app, services));
  ASSERT_TRUE(handles);
  TrackerTraySink sink(*handles, clock);
  // The guard's block ends before apply, so the menu is updated without holding the tracker's
  // lock. A failed assertion in here leaves only the lambda, not the test.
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
  // The first click resumes tracking, since the item toggles; the second starts a timed pause. The
  // time after the prefix depends on the local zone, which this fixture does not set.
  app.click_menu("pause");
  app.click_menu("pause-15");
  round();
  EXPECT_TRUE(status.text.starts_with("Пауза до ")) << status.text;

  // The reminder's notification goes to the shell.
  ASSERT_TRUE(sink.notify({"Время без проекта", "1 ч", {{"feature", "unassigned"}}}));
  ASSERT_EQ(app.notifications.size(), 1u);
}

TEST_F(TrayOverTracker, TheProjectSubmenuSelectsThroughTheTrackerAndListsRecentProjects) {
  {
    auto guard = tracker::lock_tracker(*mutex);
    ASSERT_TRUE(guard);
    // p3 was used last but is archived, so it must not be listed. p2 (20) then comes before p1
    // (10).
    ASSERT_TRUE((*guard)->connection.exec(
        "INSERT INTO projects (id, name, last_used_at, archived_at) VALUES "
        "('p1', 'Сериал', 10, NULL), ('p2', 'Клип', 20, NULL), ('p3', 'Архив', 30, 5)"));
  }
  std::vector<std::string> recents;
  // Made anew to pass in the recents callback. This also replaces the fixture's thread step, which
  // is why it is set again below.
  services =
      tracker_tray_services(*mutex, clock, kPngSignature,
                            [&](database::Connection&, std::string_view kind, std::string_view id) {
                              recents.push_back(std::string(kind) + ":" + std::string(id));
                            });
  services->start_tracker_loop = [this](TrayHandles made) { handles = made; };
  ASSERT_TRUE(build_tray(app, services));
  auto labels = [&] {
    std::vector<std::string> out;
    for (const auto& item : dynamic_cast<HeadlessSubmenu&>(*handles->projects).children) {
      out.push_back(dynamic_cast<HeadlessMenuItem&>(*item).text);
    }
    return out;
  };
  EXPECT_EQ(labels(), (std::vector<std::string>{"\u2713  Без проекта", "Клип", "Сериал"}));

  app.click_menu("project:p1");
  TrackerTraySink sink(*handles, clock);
  {
    auto guard = tracker::lock_tracker(*mutex);
    ASSERT_TRUE(guard);
    // The click has already reached the tracker; the round only carries the choice into the menu.
    EXPECT_EQ((*guard)->cached_active_project, "p1");
    sink.collect(**guard);
  }
  sink.apply();
  // p1 now stands before p2, so selecting a project also moves it to the front of the recent ones.
  EXPECT_EQ(labels(), (std::vector<std::string>{"Без проекта", "\u2713  Сериал", "Клип"}));
  EXPECT_EQ(recents, std::vector<std::string>{"project:p1"});
}

// Building the tray reads the projects under the lock, so the poisoned lock's message comes back
// as the build's error and the thread step is not reached.
TEST_F(TrayOverTracker, APoisonedTrackerEndsTheTraysBuild) {
  mutex->poison();
  auto built = build_tray(app, services);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "Хранилище трекера временно недоступно.");
  EXPECT_FALSE(handles);
}

}  // namespace
}  // namespace cutloom::desktop
