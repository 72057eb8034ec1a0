/*
 * Checks how a project's file and folders are bound, opened and used to continue work. The tests
 * save a Workspace for project A, then read it back or act on it through the functions in
 * `bodies`. The fixture's open_path stands in for the shell and notes each path in `opened`, while
 * continue_a collects the recent items in `recents`. Tests compare these two lists, the active
 * project and the recorded program starts to see how far a call got.
 */
#include "projects/workspace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/library_fixture.h"
#include "projects/active_project.h"
#include "projects/projects.h"

namespace cutloom::projects {
namespace {

namespace fs = std::filesystem;
using testing::error_of;

class WorkspaceTest : public testing::LibraryFixture {
 protected:
  WorkspaceTest() {
    exec("INSERT INTO projects (id, name) VALUES ('A', 'Alpha'), ('B', 'Beta')");
    // Archived, so continuing it must be refused.
    exec("INSERT INTO projects (id, name, archived_at) VALUES ('Z', 'Old', 5)");
  }
  std::string file(const std::string& name) {
    const auto path = harness.dir.path() / "work" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    return path.string();
  }
  std::string folder(const std::string& name) {
    const auto path = harness.dir.path() / name;
    fs::create_directories(path);
    return path.string();
  }
  Workspace stored(const std::string& id) {
    return load_project_workspace(harness.db(), id).value();
  }
  // Writes to project A whatever the test is about; other ids call the function directly.
  Status save(const Workspace& workspace) {
    return bodies::save_project_workspace(mutex, "A", workspace);
  }
  Status continue_a(const std::string& id = "A") {
    return bodies::continue_project(
        mutex, id, open_path,
        [this](database::Connection&, std::string_view kind, std::string_view item) {
          recents.push_back(std::string(kind) + ":" + std::string(item));
        });
  }

