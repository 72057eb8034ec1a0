/*
 * Runs a stored workset against a fake host and a fake starter and checks what happens to its
 * members. A run yields one status per member, or a single error when the workset or its project
 * refuses it. The tests also watch the side effects: the starts made, the recents row and the
 * active project. Clock, processes and ticks are moved by hand, so a pending launch or a stale
 * running list can be set up exactly.
 */
#include "worksets/workset_run.h"

#include <gtest/gtest.h>

#include "json/record.h"
#include "library/library_fixture.h"
#include "projects/active_project.h"

namespace cutloom::worksets {
namespace {

using testing::error_of;
using Strings = std::vector<std::string>;

// Blender, Maya and Unity in the library with executables; the workset "w" holds them
// in that order.
class WorksetRunTest : public testing::LibraryFixture {
 protected:
  WorksetRunTest() {
    for (const char* app : {"blender", "maya", "unity"}) {
      exec(std::string("UPDATE applications SET in_library = 1, executable_path = '") +
           stage(std::string(app) + "/" + app + ".exe") + "' WHERE id = '" + app + "'");
    }
    // Project p1 is open and p2 is archived. The workset starts with no project, and its members
    // take positions 0 to 2.
    exec(
        "INSERT INTO projects (id, name, client) VALUES ('p1', 'Open', ''), ('p2', 'Old', ''); "
        "UPDATE projects SET archived_at = 5 WHERE id = 'p2'; "
        "INSERT INTO worksets (id, name, project_id) VALUES ('w', 'Set', NULL); "
        "INSERT INTO workset_items VALUES ('w', 'blender', 0), ('w', 'maya', 1), ('w', 'unity', "
        "2)");
  }
  // "app status error" per member.
  Strings run(const std::string& id = "w") {
    // A refusal of the whole run becomes one line starting with "error: ", so it cannot be
    // mistaken for a member that failed.
    auto result = execute_workset(mutex, id);
    if (!result) return {"error: " + result.error()};
    Strings out;
    for (const auto& item : result->results) {
      out.push_back(item.app_id + " " + item.status + (item.error ? " " + *item.error : ""));
    }
    return out;
  }
  Strings recents() { return rows("SELECT kind, item_id FROM launcher_recents"); }
};

// One member of each kind: Blender has a process, Maya can be started, and Unity has left the
// library. Unity's failure does not undo Maya's start, and the run leaves one recents row for the
// workset, not one per application.
TEST_F(WorksetRunTest, StartsWhatIsNeitherRunningNorStartingAndReportsEachMember) {
  harness.run(100, "blender.exe");
  exec("UPDATE applications SET in_library = 0, deleted = 1 WHERE id = 'unity'");
  EXPECT_EQ(run(),
            (Strings{"blender running", "maya started", "unity failed Программа недоступна."}));
  EXPECT_EQ(starter.starts().size(), 1U);
  EXPECT_EQ(recents(), (Strings{"workset|w"}));
  // Within 4 seconds the pending launch answers for Maya before its process shows.
  harness.clock.advance(3);
  EXPECT_EQ(run(),
            (Strings{"blender running", "maya running", "unity failed Программа недоступна."}));
  EXPECT_EQ(starter.starts().size(), 1U);
}

// With no member started or running there is nothing to remember, so the recents stay empty. Each
// member still reports the starter's own text.
TEST_F(WorksetRunTest, AllFailedRecordsNoRecent) {
  starter.fail_with("Access is denied. (os error 5)");
  EXPECT_EQ(run(), (Strings{"blender failed Access is denied. (os error 5)",
                            "maya failed Access is denied. (os error 5)",
                            "unity failed Access is denied. (os error 5)"}));
  EXPECT_TRUE(recents().empty());
  EXPECT_EQ(run("nope"), (Strings{"error: Набор не найден."}));
}

TEST_F(WorksetRunTest, TheProjectBecomesActiveUnlessArchivedAndNoProjectKeepsTheActiveOne) {
  ASSERT_EQ(error_of(projects::set_active_project(t(), std::string("p1"))), "ok");
  exec("UPDATE worksets SET project_id = 'p2'");
  // The archived project refuses the run before the first start, so no program is left running
  // without its project.
  EXPECT_EQ(run(),
            (Strings{"error: Проект в архиве. Восстановите его, чтобы начать учёт времени."}));
  EXPECT_TRUE(starter.starts().empty());
  exec("UPDATE worksets SET project_id = NULL");
  EXPECT_EQ(run().size(), 3U);
  // A workset without a project leaves p1 active; it does not clear it.
  EXPECT_EQ(t().cached_active_project, "p1");
}

TEST_F(WorksetRunTest, WithoutAReadingTheLastTicksRunningListStandsIn) {
  harness.run(100, "maya.exe");
  // The tick must come before the snapshot is made to fail, since it stores the list that the run
  // falls back on. Maya is in that list and is not started again.
  harness.tick();
  harness.host.fail_snapshot("snapshot failed");
  EXPECT_EQ(run(), (Strings{"blender started", "maya running", "unity started"}));
}

// An absent error is written as null, so the key is there for a started member too.
TEST_F(WorksetRunTest, TheResultIsWrittenWithItsKeysInOrder) {
  WorksetRunResult result{{{"blender", "Blender", "started", std::nullopt},
                           {"maya", "Maya", "failed", "Программа недоступна."}}};
  EXPECT_EQ(
      json::write_json(json::record_to_json(result, workset_run_result_spec())),
      R"({"results":[{"appId":"blender","name":"Blender","status":"started","error":null},)"
      R"({"appId":"maya","name":"Maya","status":"failed","error":"Программа недоступна."}]})");
}

}  // namespace
}  // namespace cutloom::worksets
