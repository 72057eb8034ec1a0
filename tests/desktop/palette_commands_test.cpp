/*
 * Exercises the shortcut setting and the palette open and close commands against a real store,
 * with a headless shell in place of windows and key grabs. A shortcut lives in two places, the
 * shell's registration and the stored settings, and the tests check that both change together or
 * neither does.
 */
#include "desktop/palette_commands.h"

#include <gtest/gtest.h>

#include "database/store.h"
#include "desktop/quick_windows.h"
#include "support/fake_clock.h"
#include "support/fake_host.h"
#include "support/headless_shell.h"
#include "support/temp_dir.h"

namespace cutloom::desktop {
namespace {

struct ShortcutSetting : ::testing::Test {
  // The fresh store already names these two shortcuts, so only the shell's side is registered
  // here; both sides then start in agreement.
  void SetUp() override {
    auto db = database::open_store(dir.file("cutloom.sqlite3"), clock);
    ASSERT_TRUE(db) << db.error();
    auto opened = tracker::open_tracker(std::move(*db), host, clock);
    ASSERT_TRUE(opened) << opened.error();
    mutex.emplace(std::move(*opened));
    ASSERT_TRUE(replace_quick_shortcut(app, false, "", "Ctrl+Alt+K"));
    ASSERT_TRUE(replace_quick_shortcut(app, true, "", "Ctrl+K"));
  }
  // Returns a copy and releases the lock at once, so the mutex is free for the next command.
  Settings settings() { return (**tracker::lock_tracker(*mutex)).settings; }
  Status exec(const char* sql) { return (**tracker::lock_tracker(*mutex)).connection.exec(sql); }

  testing::TempDir dir;
  testing::FakeClock clock;
  testing::FakeHost host;
  // Optional because it can only be built once SetUp has an opened tracker.
  std::optional<tracker::TrackerMutex> mutex;
  testing::HeadlessApp app;
};

TEST_F(ShortcutSetting, ChangesTheRegistrationAndTheStoredSetting) {
  ASSERT_TRUE(set_global_shortcut(*mutex, app, "", true));
  EXPECT_EQ(settings().launcher_shortcut, "");
  EXPECT_FALSE(is_shortcut_registered(app, "Ctrl+K"));

  // Without the flag the change applies to the switcher, as the press below shows.
  ASSERT_TRUE(set_global_shortcut(*mutex, app, "Ctrl+Alt+Space", std::nullopt));
  EXPECT_EQ(settings().global_shortcut, "Ctrl+Alt+Space");
  EXPECT_FALSE(is_shortcut_registered(app, "Ctrl+Alt+K"));
  app.press("Ctrl+Alt+Space");
  EXPECT_TRUE(app.win("switcher").visible);

  auto refused = set_global_shortcut(*mutex, app, "Ctrl+K", false);  // a launcher choice
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Выберите сочетание из списка.");
  EXPECT_EQ(settings().global_shortcut, "Ctrl+Alt+Space");
}

TEST_F(ShortcutSetting, AFailedWriteKeepsThePreviousShortcutWorking) {
  // Both triggers are needed so that the write fails whether it updates the row or inserts one.
  ASSERT_TRUE(
      exec("CREATE TRIGGER no_writes BEFORE UPDATE ON settings BEGIN SELECT RAISE(ABORT, 'disk "
           "full'); END;"
           "CREATE TRIGGER no_inserts BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'disk "
           "full'); END;"));
  auto failed = set_global_shortcut(*mutex, app, "Ctrl+Alt+L", true);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("disk full"), std::string::npos) << failed.error();
  EXPECT_TRUE(is_shortcut_registered(app, "Ctrl+K"));
  EXPECT_FALSE(is_shortcut_registered(app, "Ctrl+Alt+L"));
  EXPECT_EQ(settings().launcher_shortcut, "Ctrl+K");
}

TEST_F(ShortcutSetting, PaletteCommandsOpenAndCloseTheirWindows) {
  ASSERT_TRUE(open_launcher(app));
  EXPECT_TRUE(app.win("launcher").visible && app.win("launcher").focused);
  ASSERT_TRUE(close_launcher(app));
  EXPECT_FALSE(app.win("launcher").visible);
  app.remove_window("switcher");
  EXPECT_EQ(open_switcher(app).error(), "Панель быстрого доступа недоступна.");
  // Closing a window that is gone succeeds, while opening it is an error.
  EXPECT_TRUE(close_switcher(app));
}

}  // namespace
}  // namespace cutloom::desktop
