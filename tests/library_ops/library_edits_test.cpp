#include "library_ops/library_edits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "library/library_fixture.h"
#include "platform/canonical_path.h"

namespace cutloom::library {
namespace {

using testing::catalog_key;
using testing::error_of;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

class LibraryEditsTest : public testing::LibraryFixture {
 protected:
  ApplicationInput hand_added(const std::string& path) {
    ApplicationInput input;
    input.name = "Tool";
    input.developer = "Maker";
    input.category_id = "other";
    input.executable_path = path;
    return input;
  }
  // The platform's own form, which the library stores (extended-length on Windows).
  std::string canonical(const std::string& path) { return platform::canonical_path(path).value(); }
  uint64_t revision() { return t().live.library_revision; }
  // An open session of the application, as the tick leaves it.
  void open_session(const std::string& app) {
    exec(
        "INSERT INTO sessions (application_id, started_at, checkpoint_at, launch_source) VALUES "
        "('" +
        app + "', 10, 20, 'external')");
  }
  Strings sessions() {
    return rows("SELECT application_id, COALESCE(close_reason, 'open') FROM sessions ORDER BY id");
  }
  Strings exact_rules(const std::string& app) {
    return rows("SELECT process_name, process_path FROM process_rules WHERE application_id = '" +
                app + "' AND process_path <> ''");
  }
};

TEST_F(LibraryEditsTest, SaveRefusesBadInputInTheOrderOfItsChecksAndWritesNothing) {
  const std::string tool = stage("Tool/tool.exe");
  const std::string cyrillic100 = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "Ж";
    return s;
  }();
  struct Case {
    std::string name;
    std::function<void(ApplicationInput&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"blank name", [](auto& i) { i.name = " \t "; }, "Укажите название до 100 символов."},
      {"101 letters", [&](auto& i) { i.name = cyrillic100 + "Ж"; },
       "Укажите название до 100 символов."},
      {"unknown category", [](auto& i) { i.category_id = "Motion"; }, "Выберите категорию."},
      {"101 arguments", [](auto& i) { i.args.assign(101, "a"); },
       "Слишком длинные или недопустимые аргументы запуска."},
      {"8001 bytes",
       [](auto& i) {
         i.args.assign(100, std::string(80, 'a'));
         i.args[0] += "a";
       },
       "Слишком длинные или недопустимые аргументы запуска."},
      {"NUL in an argument", [](auto& i) { i.args = {std::string("a\0b", 3)}; },
       "Слишком длинные или недопустимые аргументы запуска."},
      {"removed id", [](auto& i) { i.id = "zbrush"; }, "Query returned no rows"},
      {"no executable by hand", [](auto& i) { i.executable_path = ""; },
       "Выберите EXE-файл программы."},
      {"not an exe", [&](auto& i) { i.executable_path = stage("Tool/tool.exe.txt"); },
       "Укажите существующий EXE-файл."},
      {"NUL in the path", [&](auto& i) { i.executable_path = tool + std::string("\0x", 2); },
       "Укажите существующий EXE-файл."},
      {"bad image", [&](auto& i) { i.icon_path = stage("icon.png"); },
       "Выберите изображение PNG, JPEG или WebP."},
  };
  exec("UPDATE applications SET deleted = 1 WHERE id = 'zbrush'");
  const Strings before = rows("SELECT * FROM applications ORDER BY id");
  for (const auto& c : cases) {
    ApplicationInput input = hand_added(tool);
    c.change(input);
    EXPECT_EQ(error_of(bodies::save_application(mutex, input)), c.error) << c.name;
  }
  EXPECT_EQ(rows("SELECT * FROM applications ORDER BY id"), before);
  EXPECT_EQ(revision(), 0U);

