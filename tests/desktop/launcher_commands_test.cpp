#include "desktop/launcher_commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "database/store.h"
#include "library_ops/library_edits.h"
#include "support/fake_clock.h"
#include "support/fake_host.h"
#include "support/headless_shell.h"
#include "support/temp_dir.h"

namespace cutloom::desktop {
namespace {

TEST(RepairFromLauncherTest, HandsTheRecordToTheMainWindowInItsKeyOrder) {
  testing::TempDir dir;
  testing::FakeClock clock;
  testing::FakeHost host;
  auto db = database::open_store(dir.file("cutloom.sqlite3"), clock);
  ASSERT_TRUE(db) << db.error();
  auto opened = tracker::open_tracker(std::move(*db), host, clock);
  ASSERT_TRUE(opened) << opened.error();
  tracker::TrackerMutex mutex(std::move(*opened));
  library::ApplicationInput input;
  input.name = "Sketch";
  input.category_id = "other";
  input.executable_path = dir.file("Sketch.exe");
  input.args = {"--fast"};
  { std::ofstream(*input.executable_path) << "MZ"; }
  auto id = library::bodies::save_application(mutex, input);
  ASSERT_TRUE(id) << id.error();

  testing::HeadlessApp app;
  ASSERT_TRUE(repair_from_launcher(app, mutex, *id));
  ASSERT_EQ(app.events.size(), 1U);
  EXPECT_EQ(app.events[0].event, "launcher-repair");
  EXPECT_EQ(app.events[0].text, R"({"id":")" + *id +
                                    R"(","name":"Sketch","developer":"","categoryId":"other",)"
                                    R"("executablePath":")" +
                                    *input.executable_path +
                                    R"(","args":["--fast"],"icon":null,)"
                                    R"("cover":null,"tracking":true,"installed":true,)"
                                    R"("pinned":false})");
  EXPECT_EQ(repair_from_launcher(app, mutex, "gone").error(), "Программа недоступна.");
}

}  // namespace
}  // namespace cutloom::desktop
