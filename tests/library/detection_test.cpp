#include "library/detection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>

#include "json/record.h"
#include "library/library_fixture.h"
#include "platform/linux/folder_walk_linux.h"
#include "support/temp_dir.h"

namespace cutloom::library {
namespace {

using Strings = std::vector<std::string>;

// An in-memory Windows tree: folders with their entries in listing order, files, and
// which folders were listed.
class FakeFolders final : public platform::FolderSystem {
 public:
  // "C:\A\b.exe" makes the file and every folder above it.
  void file(const std::string& path) {
    add_entry(path, false, false);
    files_.insert(path);
  }
  void folder(const std::string& path) { add_entry(path, true, false); }
  void link(const std::string& path) { add_entry(path, true, true); }

  bool on_local_drive(std::string_view path) const override {
    return has_drive_letter_prefix(path);
  }
  std::string join(std::string_view folder, std::string_view name) const override {
    return std::string(folder) + "\\" + std::string(name);
  }
  std::optional<std::vector<platform::FolderEntry>> list_folder(
      std::string_view path) const override {
    listed.push_back(std::string(path));
    auto it = folders_.find(std::string(strip(path)));
    if (it == folders_.end()) return std::nullopt;
    return it->second;
  }
  bool is_file(std::string_view path) const override {
    return files_.contains(std::string(strip(path)));
  }
  bool is_folder(std::string_view path) const override {
    return folders_.contains(std::string(strip(path)));
  }
  Result<std::string> canonical(std::string_view path) const override {
    return "\\\\?\\" + std::string(strip(path));
  }

  mutable Strings listed;

