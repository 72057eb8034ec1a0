#include "worksets/worksets.h"

#include <gtest/gtest.h>

#include "json/record.h"
#include "library/library_fixture.h"
#include "recents/launcher_recents.h"
#include "support/error_lines.h"

namespace cutloom::worksets {
namespace {

using testing::error_of;
using Strings = std::vector<std::string>;

class WorksetsTest : public testing::LibraryFixture {
 protected:
  WorksetsTest() {
    exec("UPDATE applications SET in_library = 1 WHERE id IN ('blender', 'maya', 'unity')");
    exec(
        "INSERT INTO projects (id, name, client) VALUES ('p1', 'Open', ''), ('p2', 'Old', ''), "
        "('p3', 'Older', '')");
    exec("UPDATE projects SET archived_at = 5 WHERE id IN ('p2', 'p3')");
  }
  // Without an id a new workset is made; with one the existing workset is rewritten. Input takes
  // the project before the applications, the other way round from this helper, which keeps its
  // optional project last.
  Status save(std::optional<std::string> id, std::string name, std::vector<std::string> apps,
              std::optional<std::string> project = std::nullopt) {
    return bodies::save_workset(
        mutex, Input{std::move(id), std::move(name), std::move(project), std::move(apps)});
  }
  // Meant for a store with exactly one workset; at() throws if there is none.
  std::string only_id() { return rows("SELECT id FROM worksets").at(0); }
  Strings members() {
    return rows("SELECT application_id, position FROM workset_items ORDER BY position");
  }
};

TEST_F(WorksetsTest, SaveRefusesBadNamesAndMemberListsBeforeTouchingTheStore) {
  // The letter takes two bytes in UTF-8. One hundred of them make 200 bytes and are accepted
  // below, while 101 are refused, so the limit counts characters and not bytes.
  std::string letters100;
  for (int i = 0; i < 100; ++i) letters100 += "ж";
  std::vector<std::string> fifty_one;
  // These ids, a0 to a50, belong to no application. Getting the message about the count therefore
  // shows that the count is checked before the applications are looked up.
  for (int i = 0; i < 51; ++i) fifty_one.push_back("a" + std::to_string(i));
  struct Case {
    std::string name;
    std::vector<std::string> apps;
    std::string error;
  };
  // Tab, newline and the control character U+0085 are refused inside a name. The cases share one
  // store, so the two accepted ones at the end are the only source of rows.
  const std::vector<Case> cases = {
      {"   ", {"blender"}, "Укажите название набора длиной до 100 символов."},
      {letters100 + "ж", {"blender"}, "Укажите название набора длиной до 100 символов."},
      {"Мон\tтаж", {"blender"}, "Укажите название набора длиной до 100 символов."},
      {"Мон\nтаж", {"blender"}, "Укажите название набора длиной до 100 символов."},
      {"Мон\u0085таж", {"blender"}, "Укажите название набора длиной до 100 символов."},
      {"Монтаж", {}, "Выберите от 1 до 50 разных программ."},
      {"Монтаж", fifty_one, "Выберите от 1 до 50 разных программ."},
      {"Монтаж", {"blender", "blender"}, "Выберите от 1 до 50 разных программ."},
      {"Монтаж", {"blender", "zbrush"}, "Программа больше недоступна в библиотеке."},
      {"Монтаж", {"blender"}, "ok"},
      {letters100, {"maya"}, "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(save(std::nullopt, c.name, c.apps)), c.error) << c.name;
  }
  // SQLite's length() counts characters in text: 6 for the short name and 100 for the longest one
  // allowed. Two member rows, one per accepted save, show that the refusals wrote nothing.
  EXPECT_EQ(rows("SELECT length(name) FROM worksets ORDER BY length(name)"), (Strings{"6", "100"}));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM workset_items"), (Strings{"2"}));
}

// The name is stored without its outer spaces, and a new workset gets an id of 36 characters, the
// length of a UUID with hyphens.
TEST_F(WorksetsTest, SavingRewritesTheMembersInTheNewOrderOrLeavesThemOnFailure) {
  ASSERT_EQ(error_of(save(std::nullopt, "  Монтаж  ", {"blender", "maya"})), "ok");
  const std::string id = only_id();
  EXPECT_EQ(id.size(), 36U);
  EXPECT_EQ(rows("SELECT name, project_id IS NULL FROM worksets"), (Strings{"Монтаж|1"}));
  ASSERT_EQ(error_of(save(id, "Монтаж", {"unity", "blender", "maya"})), "ok");
  EXPECT_EQ(members(), (Strings{"unity|0", "blender|1", "maya|2"}));
  exec("UPDATE applications SET deleted = 1, in_library = 0 WHERE id = 'unity'");
  // Unity has left the library, so the save is refused as a whole: the old name stays as well as
  // the three old members.
  EXPECT_EQ(error_of(save(id, "Другое", {"unity", "maya"})),
            "Программа больше недоступна в библиотеке.");
  EXPECT_EQ(members(), (Strings{"unity|0", "blender|1", "maya|2"}));
  EXPECT_EQ(rows("SELECT name FROM worksets"), (Strings{"Монтаж"}));
  // An unknown id is an error and does not create a workset under that id.
  EXPECT_EQ(error_of(save("no-such-id", "Монтаж", {"maya"})), "Набор не найден.");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM worksets"), (Strings{"1"}));
}

TEST_F(WorksetsTest, AKeptBindingSurvivesArchivingWhileANewOneMustBeTrackable) {
  EXPECT_EQ(error_of(save(std::nullopt, "A", {"blender"}, "p2")),
            "Проект в архиве. Восстановите его, чтобы начать учёт времени.");
  EXPECT_EQ(error_of(save(std::nullopt, "A", {"blender"}, "nope")), "Проект не найден.");
  ASSERT_EQ(error_of(save(std::nullopt, "A", {"blender"}, "p1")), "ok");
  const std::string id = only_id();
  // The project is archived after the binding was made. Saving again with the same p1 passes, but
  // switching to p3, archived as well, is checked as a new binding and refused.
  exec("UPDATE projects SET archived_at = 9 WHERE id = 'p1'");
  EXPECT_EQ(error_of(save(id, "B", {"maya"}, "p1")), "ok");
  EXPECT_EQ(error_of(save(id, "B", {"maya"}, "p3")),
            "Проект в архиве. Восстановите его, чтобы начать учёт времени.");
  // Leaving the project out removes the binding; it does not mean "keep the old one".
  EXPECT_EQ(error_of(save(id, "C", {"maya"})), "ok");
  EXPECT_EQ(rows("SELECT name, project_id IS NULL FROM worksets"), (Strings{"C|1"}));
}

// By raw bytes "Beta" would come before "alpha", so the expected order needs folded case. The two
// worksets named Beta are ordered by id, w1 before w2, although w2 was inserted first.
TEST_F(WorksetsTest, ListingOrdersByFoldedNameThenIdAndKeepsRemovedMembers) {
  exec(
      "INSERT INTO worksets (id, name) VALUES ('w4', 'Ёж'), ('w2', 'Beta'), ('w3', 'alpha'), "
      "('w1', 'Beta'); INSERT INTO workset_items VALUES ('w3', 'maya', 0), ('w3', 'blender', 1)");
  exec("UPDATE applications SET deleted = 1 WHERE id = 'maya'");
  auto list = list_worksets(t().connection);
  ASSERT_TRUE(list.has_value()) << list.error();
  Strings ids;
  for (const auto& w : *list) ids.push_back(w.id);
  EXPECT_EQ(ids, (Strings{"w3", "w1", "w2", "w4"}));
  // Maya is deleted but keeps its place at position 0, with the flag false. The JSON below carries
  // no such flag.
  EXPECT_EQ(
      list->front().applications,
      (std::vector<WorksetApplication>{{"maya", "Maya", false}, {"blender", "Blender", true}}));
  EXPECT_EQ(json::write_json(json::record_to_json(list->front(), workset_spec())),
            R"({"id":"w3","name":"alpha","projectId":null,"applications":[{"id":"maya","name":)"
            R"("Maya"},{"id":"blender","name":"Blender"}]})");
  EXPECT_EQ(error_of(get_workset(t().connection, "w9")), "Набор не найден.");

  ASSERT_EQ(error_of(bodies::remove_workset(mutex, "w3")), "ok");
  // Removing a workset that is already gone succeeds too. The member rows must go with the
  // workset.
  ASSERT_EQ(error_of(bodies::remove_workset(mutex, "w3")), "ok");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM workset_items"), (Strings{"0"}));
}

TEST_F(WorksetsTest, TheInputRecordNamesItselfInRefusals) {
  EXPECT_EQ(error_of(json::read_record(json::Value::parse(R"({"name":"a"})"), input_spec())),
            "missing field `applicationIds`");
  // The record may also come as an array, which is then checked by length: three values against
  // four fields.
  EXPECT_EQ(error_of(json::read_record(json::Value::parse(R"([null,"a",null])"), input_spec())),
            "invalid length 3, expected struct Input with 4 elements");
  EXPECT_EQ(error_of(json::read_record(json::Value::parse("7"), input_spec())),
            "invalid type: integer `7`, expected struct Input");
}

// After the loop p0 to p59 are one clock step apart. Recording p0 again as a project moves its
// row, while p0 as an application is a separate item, which gives 61 rows. The list opens with
// those two, then runs from p59 down to p12: 2 + 48 = 50.
TEST_F(WorksetsTest, RecentsKeepOneRowPerItemAndListTheFiftyNewest) {
  auto& db = t().connection;
  for (int i = 0; i < 60; ++i) {
    record_launcher_recent(db, harness.clock, kRecentProject, "p" + std::to_string(i));
    harness.clock.advance(1);
  }
  record_launcher_recent(db, harness.clock, kRecentApp, "p0");
  record_launcher_recent(db, harness.clock, kRecentProject, "p0");
  auto recents = list_launcher_recents(db);
  ASSERT_TRUE(recents.has_value()) << recents.error();
  ASSERT_EQ(recents->size(), 50U);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM launcher_recents"), (Strings{"61"}));
  EXPECT_EQ(recents->back().item_id, "p12");
  EXPECT_EQ(recents->at(2).item_id, "p59");

  // The trigger makes each later insert fail. Recording a recent returns nothing to check, so the
  // failure shows up as a line of error output, and the collector has to exist before the call.
  exec(
      "CREATE TEMP TRIGGER refuse BEFORE INSERT ON launcher_recents "
      "BEGIN SELECT RAISE(ABORT, 'full'); END");
  testing::ErrorLines lines;
  record_launcher_recent(db, harness.clock, kRecentWorkset, "w");
  EXPECT_EQ(lines.lines, (Strings{"Launcher history: full\n"}));
}

}  // namespace
}  // namespace cutloom::worksets