  ApplicationInput longest = hand_added(tool);
  longest.name = "  " + cyrillic100 + "  ";
  longest.args.assign(100, std::string(80, 'a'));
  auto id = bodies::save_application(mutex, longest);
  ASSERT_TRUE(id.has_value()) << id.error();
  EXPECT_EQ(rows("SELECT name = '" + cyrillic100 +
                 "', length(args) FROM applications WHERE id = '" + *id + "'"),
            (Strings{"1|8301"}));
}

TEST_F(LibraryEditsTest, ANewApplicationIsStoredCanonicalWithItsExactRule) {
  const std::string tool = stage("Tool/Tool.EXE");
  ApplicationInput input = hand_added(tool);
  input.name = "  Tool  ";
  input.developer = " Maker ";
  input.args = {"--a", "b c"};
  auto id = bodies::save_application(mutex, input);
  ASSERT_TRUE(id.has_value()) << id.error();
  EXPECT_EQ(id->size(), 36U);
  EXPECT_EQ(rows("SELECT name, developer, executable_path, args, in_library, from_catalog, "
                 "created_at, pinned FROM applications WHERE id = '" +
                 *id + "'"),
            (Strings{"Tool|Maker|" + canonical(tool) + R"(|["--a","b c"]|1|0|)" +
                     std::to_string(harness.clock.unix_seconds()) + "|0"}));
  EXPECT_EQ(exact_rules(*id), (Strings{"Tool.EXE|" + catalog_key(canonical(tool))}));
  EXPECT_TRUE(sessions().empty());
  EXPECT_EQ(revision(), 1U);
}

TEST_F(LibraryEditsTest, EditingKeepsAGoneFileAndClosesTheSessionWhenThePathOrTrackingChanges) {
  const std::string tool = stage("Tool/tool.exe");
  auto id = bodies::save_application(mutex, hand_added(tool));
  ASSERT_TRUE(id.has_value()) << id.error();
  const std::string stored = canonical(tool);
  fs::remove(tool);

  ApplicationInput same = hand_added(stored);
  same.id = *id;
  same.name = "Renamed";
  open_session(*id);
  EXPECT_EQ(bodies::save_application(mutex, same).value_or("?"), *id);
  EXPECT_EQ(sessions(), (Strings{*id + "|open"}));

  same.tracking = false;
  EXPECT_EQ(bodies::save_application(mutex, same).value_or("?"), *id);
  EXPECT_EQ(sessions(), (Strings{*id + "|settings"}));

  ApplicationInput cleared = same;
  cleared.executable_path = std::nullopt;
  EXPECT_EQ(error_of(bodies::save_application(mutex, cleared)), "Выберите EXE-файл программы.");
}

TEST_F(LibraryEditsTest, ACatalogApplicationMayLoseItsExecutable) {
  const std::string blender = stage("Blender/blender.exe");
  ASSERT_EQ(error_of(bodies::add_detected(mutex, {{"blender", "", "", blender}}, false)), "ok");
  open_session("blender");
  ApplicationInput input = hand_added("");
  input.id = "blender";
  input.name = "Blender";
  input.category_id = "3d";
  EXPECT_EQ(bodies::save_application(mutex, input).value_or("?"), "blender");
  EXPECT_EQ(rows("SELECT executable_path IS NULL FROM applications WHERE id = 'blender'"),
            (Strings{"1"}));
  EXPECT_TRUE(exact_rules("blender").empty());
  EXPECT_EQ(rows("SELECT COUNT(*) FROM process_rules WHERE application_id = 'blender'"),
            (Strings{"1"}));
  EXPECT_EQ(sessions(), (Strings{"blender|settings"}));
}

TEST_F(LibraryEditsTest, AnExecutableBelongsToOneApplication) {
  const std::string tool = stage("Tool/tool.exe");
  auto first = bodies::save_application(mutex, hand_added(tool));
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(error_of(bodies::save_application(mutex, hand_added(tool))),
            "Этот EXE уже добавлен в библиотеку.");
  ApplicationInput again = hand_added(tool);
  again.id = *first;
  EXPECT_EQ(bodies::save_application(mutex, again).value_or("?"), *first);
  EXPECT_EQ(error_of(bodies::repair_application(mutex, "maya", tool)),
            "Этот EXE уже добавлен в библиотеку.");
}

TEST_F(LibraryEditsTest, PinRemoveAndRepairAnswerForTheLibraryOnly) {
  const std::string blender = stage("Blender/blender.exe");
  const std::string moved = stage("Blender 4.2/blender.exe");
  ASSERT_EQ(error_of(bodies::add_detected(mutex, {{"blender", "", "", blender}}, false)), "ok");
  const uint64_t start = revision();

  EXPECT_EQ(error_of(bodies::pin_application(mutex, "blender", true)), "ok");
  EXPECT_EQ(error_of(bodies::pin_application(mutex, "blender", true)), "ok");
  EXPECT_EQ(error_of(bodies::pin_application(mutex, "maya", true)), "Программа недоступна.");

  const Strings maya_rules = rows("SELECT * FROM process_rules WHERE application_id = 'maya'");
  EXPECT_EQ(error_of(bodies::repair_application(mutex, "maya", moved)), "Программа недоступна.");
  EXPECT_EQ(rows("SELECT * FROM process_rules WHERE application_id = 'maya'"), maya_rules);

  open_session("blender");
  EXPECT_EQ(error_of(bodies::repair_application(mutex, "blender", moved)), "ok");
  EXPECT_EQ(exact_rules("blender"), (Strings{"blender.exe|" + catalog_key(canonical(moved))}));
  EXPECT_EQ(sessions(), (Strings{"blender|settings"}));

  open_session("blender");
  EXPECT_EQ(error_of(bodies::remove_application(mutex, "blender")), "ok");
  EXPECT_EQ(error_of(bodies::remove_application(mutex, "blender")), "ok");
  EXPECT_EQ(error_of(bodies::remove_application(mutex, "nobody")), "ok");
  EXPECT_EQ(rows("SELECT in_library, deleted, tracking FROM applications WHERE id = 'blender'"),
            (Strings{"0|1|0"}));
  EXPECT_EQ(sessions(), (Strings{"blender|settings", "blender|removed"}));
  EXPECT_EQ(error_of(bodies::pin_application(mutex, "blender", false)), "Программа недоступна.");
  EXPECT_EQ(revision(), start + 6);
}

TEST_F(LibraryEditsTest, ARemovedApplicationsExactRuleStillClaimsItsProcessesForNobody) {
  // A hand-added editor whose file is named like Blender's, while Blender is in the library
  // too: after the removal its processes are still its own, so Blender gets no time.
  const std::string copy = stage("Portable/blender.exe");
  ASSERT_EQ(
      error_of(bodies::add_detected(mutex, {{"blender", "", "", stage("B/blender.exe")}}, false)),
      "ok");
  ApplicationInput input = hand_added(copy);
  auto id = bodies::save_application(mutex, input);
  ASSERT_TRUE(id.has_value()) << id.error();
  ASSERT_EQ(error_of(bodies::remove_application(mutex, *id)), "ok");
  harness.host.add_process({100, "blender.exe", testing::FakeHost::kOwnSession, canonical(copy)});
  harness.after(2);
  harness.after(2);
  EXPECT_TRUE(sessions().empty());
}

TEST_F(LibraryEditsTest, DetectedApplicationsAreTakenAllOrNone) {
  const std::string blender = stage("Blender/blender.exe");
  const std::string blender2 = stage("Blender 2/blender.exe");
  const std::string maya = stage("Maya/maya.exe");
  const std::string tool = stage("Tool/tool.exe");
  auto hand = bodies::save_application(mutex, hand_added(tool));
  ASSERT_TRUE(hand.has_value());
  struct Case {
    std::string name;
    std::vector<Candidate> candidates;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"two installations",
       {{"blender", "", "", blender}, {"blender", "", "", blender2}},
       "Выберите одну установку для каждого приложения."},
      {"other application's file",
       {{"maya", "", "", maya}, {"maya", "", "", blender}},
       "Найденный EXE больше не соответствует каталогу."},
      {"moved away",
       {{"maya", "", "", maya}, {"blender", "", "", blender + ".gone.exe"}},
       "Укажите существующий EXE-файл."},
  };
  const Strings before = rows("SELECT * FROM applications ORDER BY id");
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(bodies::add_detected(mutex, c.candidates, true)), c.error) << c.name;
    EXPECT_EQ(rows("SELECT * FROM applications ORDER BY id"), before) << c.name;
  }
  exec("UPDATE applications SET executable_path = '" + canonical(maya) + "' WHERE id = '" + *hand +
       "'");
  EXPECT_EQ(error_of(bodies::add_detected(mutex, {{"maya", "", "", maya}}, false)),
            "Один из EXE уже добавлен вручную.");

  const uint64_t start = revision();
  EXPECT_EQ(error_of(bodies::add_detected(mutex, {}, false)), "ok");
  EXPECT_EQ(revision(), start + 1);
}