 private:
  static std::string_view strip(std::string_view path) {
    if (path.starts_with("\\\\?\\")) path.remove_prefix(4);
    return path;
  }
  // Lists the path in its parent and climbs until it meets a known parent or the drive. For
  // C:\R\d\3.exe in an empty tree it adds 3.exe to C:\R\d, then d to C:\R, then R to C:, and stops
  // because C: has no backslash. Siblings keep the order in which they were added.
  void add_entry(const std::string& path, bool is_folder, bool surrogate) {
    const auto slash = path.rfind('\\');
    const std::string parent = path.substr(0, slash);
    // Has to be read before the next line, where operator[] creates the parent; read later, it
    // would be true each time and the folders above would never be linked in.
    const bool parent_known = folders_.contains(parent);
    folders_[parent].push_back({path.substr(slash + 1), is_folder, surrogate});
    // A link appears in the listing but gets no folder of its own, so an attempt to list it would
    // return nullopt and still leave a trace in listed.
    if (is_folder && !surrogate) folders_.try_emplace(path);
    if (!parent_known && parent.find('\\') != std::string::npos) add_entry(parent, true, false);
  }
  std::map<std::string, std::vector<platform::FolderEntry>> folders_;
  std::set<std::string> files_;
};

TEST(DetectionRules, DriveLettersIconsAndInstallLocations) {
  for (const auto& [path, drive] :
       std::vector<std::pair<std::string, bool>>{{"C:\\Program Files", true},
                                                 {"\\\\?\\D:\\Apps", true},
                                                 {"c:", true},
                                                 {"\\\\server\\share", false},
                                                 {"\\\\?\\UNC\\server\\share", false},
                                                 {"Apps\\x.exe", false},
                                                 {"%ProgramFiles%\\x.exe", false},
                                                 {"1:\\x", false}}) {
    EXPECT_EQ(has_drive_letter_prefix(path), drive) << path;
  }
  EXPECT_EQ(display_icon_path(R"(  "C:\Blender Foundation\Blender 4.2\blender.exe",0 )"),
            R"(C:\Blender Foundation\Blender 4.2\blender.exe)");
  EXPECT_EQ(display_icon_path(R"(C:\Adobe\After Effects\Support Files\AfterFX.exe, 1)"),
            R"(C:\Adobe\After Effects\Support Files\AfterFX.exe)");
  EXPECT_EQ(display_icon_path(R"("C:\Open\x.exe)"), R"(C:\Open\x.exe)");
  EXPECT_EQ(install_location_root(R"( "C:\Autodesk\Maya2024\" )"), R"(C:\Autodesk\Maya2024\)");
  // A location that is a bare drive gives nothing, because walking from it would take in the whole
  // disk; neither does a network path.
  for (const char* none : {"", "C:", "C:\\", "\\\\?\\C:\\", "\"D:\\\"", "\\\\server\\share\\x"}) {
    EXPECT_EQ(install_location_root(none), std::nullopt) << none;
  }
}

TEST(DetectionRules, UninstallEntriesAndAppPathsMatchTheCatalog) {
  EXPECT_TRUE(uninstall_entry_is_catalog("Autodesk MAYA 2024", ""));
  EXPECT_TRUE(uninstall_entry_is_catalog("Some Tool", "Maxon Computer GmbH"));
  EXPECT_FALSE(uninstall_entry_is_catalog("Some Tool", ""));
  EXPECT_FALSE(uninstall_entry_is_catalog("Some Tool", "Other Company"));
  ASSERT_NE(app_paths_match("Photoshop.exe"), nullptr);
  EXPECT_EQ(app_paths_match("Photoshop.exe")->id, "photoshop");
  EXPECT_EQ(app_paths_match("notepad.exe"), nullptr);
}

TEST(FolderWalk, BreadthFirstAcrossRootsWithinTheDepthAndEntryLimits) {
  FakeFolders fs;
  // Depth 2 holds the file; depth 3 (one deeper) is not read.
  fs.file("C:\\R1\\a\\b\\blender.exe");
  fs.file("C:\\R1\\a\\b\\c\\maya.exe");
  fs.file("C:\\R2\\unity.exe");
  fs.link("C:\\R2\\loop");
  Strings files;
  // The repeated root and the network root are dropped. The result stays false although c was left
  // unread, so reaching the depth limit does not count as a limited walk.
  const bool limited = walk_folders(fs, {"C:\\R1", "C:\\R2", "C:\\R1", "\\\\srv\\x"}, {2, 100},
                                    [&](const std::string& path) { files.push_back(path); });
  EXPECT_FALSE(limited);
  EXPECT_EQ(files, (Strings{"C:\\R2\\unity.exe", "C:\\R1\\a\\b\\blender.exe"}));
  // Both roots are listed before any subfolder, and the roots themselves are depth 0, which puts a
  // at 1, b at 2 and the unread c at 3. The missing loop shows that the link was not entered.
  EXPECT_EQ(fs.listed, (Strings{"C:\\R1", "C:\\R2", "C:\\R1\\a", "C:\\R1\\a\\b"}));

  // Five entries in all: a limit of five handles them all, four stops at the fifth.
  for (const auto& [limit, stopped] :
       std::vector<std::pair<std::size_t, bool>>{{5, false}, {4, true}}) {
    FakeFolders counted;
    counted.file("C:\\R\\1.exe");
    counted.file("C:\\R\\2.exe");
    counted.file("C:\\R\\d\\3.exe");
    counted.file("C:\\R\\d\\4.exe");
    std::size_t seen = 0;
    // The entries come as 1.exe, 2.exe, d, 3.exe, 4.exe. Folder d uses up one of them, so with a
    // limit of four the walk ends before 4.exe and has reported three files.
    EXPECT_EQ(walk_folders(counted, {"C:\\R"}, {8, limit}, [&](const std::string&) { ++seen; }),
              stopped)
        << limit;
    EXPECT_EQ(seen, stopped ? 3U : 4U) << limit;
  }
}

TEST(FoundPaths, AreCheckedOnceAndOrderedByNameThenBytes) {
  FakeFolders fs;
  fs.file("C:\\B\\blender.exe");
  fs.file("C:\\A\\Blender\\blender.exe");
  fs.file("C:\\Adobe\\AfterFX.exe");
  fs.file("C:\\Tools\\notes.exe");
  FoundSet found;
  // Three of these spell one file and collapse into one. notes.exe matches no catalog pattern, the
  // Gone path is not a file, and %APPDATA% is not expanded at this stage, so it has no drive
  // letter.
  for (const char* path :
       {"C:\\B\\blender.exe", "\\\\?\\C:\\B\\blender.exe", "C:\\B\\blender.exe",
        "C:\\A\\Blender\\blender.exe", "C:\\Adobe\\AfterFX.exe", "C:\\Tools\\notes.exe",
        "C:\\Gone\\maya.exe", "%APPDATA%\\blender.exe"}) {
    consider_detected_path(fs, found, path);
  }
  const auto candidates = candidates_from_paths(found);
  Strings out;
  for (const auto& c : candidates) out.push_back(c.app_id + " " + c.path);
  EXPECT_EQ(out, (Strings{"adobe_after_effects \\\\?\\C:\\Adobe\\AfterFX.exe",
                          "blender \\\\?\\C:\\A\\Blender\\blender.exe",
                          "blender \\\\?\\C:\\B\\blender.exe"}));
  EXPECT_EQ(
      json::write_json(json::record_to_json(ScanResult{{candidates[0]}, true}, scan_result_spec())),
      R"({"candidates":[{"appId":"adobe_after_effects","name":"Adobe After Effects",)"
      R"("categoryId":"motion","path":"\\\\?\\C:\\Adobe\\AfterFX.exe"}],"limited":true})");
}

TEST(Replacement, FitsByTheTargetsPatternsOrItsOldName) {
  const ReplacementTarget catalog{"cinema_4d", "Cinema 4D",
                                  std::string("C:\\Maxon\\C4D 2023\\Cinema 4D.exe"),
                                  std::string("Cinema 4D.exe")};
  // The id u1 has no catalog patterns to match, so the old file name decides: the whole name has
  // to agree, in any letter case.
  const ReplacementTarget by_hand{"u1", "Tool", std::string("C:\\Tool\\MyTool.exe"),
                                  std::string("MyTool.exe")};
  const ReplacementTarget no_path{"blender", "Blender", std::nullopt, std::nullopt};
  struct Case {
    const ReplacementTarget* target;
    const char* path;
    bool fits;
  };
  const std::vector<Case> cases = {
      {&catalog, "C:\\Maxon\\C4D 2024\\Cinema 4D.exe", true},
      {&catalog, "C:\\Maxon\\ZBrush\\ZBrush.exe", false},  // same maker, other application
      {&by_hand, "D:\\Moved\\MYTOOL.EXE", true},
      {&by_hand, "D:\\Moved\\MyTool2.exe", false},
      {&no_path, "C:\\B\\blender.exe", true},
      {&no_path, "C:\\B\\MyTool.exe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(matches_replacement(*c.target, c.path), c.fits) << c.path;

  FakeFolders fs;
  fs.file("C:\\Tool2\\mytool.exe");
  FoundSet found;
  consider_replacement_path(fs, found, "C:\\Tool2\\mytool.exe", by_hand);
  consider_replacement_path(fs, found, "C:\\Tool2\\mytool.exe", catalog);
  EXPECT_EQ(found, (FoundSet{"\\\\?\\C:\\Tool2\\mytool.exe"}));
}

TEST(ChosenFolder, OnARealTreeLinksAreNeverFollowed) {
  namespace fs = std::filesystem;
  testing::TempDir dir;
  const fs::path root = dir.path() / "Programs";
  fs::create_directories(root / "Blender Foundation" / "Blender 4.2");
  fs::create_directories(root / "Elsewhere");
  std::ofstream(root / "Blender Foundation" / "Blender 4.2" / "blender.exe") << "MZ";
  std::ofstream(root / "Elsewhere" / "maya-real.exe") << "MZ";
  // This link points back to the root, so following it would reach blender.exe again through loop,
  // one round deeper each time.
  fs::create_directory_symlink(root, root / "Blender Foundation" / "loop");
  // The link has a name the catalog knows while its target does not, so a second candidate would
  // mean that a linked file was accepted.
  fs::create_symlink(root / "Elsewhere" / "maya-real.exe", root / "Elsewhere" / "maya.exe");

  platform::linux_folders::LinuxFolderSystem linux_fs;
  auto result = scan_chosen_folder(linux_fs, root.string());
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ(result->candidates.size(), 1U);
  EXPECT_EQ(result->candidates[0].path,
            fs::canonical(root / "Blender Foundation" / "Blender 4.2" / "blender.exe").string());
  EXPECT_FALSE(result->limited);

  // Not absolute, not there, not a folder, and an embedded NUL. The length 2 matters for the last:
  // without it the literal would end at the NUL, append nothing and leave a valid folder.
  for (const std::string& bad :
       {std::string("relative/folder"), (root / "missing").string(),
        (root / "Elsewhere" / "maya-real.exe").string(), root.string() + std::string("\0x", 2)}) {
    auto refused = scan_chosen_folder(linux_fs, bad);
    ASSERT_FALSE(refused.has_value()) << bad;
    EXPECT_EQ(refused.error(), "Выберите доступную локальную папку.");
  }
}

// A folder whose name is other bytes than UTF-8 text: what lies in it is not offered,
// since the page would get a path that does not exist.
TEST(ChosenFolder, APathThatIsNoTextIsNotOffered) {
  namespace fs = std::filesystem;
  testing::TempDir dir;
  const fs::path root = dir.path() / "Programs";
  fs::create_directories(root / "Blender \xff" / "4.2");
  fs::create_directories(root / "Blender \xd0\x91");  // "Blender Б", valid text
  std::ofstream(root / "Blender \xff" / "4.2" / "blender.exe") << "MZ";
  std::ofstream(root / "Blender \xd0\x91" / "blender.exe") << "MZ";

  platform::linux_folders::LinuxFolderSystem linux_fs;
  auto result = scan_chosen_folder(linux_fs, root.string());
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ(result->candidates.size(), 1U);
  EXPECT_EQ(result->candidates[0].path,
            fs::canonical(root / "Blender \xd0\x91" / "blender.exe").string());
}

// What a Windows machine records, scripted: variables, Uninstall entries, App Paths
// values and shortcut targets; which App Paths subkeys were opened.
class FakeSources final : public platform::InstalledSources {
 public:
  std::map<std::string, std::string> variables;
  std::vector<platform::UninstallEntry> uninstall;
  std::map<std::string, std::string> app_paths;
  std::map<std::string, std::string> shortcuts;
  mutable Strings opened;

  std::optional<std::string> environment(std::string_view name) const override {
    auto it = variables.find(std::string(name));
    return it == variables.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::vector<platform::UninstallEntry> uninstall_entries() const override { return uninstall; }
  std::vector<std::string> app_paths_names() const override {
    Strings names;
    for (const auto& entry : app_paths) names.push_back(entry.first);
    return names;
  }
  // Records each value read, so a test can show that a name was judged before its value was
  // opened. at() throws for a name that app_paths_names did not offer.
  std::optional<std::string> app_path(std::string_view name) const override {
    opened.push_back(std::string(name));
    return app_paths.at(std::string(name));
  }
  bool begin_shortcuts() const override { return true; }
  void end_shortcuts() const override {}
  std::optional<std::string> shortcut_target(std::string_view path) const override {
    auto it = shortcuts.find(std::string(path));
    return it == shortcuts.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
};

Strings paths_of(const ScanResult& result) {
  Strings out;
  for (const auto& c : result.candidates) out.push_back(c.path);
  return out;
}

TEST(WholeScan, ReadsTheRegistryCatalogRootsAndShortcutsListingEachExecutableOnce) {
  FakeFolders fs;
  FakeSources sources;
  fs.file("C:\\PF\\Blender Foundation\\Blender 4.2\\blender.exe");
  fs.file("C:\\Adobe\\AE\\Support Files\\AfterFX.exe");
  fs.file("D:\\Autodesk\\Maya2024\\bin\\maya.exe");
  fs.file("D:\\Root\\Unity.exe");
  fs.file("C:\\Tools\\Photoshop.exe");
  fs.file("C:\\PD\\Microsoft\\Windows\\Start Menu\\Programs\\Blender.lnk");
  fs.file("C:\\PD\\Microsoft\\Windows\\Start Menu\\Programs\\Godot.lnk");
  fs.file("C:\\Games\\Godot.exe");
  sources.variables = {{"ProgramFiles", "C:\\PF"}, {"ProgramData", "C:\\PD"}};
  // The second entry has no name, so its icon path alone must carry it. The third has no icon and
  // is found by walking its location down to bin. The last names a bare drive, which is not
  // walked, so D:\Root\Unity.exe stays out.
  sources.uninstall = {
      {"\"C:\\PF\\Blender Foundation\\Blender 4.2\\blender.exe\",0", "Blender", "", ""},
      {"C:\\Adobe\\AE\\Support Files\\AfterFX.exe,1", "", "", ""},
      {"", "Autodesk Maya 2024", "", "\"D:\\Autodesk\\Maya2024\""},
      {"", "Unity 2022", "", "D:\\"},
  };
  sources.app_paths = {{"Photoshop.exe", "\"C:\\Tools\\Photoshop.exe\""}, {"notepad.exe", "x"}};
  // Blender's target is already known from its Uninstall entry and must not appear twice. Godot's
  // target starts with a variable, which is not a drive path, so the existing C:\Games\Godot.exe
  // is not found.
  sources.shortcuts = {
      {"C:\\PD\\Microsoft\\Windows\\Start Menu\\Programs\\Blender.lnk",
       "C:\\PF\\Blender Foundation\\Blender 4.2\\blender.exe"},
      {"C:\\PD\\Microsoft\\Windows\\Start Menu\\Programs\\Godot.lnk", "%GAMES%\\Godot.exe"}};
  auto result = scan_installed_applications(fs, sources, std::nullopt);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(
      paths_of(*result),
      (Strings{"\\\\?\\C:\\Adobe\\AE\\Support Files\\AfterFX.exe",
               "\\\\?\\C:\\PF\\Blender Foundation\\Blender 4.2\\blender.exe",
               "\\\\?\\D:\\Autodesk\\Maya2024\\bin\\maya.exe", "\\\\?\\C:\\Tools\\Photoshop.exe"}));
  EXPECT_FALSE(result->limited);
  EXPECT_EQ(sources.opened, (Strings{"Photoshop.exe"}));
}

TEST(WholeScan, TheStartMenuLimitDoesNotStopTheProgramWalk) {
  FakeFolders fs;
  FakeSources sources;
  sources.variables = {{"ProgramFiles", "C:\\PF"}, {"ProgramData", "C:\\PD"}};
  // One flat folder of 8,001 entries takes the Start menu walk past its limit. The walk of Program
  // Files must not share that allowance, or Blender could be missed.
  for (int i = 0; i < 8'001; ++i) {
    fs.file("C:\\PD\\Microsoft\\Windows\\Start Menu\\Programs\\" + std::to_string(i) + ".txt");
  }
  fs.file("C:\\PF\\Blender Foundation\\blender.exe");
  auto result = scan_installed_applications(fs, sources, std::nullopt);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->limited);
  EXPECT_EQ(paths_of(*result), (Strings{"\\\\?\\C:\\PF\\Blender Foundation\\blender.exe"}));
}

TEST(ReplacementSearch, FindsTheSiblingVersionAndTheOldNameButNotAnotherApplication) {
  FakeFolders fs;
  FakeSources sources;
  fs.file("C:\\Maxon\\Cinema 4D 2024\\Cinema 4D.exe");
  fs.file("C:\\Maxon\\ZBrush 2024\\ZBrush.exe");
  fs.file("E:\\Portable\\tool\\MYTOOL.exe");
  // The 2023 folder does not exist, and the sources are still empty, so the old path is the one
  // place the search can start from. ZBrush lies under the same C:\Maxon and has to be turned away
  // by its name.
  const auto c4d = replacement_target(
      "cinema_4d", "Cinema 4D", std::string("\\\\?\\C:\\Maxon\\Cinema 4D 2023\\Cinema 4D.exe"));
  auto found = find_application_replacement(fs, sources, c4d, std::nullopt);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->paths, (Strings{"\\\\?\\C:\\Maxon\\Cinema 4D 2024\\Cinema 4D.exe"}));

  // The old C:\Old folder is gone, so this time the registry leads to the file. The subkey is
  // picked by comparing names without case; ZBrush.exe is not opened.
  sources.app_paths = {{"mytool.EXE", "E:\\Portable\\tool\\MYTOOL.exe"}, {"ZBrush.exe", "x"}};
  const auto tool = replacement_target("u1", "Tool", std::string("C:\\Old\\MyTool.exe"));
  found = find_application_replacement(fs, sources, tool, std::nullopt);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->paths, (Strings{"\\\\?\\E:\\Portable\\tool\\MYTOOL.exe"}));
  EXPECT_EQ(sources.opened, (Strings{"mytool.EXE"}));

  EXPECT_EQ(find_application_replacement(fs, sources, tool, std::string("\\\\srv\\share")).error(),
            "Выберите доступную локальную папку.");
}

// A listing that, while it lists, asks from another thread whether the tracker lock is
// free: the search must run without it.
class LockProbingFolders final : public platform::FolderSystem {
 public:
  LockProbingFolders(const platform::FolderSystem& inner, tracker::TrackerMutex& mutex)
      : inner_(inner), mutex_(mutex) {}
  bool on_local_drive(std::string_view path) const override { return inner_.on_local_drive(path); }
  std::string join(std::string_view folder, std::string_view name) const override {
    return inner_.join(folder, name);
  }
  std::optional<std::vector<platform::FolderEntry>> list_folder(
      std::string_view path) const override {
    // The question is asked from a second thread, because a thread that already owns a mutex
    // cannot learn from try_lock whether others could take it. launch::async rules out running it
    // on this thread inside get().
    const bool free =
        std::async(std::launch::async, [this] { return mutex_.try_lock().has_value(); }).get();
    if (!free) ++listed_under_lock;
    ++listings;
    return inner_.list_folder(path);
  }
  bool is_file(std::string_view path) const override { return inner_.is_file(path); }
  bool is_folder(std::string_view path) const override { return inner_.is_folder(path); }
  Result<std::string> canonical(std::string_view path) const override {
    return inner_.canonical(path);
  }
  // Shows that the probe ran at all; without it, zero listings under the lock would prove nothing.
  mutable int listings = 0;
  mutable int listed_under_lock = 0;

 private:
  const platform::FolderSystem& inner_;
  tracker::TrackerMutex& mutex_;
};

class ReplacementCommandTest : public testing::LibraryFixture {};

TEST_F(ReplacementCommandTest, TheSearchRunsWithTheTrackerLockFree) {
  FakeFolders fake;
  fake.file("C:\\Blender Foundation\\Blender 4.3\\blender.exe");
  FakeSources sources;
  exec(
      "UPDATE applications SET in_library = 1, executable_path = "
      "'\\\\?\\C:\\Blender Foundation\\Blender 4.2\\blender.exe' WHERE id = 'blender'");
  LockProbingFolders folders(fake, mutex);
  auto found = bodies::find_replacement_for_app(mutex, folders, sources, "blender", std::nullopt);
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->paths, (Strings{"\\\\?\\C:\\Blender Foundation\\Blender 4.3\\blender.exe"}));
  EXPECT_GT(folders.listings, 0);
  EXPECT_EQ(folders.listed_under_lock, 0);

  exec("UPDATE applications SET deleted = 1 WHERE id = 'blender'");
  EXPECT_EQ(
      bodies::find_replacement_for_app(mutex, folders, sources, "blender", std::nullopt).error(),
      "Программа недоступна.");
  // The row is still marked deleted, so the changed error shows that the lock is taken before the
  // row is read. Poisoning comes last because commands after it get this answer.
  mutex.poison();
  EXPECT_EQ(
      bodies::find_replacement_for_app(mutex, folders, sources, "blender", std::nullopt).error(),
      "Хранилище трекера временно недоступно.");
}

}  // namespace
}  // namespace cutloom::library
