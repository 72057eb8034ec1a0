// The session-edit and backup commands through the program's own table: argument reading,
// the registered states, the answers.
#include "recovery/recovery_commands.h"

#include <gtest/gtest.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "commands/bridge.h"
#include "desktop/command_table.h"
#include "recovery/restore_validation.h"
#include "tracker/session_edits.h"
#include "tracker/tracker_harness.h"

namespace cutloom::recovery {
namespace {

using commands::Answer;
using commands::rejection;

class RecoveryCommandsTest : public ::testing::Test {
 protected:
  // The bridge is handed the authority, the table, the runtime and the registry, so it is declared
  // after them: members are built in declaration order and destroyed in reverse.
  RecoveryCommandsTest()
      : authority(std::move(commands::built_in_authority().value())),
        table(desktop::built_in_commands()),
        bridge(authority, table, runtime, nullptr, registry) {
    tracker::TrackerMutex& shared = harness.share();
    // The harness owns the tracker mutex. The empty deleter lets the registry hold it as a shared
    // pointer without freeing it a second time.
    registry.manage(std::shared_ptr<tracker::TrackerMutex>(&shared, [](auto*) {}));
    registry.emplace<Recovery>(harness.dir.path() / "backups",
                               harness.dir.path() / "cutloom.sqlite3");
  }

  Answer call(std::string_view command, std::string_view args) {
    return bridge.call("main", command, args);
  }

  testing::TrackerHarness harness;
  shell::StateRegistry registry;
  commands::CommandAuthority authority;
  commands::CommandTable table;
  TaskRuntime runtime;
  commands::CommandBridge bridge;
};

// The cases run in order against one session, so their order matters. The first two stop while the
// arguments are read; the trim to 150 lies within 100..200 and is stored. The exclude still
// expects no earlier edit, but the trim is there now, so it is refused as changed. Only the one
// successful edit raises the history revision, hence 1.
TEST_F(RecoveryCommandsTest, EditSessionReadsItsArgumentsAndAnswersNull) {
  harness.exec(
      "INSERT INTO sessions (application_id, started_at, checkpoint_at, ended_at, "
      "total_seconds, active_seconds, idle_seconds, launch_source, close_reason) "
      "VALUES ('blender', 100, 200, 200, 100, 100, 0, 'external', 'closed')");
  // Read straight after the insert on the same connection, since a later insert would replace the
  // value.
  const std::string id = std::to_string(harness.db().last_insert_rowid());
  struct Case {
    std::string args;
    Answer answer;
  };
  const std::vector<Case> cases = {
      {R"({"id":)" + id + R"(,"expectedEditId":null,"edit":{"kind":"cut"}})",
       rejection("invalid args `edit` for command `edit_session`: unknown variant `cut`, "
                 "expected one of `trim`, `exclude`, `undo`")},
      {R"({"id":)" + id + R"(,"edit":{"kind":"trim"}})",
       rejection("invalid args `edit` for command `edit_session`: missing field `endAt`")},
      {R"({"id":)" + id + R"(,"expectedEditId":null,"edit":{"kind":"trim","endAt":150}})",
       {true, "null"}},
      {R"({"id":)" + id + R"(,"expectedEditId":null,"edit":{"kind":"exclude"}})",
       rejection(tracker::kSessionChanged)},
  };
  for (const Case& c : cases) EXPECT_EQ(call("edit_session", c.args), c.answer) << c.args;
  EXPECT_EQ(harness.t().live.history_revision, 1u);
}

TEST_F(RecoveryCommandsTest, BackupCommandsRunOnThePool) {
  EXPECT_EQ(call("backup_status", "{}"), (Answer{true, R"({"entries":[],"automaticError":null})"}));
  EXPECT_EQ(call("backup_database", R"({"path":"copy.sqlite3"})"), rejection(kChooseNewBackupFile));
  const std::string target = harness.dir.file("manual.sqlite3");
  // As a JSON string: a Windows path holds backslashes.
  const std::string path = nlohmann::json(target).dump();
  EXPECT_EQ(call("backup_database", R"({"path":)" + path + "}"), (Answer{true, "null"}));
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_EQ(call("restore_backup", R"({"id":"auto-2026-12-20.sqlite3","path":)" + path + "}"),
            rejection(kChooseBackup));
  EXPECT_EQ(call("restore_backup", R"({"path":)" + path + "}"), (Answer{true, "null"}));
}

}  // namespace
}  // namespace cutloom::recovery