  std::vector<std::string> opened;
  std::vector<std::string> recents;
  std::optional<std::string> open_failure;
  // The path is noted before the failure is returned, so `opened` also holds attempts that failed.
  OpenPath open_path = [this](const std::string& path) -> Status {
    opened.push_back(path);
    if (open_failure) return fail(*open_failure);
    return ok();
  };
};

TEST_F(WorkspaceTest, ChecksEachChangedPath) {
  const std::string aepx = file("film.AEPX");
  const std::string src = folder("src");
  // The fields are project file, source folder and export folder. The extension is matched without
  // regard to case, and one folder may serve both purposes. Refused are a name that is only an
  // extension, another file type, a folder in place of a file and the reverse, a missing path and
  // a relative one.
  const std::vector<std::pair<Workspace, std::string_view>> cases = {
      {{aepx, src, src}, ""},
      {{file(".blend"), {}, {}}, kProjectFileMessage},
      {{file("clip.mp4"), {}, {}}, kProjectFileMessage},
      {{folder("dir.blend"), {}, {}}, kProjectFileMessage},
      {{harness.dir.file("work/missing.blend"), {}, {}}, kProjectFileMessage},
      {{"work/film.aepx", {}, {}}, kProjectFileMessage},
      {{{}, aepx, {}}, kProjectFolderMessage},
      {{{}, {}, harness.dir.file("gone")}, kProjectFolderMessage},
      {{{}, "src", {}}, kProjectFolderMessage},
  };
  for (const auto& [workspace, message] : cases) {
    // Clears the bindings so that each path counts as changed; an unchanged path would be accepted
    // without a check.
    exec("UPDATE projects SET project_file = NULL, source_folder = NULL, export_folder = NULL");
    auto saved = save(workspace);
    if (message.empty()) {
      EXPECT_EQ(error_of(saved), "ok");
      EXPECT_EQ(stored("A"), workspace);
    } else {
      EXPECT_EQ(error_of(saved), message) << workspace.project_file.value_or("-");
      // A refused save stores nothing at all.
      EXPECT_EQ(stored("A"), Workspace{});
    }
  }
  EXPECT_EQ(error_of(bodies::save_project_workspace(mutex, "nope", {})), kProjectNotFound);
}

TEST_F(WorkspaceTest, AnUnchangedPathIsKeptEvenWhenItIsGone) {
  const std::string blend = file("scene.blend");
  const std::string out = folder("out");
  ASSERT_EQ(error_of(save({blend, {}, out})), "ok");
  fs::remove(blend);
  fs::remove(out);
  EXPECT_EQ(error_of(save({blend, {}, out})), "ok");
  // The new file is checked and refused although the missing export folder beside it is unchanged
  // and passes.
  EXPECT_EQ(error_of(save({harness.dir.file("work/other.blend"), {}, out})), kProjectFileMessage);
  // Leaving the export folder out unbinds it.
  EXPECT_EQ(error_of(save({blend, {}, {}})), "ok");
  EXPECT_EQ(stored("A"), (Workspace{blend, {}, {}}));
}

TEST_F(WorkspaceTest, ContinuingOpensTheFileInItsEditorOrWithTheShell) {
  const std::string blend = file("scene.blend");
  ASSERT_EQ(error_of(save({blend, {}, {}})), "ok");
  // Starting from B makes the first continue a real switch. The running Blender gives the tracker
  // a session to close, which the query below finds with the reason 'project'.
  ASSERT_TRUE(projects::set_active_project(t(), std::string("B")));
  harness.run(100, "blender.exe");
  harness.front(100);
  harness.tick();
  harness.after(4);

  // No Blender in the library: the shell opens the file.
  ASSERT_EQ(error_of(continue_a()), "ok");
  EXPECT_EQ(opened, std::vector<std::string>{blend});
  EXPECT_TRUE(starter.starts().empty());
  EXPECT_EQ(t().cached_active_project, "A");
  EXPECT_EQ(recents, std::vector<std::string>{"project:A"});
  EXPECT_EQ(harness.query("SELECT COUNT(*) FROM sessions WHERE close_reason = 'project'"), 1);

  // With Blender installed it is started with the file as its last argument.
  const std::string exe = stage("Blender/blender.exe");
  // With an empty args list, the file is the only argument the started program gets.
  exec("UPDATE applications SET in_library = 1, deleted = 0, launchable = 1, executable_path = '" +
       exe + "', args = '[]' WHERE id = 'blender'");
  ASSERT_EQ(error_of(continue_a()), "ok");
  ASSERT_EQ(starter.starts().size(), 1u);
  EXPECT_EQ(starter.starts()[0].arguments, std::vector<std::string>{blend});
  // Still the one path from the first call: the shell is not used as well.
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(WorkspaceTest, AFailedContinueLeavesTheActiveProject) {
  ASSERT_TRUE(projects::set_active_project(t(), std::string("B")));
  const std::string prproj = file("cut.prproj");
  ASSERT_EQ(error_of(save({prproj, {}, {}})), "ok");

  open_failure =
      "Windows не смогла открыть файл или папку. Проверьте путь и программу по умолчанию.";
  EXPECT_EQ(error_of(continue_a()), *open_failure);
  open_failure.reset();
  // The file was there when it was saved, so this shows that continuing checks it again.
  fs::remove(prproj);
  EXPECT_EQ(error_of(continue_a()), kProjectFileMessage);
  EXPECT_EQ(error_of(continue_a("Z")), kProjectArchived);
  EXPECT_EQ(error_of(continue_a("nope")), kProjectNotFound);
  // None of the four failures selected a project or noted a recent item, so opening has to succeed
  // before either happens.
  EXPECT_EQ(t().cached_active_project, "B");
  EXPECT_TRUE(recents.empty());

  // Without a bound file continuing only selects the project.
  ASSERT_EQ(error_of(save({})), "ok");
  // The attempt that failed in open_path is still listed here and would spoil the check below.
  opened.clear();
  ASSERT_EQ(error_of(continue_a()), "ok");
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(t().cached_active_project, "A");
}

TEST_F(WorkspaceTest, OpensABoundFolderThatStillExists) {
  const std::string src = folder("src");
  const std::string out = folder("out");
  ASSERT_EQ(error_of(save({{}, src, {}})), "ok");
  EXPECT_EQ(error_of(bodies::open_project_folder(mutex, "A", WorkspaceFolder::kSource, open_path)),
            "ok");
  EXPECT_EQ(opened, std::vector<std::string>{src});
  // Only the source folder is bound. This call and the later failures stop before open_path, which
  // is why `opened` ends with one entry.
  EXPECT_EQ(error_of(bodies::open_project_folder(mutex, "A", WorkspaceFolder::kExport, open_path)),
            kFolderNotBound);
  fs::remove(src);
  EXPECT_EQ(error_of(bodies::open_project_folder(mutex, "A", WorkspaceFolder::kSource, open_path)),
            kProjectFolderMessage);
  EXPECT_EQ(
      error_of(bodies::open_project_folder(mutex, "nope", WorkspaceFolder::kSource, open_path)),
      kProjectNotFound);
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(editor_for_project_file("/a/B.PRPROJ"), "adobe_premiere");
  EXPECT_EQ(editor_for_project_file("/a/b.aep"), "adobe_after_effects");
  EXPECT_EQ(editor_for_project_file("/a/b.Blend"), "blender");
}

// Unlike file extensions, these names are matched exactly: a capital S is refused, and the message
// lists the accepted names.
TEST(WorkspaceFolderArgument, NamesItsTwoMembers) {
  using Kind = json::kind::Enum<WorkspaceFolder>;
  EXPECT_EQ(Kind::from_value(json::Value("export")).value(), WorkspaceFolder::kExport);
  EXPECT_EQ(Kind::from_value(json::Value("Source")).error(),
            "unknown variant `Source`, expected `source` or `export`");
}

}  // namespace
}  // namespace cutloom::projects