TEST_F(LibraryEditsTest, AddingDetectedReplacesThePathRestoresARemovedOneAndNeverUnpins) {
  const std::string blender = stage("Blender/blender.exe");
  const std::string newer = stage("Blender 4.2/blender.exe");
  exec(
      "UPDATE applications SET deleted = 1, tracking = 0, pinned = 1, in_library = 0 "
      "WHERE id = 'blender'");
  ASSERT_EQ(error_of(bodies::add_detected(mutex, {{"blender", "", "", blender}}, false)), "ok");
  EXPECT_EQ(rows("SELECT in_library, deleted, tracking, pinned, executable_path FROM applications "
                 "WHERE id = 'blender'"),
            (Strings{"1|0|1|1|" + canonical(blender)}));
  exec("UPDATE applications SET tracking = 0, pinned = 0 WHERE id = 'blender'");
  ASSERT_EQ(error_of(bodies::add_detected(mutex, {{"blender", "", "", newer}}, false)), "ok");
  ASSERT_EQ(error_of(bodies::add_detected(mutex, {{"blender", "", "", newer}}, false)), "ok");
  EXPECT_EQ(rows("SELECT tracking, pinned, executable_path FROM applications WHERE id = 'blender'"),
            (Strings{"0|0|" + canonical(newer)}));
  EXPECT_EQ(exact_rules("blender"), (Strings{"blender.exe|" + catalog_key(canonical(newer))}));
}

TEST_F(LibraryEditsTest, OnboardingIsMarkedOnce) {
  exec("DELETE FROM settings WHERE key = 'onboarding_complete'");
  EXPECT_EQ(error_of(bodies::complete_onboarding(mutex)), "ok");
  EXPECT_EQ(error_of(bodies::complete_onboarding(mutex)), "ok");
  EXPECT_EQ(rows("SELECT value FROM settings WHERE key = 'onboarding_complete'"), (Strings{"1"}));
  EXPECT_EQ(revision(), 0U);
}

}  // namespace
}  // namespace cutloom::library
