// The Windows ports of detection against the real registry, file system and shell link
// object of a fresh Wine prefix: keys written here in both hives and both views, a small
// staged tree, and shortcuts saved through IShellLinkW and IPersistFile.
#include <windows.h>
// After windows.h: the shell link's interfaces and class id.
#include <objbase.h>
#include <shlguid.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <thread>

#include "library_ops/detection.h"
#include "platform/win32/folder_walk_win32.h"
#include "platform/win32/installed_sources_win32.h"
#include "platform/win32/win32_util.h"
#include "support/win32_fixtures.h"

namespace cutloom::platform::win32 {
namespace {

using cutloom::testing::ScratchDir;

// Both paths are relative to a hive. Which copy of the key is meant depends on the hive and the
// view flag passed along with the path.
constexpr const wchar_t* kUninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const wchar_t* kAppPaths = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths";

// A key written for one test in one hive and view, deleted with its values afterwards.
class WrittenKey {
 public:
  // Missing parent keys are created on the way. The return code is not kept; ok() tells from the
  // handle whether the key was opened.
  WrittenKey(HKEY hive, REGSAM view, std::wstring path)
      : hive_(hive), view_(view), path_(std::move(path)) {
    RegCreateKeyExW(hive_, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view_, nullptr,
                    key_.out(), nullptr);
  }
  // The view has to be given again, or the key might be looked for in the other view. The handle
  // is still open at this point, which Windows allows: the key disappears once its last handle is
  // closed.
  ~WrittenKey() { RegDeleteKeyExW(hive_, path_.c_str(), view_, 0); }
  // A copy would delete the same key a second time.
  WrittenKey(const WrittenKey&) = delete;
  WrittenKey& operator=(const WrittenKey&) = delete;

  bool ok() const { return key_.get() != nullptr; }
  // Stores exactly `bytes` bytes of `data`, with no NUL added.
  void set(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
    // A null name writes the key's default value, which is where App Paths keeps the executable.
    RegSetValueExW(key_.get(), name, 0, type, static_cast<const BYTE*>(data), bytes);
  }
  // Counts the terminating NUL, as the registry expects for text: "ab" is stored as (2 + 1) * 2 =
  // 6 bytes.
  void set_text(const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ) {
    set(name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }

 private:
  HKEY hive_;
  REGSAM view_;
  std::wstring path_;
  UniqueKey key_;
};

// Searches for one entry instead of comparing the list, because the registry also holds entries
// that the test did not write.
bool has_entry(const std::vector<UninstallEntry>& entries, const UninstallEntry& wanted) {
  return std::any_of(entries.begin(), entries.end(), [&](const UninstallEntry& e) {
    return e.display_icon == wanted.display_icon && e.display_name == wanted.display_name &&
           e.publisher == wanted.publisher && e.install_location == wanted.install_location;
  });
}

// The two keys differ in hive and in view, so finding both shows that the reader goes beyond a
// single combination.
TEST(InstalledSourcesWin32, UninstallEntriesOfBothHivesAndViewsReadAsStored) {
  const std::wstring user_path = std::wstring(kUninstall) + L"\\CutloomTestMaya";
  WrittenKey user(HKEY_CURRENT_USER, KEY_WOW64_64KEY, user_path);
  ASSERT_TRUE(user.ok());
  user.set_text(L"DisplayName", L"Autodesk Maya 2025");
  user.set_text(L"DisplayIcon", L"%ProgramFiles%\\Autodesk\\maya.exe,0", REG_EXPAND_SZ);
  const DWORD number = 7;
  user.set(L"Publisher", REG_DWORD, &number, sizeof number);  // another type: absent
  // The literal ends with an explicit NUL and its implied one, the double NUL that closes a
  // multi-string. The reader is expected to join the two strings with a newline.
  const wchar_t multi[] = L"C:\\One\0C:\\Two\0";
  user.set(L"InstallLocation", REG_MULTI_SZ, multi, sizeof multi);

  // Only in the machine's 32-bit view; its icon stored without a NUL and with an odd byte
  // count, its location longer than a first read takes.
  const std::wstring machine_path = std::wstring(kUninstall) + L"\\CutloomTestBlender";
  WrittenKey machine(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, machine_path);
  ASSERT_TRUE(machine.ok());
  const std::wstring icon = L"C:\\Blender\\blender.exe";
  // The path has 22 characters, so 22 * 2 + 1 = 45 bytes are stored. The extra byte is the first
  // half of the string's own NUL, so the read stays inside the buffer, and the reader has to drop
  // it.
  machine.set(L"DisplayIcon", REG_SZ, icon.c_str(), static_cast<DWORD>(icon.size() * 2 + 1));
  const std::wstring long_location = L"C:\\" + std::wstring(1'500, L'b');
  machine.set_text(L"InstallLocation", long_location);
  machine.set_text(L"Publisher", L"Blender Foundation");

  const auto entries = Win32InstalledSources().uninstall_entries();
  // The variable in the icon path comes back unexpanded, and the publisher stored as a number
  // reads as empty text.
  EXPECT_TRUE(has_entry(entries, {"%ProgramFiles%\\Autodesk\\maya.exe,0", "Autodesk Maya 2025", "",
                                  "C:\\One\nC:\\Two"}));
  // No DisplayName was written for this key, so the name is empty, and the location comes back
  // with all its 1503 characters.
  EXPECT_TRUE(has_entry(
      entries, {"C:\\Blender\\blender.exe", "", "Blender Foundation", from_wide(long_location)}));
}

// A listed name carries its hive and view in front, as in HKLM32\AfterFX.exe. app_path needs that
// prefix to reopen the right key, which is why the bare name at the end finds nothing.
TEST(InstalledSourcesWin32, AppPathsNamesReopenTheirOwnViewsKey) {
  WrittenKey user(HKEY_CURRENT_USER, KEY_WOW64_64KEY, std::wstring(kAppPaths) + L"\\Blender.EXE");
  WrittenKey machine(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY,
                     std::wstring(kAppPaths) + L"\\AfterFX.exe");
  ASSERT_TRUE(user.ok() && machine.ok());
  // The quotes are part of the stored value and must still be there when it is read.
  user.set_text(nullptr, L"\"C:\\Blender\\blender.exe\"");
  machine.set_text(nullptr, L"C:\\Adobe\\AfterFX.exe");

  const Win32InstalledSources sources;
  const auto names = sources.app_paths_names();
  auto listed = [&](const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  ASSERT_TRUE(listed("HKCU64\\Blender.EXE"));
  ASSERT_TRUE(listed("HKLM32\\AfterFX.exe"));
  EXPECT_EQ(sources.app_path("HKCU64\\Blender.EXE"), "\"C:\\Blender\\blender.exe\"");
  EXPECT_EQ(sources.app_path("HKLM32\\AfterFX.exe"), "C:\\Adobe\\AfterFX.exe");
  EXPECT_EQ(sources.app_path("AfterFX.exe"), std::nullopt);
}

TEST(InstalledSourcesWin32, EnvironmentIsReadAsSetAndUnsetIsAbsent) {
  SetEnvironmentVariableW(L"CUTLOOM_TEST_ROOT", L"C:\\Programs\\Ünïcode");
  const Win32InstalledSources sources;
  EXPECT_EQ(sources.environment("CUTLOOM_TEST_ROOT"), "C:\\Programs\\Ünïcode");
  // A null value removes the variable, which must then read as absent and not as empty text.
  SetEnvironmentVariableW(L"CUTLOOM_TEST_ROOT", nullptr);
  EXPECT_EQ(sources.environment("CUTLOOM_TEST_ROOT"), std::nullopt);
}

// Saves a shortcut to `target` through the shell link object, as an installer would.
bool save_shortcut(const std::wstring& lnk, const std::wstring& target) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return false;
  }
  IPersistFile* file = nullptr;
  // The chain stops at the first failure, so `file` is still null if the second interface was not
  // obtained. That is why its release is guarded while the link's is not.
  bool saved = SUCCEEDED(link->SetPath(target.c_str())) &&
               SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
               SUCCEEDED(file->Save(lnk.c_str(), TRUE));
  if (file != nullptr) file->Release();
  link->Release();
  return saved;
}

TEST(InstalledSourcesWin32, ShortcutTargetsAreTheStoredPaths) {
  ScratchDir dir;
  const std::filesystem::path target = dir.path() / "blender.exe";
  std::ofstream(target) << "stand-in";
  const Win32InstalledSources sources;
  // Has to come before save_shortcut, which creates its own COM object on this thread and does not
  // initialise COM itself.
  ASSERT_TRUE(sources.begin_shortcuts());
  const std::wstring plain = (dir.path() / "Blender.lnk").wstring();
  ASSERT_TRUE(save_shortcut(plain, target.wstring()));
  EXPECT_EQ(sources.shortcut_target(from_wide(plain)), from_wide(target.wstring()));

  // An empty, a corrupt and a missing shortcut each give no target, so one bad file need not end a
  // scan.
  std::ofstream(dir.path() / "empty.lnk").flush();
  std::ofstream(dir.path() / "corrupt.lnk") << "L\0\0\0 not a shell link";
  EXPECT_EQ(sources.shortcut_target(from_wide((dir.path() / "empty.lnk").wstring())), std::nullopt);
  EXPECT_EQ(sources.shortcut_target(from_wide((dir.path() / "corrupt.lnk").wstring())),
            std::nullopt);
  EXPECT_EQ(sources.shortcut_target(from_wide((dir.path() / "missing.lnk").wstring())),
            std::nullopt);
  sources.end_shortcuts();
}

TEST(InstalledSourcesWin32, AShortcutTargetKeepsItsEnvironmentReference) {
  ScratchDir dir;
  const Win32InstalledSources sources;
  ASSERT_TRUE(sources.begin_shortcuts());
  const std::wstring lnk = (dir.path() / "Referenced.lnk").wstring();
  ASSERT_TRUE(save_shortcut(lnk, L"%ProgramFiles%\\Blender\\blender.exe"));
  const auto target = sources.shortcut_target(from_wide(lnk));
  // Ended before the assertion, so that a missing target cannot leave the test with shortcuts
  // still begun.
  sources.end_shortcuts();
  ASSERT_TRUE(target);
  // Whether the reference survives saving is up to the shell link object. If it was already
  // expanded in the file, there is nothing left to check about reading it.
  if (!target->starts_with("%")) {
    GTEST_SKIP() << "this shell link object stored the target expanded: " << *target;
  }
  EXPECT_EQ(*target, "%ProgramFiles%\\Blender\\blender.exe");
}

// An apartment is chosen per thread, so the test uses a thread of its own and joins the
// multithreaded apartment first. `began` starts as true, so a false can come only from the call.
TEST(InstalledSourcesWin32, ShortcutsAreSkippedOnAThreadOfAnotherApartment) {
  bool began = true;
  std::thread([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    began = Win32InstalledSources().begin_shortcuts();
    CoUninitialize();
  }).join();
  EXPECT_FALSE(began);
}

TEST(FolderSystemWin32, ListsNamesFoldersAndLinksWithoutFollowingThem) {
  ScratchDir dir;
  const Win32FolderSystem fs;
  std::filesystem::create_directory(dir.path() / "Blender 4.2");
  std::ofstream(dir.path() / "Blender 4.2" / "blender.exe") << "stand-in";
  // Some Wine versions answer success without making the link; the walk's refusal to
  // follow links is then shown by the Linux listing and the fakes alone.
  const bool linked = CreateSymbolicLinkW((dir.path() / "loop").c_str(), dir.path().c_str(),
                                          SYMBOLIC_LINK_FLAG_DIRECTORY) != 0 &&
                      GetFileAttributesW((dir.path() / "loop").c_str()) != INVALID_FILE_ATTRIBUTES;

  const std::string root = from_wide(dir.path().wstring());
  // Asserted before its entries are used, since `find` below dereferences the list.
  const auto entries = fs.list_folder(root);
  ASSERT_TRUE(entries);
  auto find = [&](std::string_view name) {
    return std::find_if(entries->begin(), entries->end(),
                        [&](const FolderEntry& e) { return e.name == name; });
  };
  ASSERT_NE(find("Blender 4.2"), entries->end());
  EXPECT_TRUE(find("Blender 4.2")->folder);
  EXPECT_FALSE(find("Blender 4.2")->name_surrogate);
  // Windows lists a folder's own "." entry as well. A walk that followed it would enter the same
  // folder again.
  EXPECT_EQ(find("."), entries->end());
  // The link points back to its parent, so following it would loop. The mark tells a walk to leave
  // it alone.
  if (linked) {
    ASSERT_NE(find("loop"), entries->end());
    EXPECT_TRUE(find("loop")->name_surrogate);
  }

  const std::string exe = fs.join(fs.join(root, "Blender 4.2"), "blender.exe");
  EXPECT_TRUE(fs.is_file(exe));
  EXPECT_FALSE(fs.is_folder(exe));
  EXPECT_TRUE(fs.is_folder(root));
  EXPECT_FALSE(fs.is_file(fs.join(root, "missing.exe")));
  const auto canonical = fs.canonical(exe);
  ASSERT_TRUE(canonical);
  // The canonical form has the extended-length prefix in front of the drive, and the expected
  // paths further down are built the same way.
  EXPECT_TRUE(canonical->starts_with("\\\\?\\C:\\")) << *canonical;
  EXPECT_TRUE(canonical->ends_with("\\Blender 4.2\\blender.exe")) << *canonical;
  EXPECT_FALSE(fs.list_folder(fs.join(root, "missing")));
  // The length is given so that the string keeps its NUL. If the path were cut there, the existing
  // root would be listed; the call must refuse it instead.
  EXPECT_FALSE(fs.list_folder(root + std::string("\0x", 2)));
}

TEST(FolderSystemWin32, ANameThatIsNotValidTextIsListedAndOpenedByItsOwnUnits) {
  ScratchDir dir;
  // A high surrogate without its partner is not valid UTF-16, so plain UTF-8 could not carry this
  // name.
  const std::wstring odd = L"odd\xD800name";
  if (!CreateDirectoryW((dir.path().wstring() + L"\\" + odd).c_str(), nullptr)) {
    GTEST_SKIP() << "this file system keeps no lone surrogate in a name";
  }
  const Win32FolderSystem fs;
  const auto entries = fs.list_folder(from_wide(dir.path().wstring()));
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  // Compared as UTF-16 units after converting back. The next check joins the listed name to its
  // folder and opens it, which fails if a unit was replaced on the way.
  EXPECT_EQ(wtf8_to_units((*entries)[0].name), odd);
  EXPECT_TRUE(fs.is_folder(fs.join(from_wide(dir.path().wstring()), (*entries)[0].name)));
}

TEST(FolderSystemWin32, LocalDrivesAndTheUnitsRoundTrip) {
  const Win32FolderSystem fs;
  // A drive letter is enough, with or without the extended prefix and even without a backslash
  // after the colon. Network shares do not count, not even in their extended form, and neither do
  // relative or empty paths.
  const std::pair<std::string_view, bool> cases[] = {
      {"C:\\Program Files", true},
      {"\\\\?\\D:\\Tools", true},
      {"c:", true},
      {"C:relative", true},
      {"\\\\server\\share", false},
      {"\\\\?\\UNC\\server\\s", false},
      {"relative\\x", false},
      {"", false},
  };
  for (const auto& [path, local] : cases) EXPECT_EQ(fs.on_local_drive(path), local) << path;
  // Covers plain text, a proper surrogate pair, a lone low half and a lone high half at the very
  // end, where no next unit exists to look at.
  for (const std::wstring& units :
       {std::wstring(L"plain"), std::wstring(L"\xD83D\xDE00 pair"),
        std::wstring(L"lone \xDC00 low"), std::wstring(L"end \xD800")}) {
    EXPECT_EQ(wtf8_to_units(units_to_wtf8(units)), units);
  }
  // The byte FF cannot occur in UTF-8, so it becomes the replacement character and the letter
  // after it survives. The literal is split because "a" would otherwise be read as another hex
  // digit.
  EXPECT_EQ(wtf8_to_units("\xFF"
                          "a"),
            L"\xFFFD"
            L"a");
}

// The real registry and shortcuts with the program-folder variables of a staged tree, so
// that the scan looks only where the test put things.
class StagedSources final : public InstalledSources {
 public:
  explicit StagedSources(std::map<std::string, std::string> variables)
      : variables_(std::move(variables)) {}
  // Answers from the map alone. A variable missing from it is absent even when the process has
  // one, which keeps the real program folders out of the scan.
  std::optional<std::string> environment(std::string_view name) const override {
    const auto found = variables_.find(std::string(name));
    if (found == variables_.end()) return std::nullopt;
    return found->second;
  }
  std::vector<UninstallEntry> uninstall_entries() const override {
    return real_.uninstall_entries();
  }
  std::vector<std::string> app_paths_names() const override { return real_.app_paths_names(); }
  std::optional<std::string> app_path(std::string_view name) const override {
    return real_.app_path(name);
  }
  bool begin_shortcuts() const override { return real_.begin_shortcuts(); }
  void end_shortcuts() const override { real_.end_shortcuts(); }
  std::optional<std::string> shortcut_target(std::string_view lnk) const override {
    return real_.shortcut_target(lnk);
  }

 private:
  // Everything but the environment goes to this object, so the scan still sees the keys and the
  // shortcut written by the fixture.
  Win32InstalledSources real_;
  std::map<std::string, std::string> variables_;
};

// A tree under C:\ with small files named like catalog executables, reached through each
// source detection reads, and the registry entries and shortcut that name them.
class StagedInstallation : public ::testing::Test {
 protected:
  // Blender and REAPER lie under the program folder, Maya is named by an install location, After
  // Effects by a display icon and Photoshop by a shortcut. The Blender copy under Unlisted is
  // named by no source, so a result containing it would mean that the scan looked too widely.
  void SetUp() override {
    // The process id keeps the trees of test programs running at the same time apart.
    root_ = "C:\\cutloom-detect-" + std::to_string(GetCurrentProcessId());
    for (const char* file :
         {"Programs\\Blender Foundation\\Blender 4.2\\blender.exe",
          "Programs\\REAPER (x64)\\reaper.exe", "Elsewhere\\Autodesk Maya 2025\\bin\\maya.exe",
          "Adobe\\AE 2024\\Support Files\\AfterFX.exe", "Tools\\Photoshop.exe",
          "Unlisted\\blender.exe"}) {
      const std::filesystem::path path = std::filesystem::path(root_) / file;
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path) << "MZ";
    }
    std::filesystem::create_directories(std::filesystem::path(root_) / kPrograms);

    const std::wstring root = std::filesystem::path(root_).wstring();
    maya_.set_text(L"DisplayName", L"Autodesk Maya 2025");
    // The location is stored in quotes and the icon below with ",0" at its end. Detection has to
    // strip both to reach the files.
    maya_.set_text(L"InstallLocation", L"\"" + root + L"\\Elsewhere\\Autodesk Maya 2025\"");
    effects_.set_text(L"DisplayIcon", root + L"\\Adobe\\AE 2024\\Support Files\\AfterFX.exe,0");
    effects_.set_text(L"Publisher", L"");
    const std::wstring blender = root + L"\\Programs\\Blender Foundation\\Blender 4.2\\blender.exe";
    // The same executable is named twice, once plain and once quoted, and it also lies under the
    // program folder. The scan must merge these into one candidate.
    user_blender_.set_text(nullptr, blender);
    machine_blender_.set_text(nullptr, L"\"" + blender + L"\"");

    // save_shortcut needs COM on this thread. It is closed again afterwards, so that a scan can
    // begin its shortcuts from a fresh state.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(
        save_shortcut((std::filesystem::path(root_) / kPrograms / "Photoshop.lnk").wstring(),
                      root + L"\\Tools\\Photoshop.exe"));
    CoUninitialize();
  }
  // Removes only the tree. The registry keys are deleted when the fixture's key members are
  // destroyed.
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Builds the expected path with the extended-length prefix, the form in which canonical paths
  // are reported.
  std::string path(const std::string& relative) const {
    return "\\\\?\\" + root_ + "\\" + relative;
  }
  // ProgramData is the root itself, so the Start menu folder created under it is where the
  // shortcuts are found.
  StagedSources sources() const {
    return StagedSources({{"ProgramFiles", root_ + "\\Programs"}, {"ProgramData", root_}});
  }

  static constexpr const char* kPrograms = "Microsoft\\Windows\\Start Menu\\Programs";
  std::string root_;
  // The keys are created while the fixture is constructed, before SetUp writes their values. They
  // are spread over both hives and both views, so the scan has to read more than one of them.
  WrittenKey maya_{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY,
                   std::wstring(kUninstall) + L"\\CutloomStagedMaya"};
  WrittenKey effects_{HKEY_CURRENT_USER, KEY_WOW64_64KEY,
                      std::wstring(kUninstall) + L"\\CutloomStagedEffects"};
  WrittenKey user_blender_{HKEY_CURRENT_USER, KEY_WOW64_64KEY,
                           std::wstring(kAppPaths) + L"\\blender.exe"};
  // Differs from the user's key in case as well as in hive, so the two names must be treated as
  // the same program.
  WrittenKey machine_blender_{HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY,
                              std::wstring(kAppPaths) + L"\\BLENDER.EXE"};
};

// Six files are staged and five are expected. Blender appears once although three sources lead to
// it.
TEST_F(StagedInstallation, AWholeScanFindsEachSourcesExecutableOnce) {
  const auto scan =
      library::scan_installed_applications(Win32FolderSystem(), sources(), std::nullopt);
  ASSERT_TRUE(scan);
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& candidate : scan->candidates)
    found.emplace_back(candidate.app_id, candidate.path);
  // The candidates are not sorted here, so the scan's own order, ascending by application id, is
  // part of what is checked.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"adobe_after_effects", path("Adobe\\AE 2024\\Support Files\\AfterFX.exe")},
      {"blender", path("Programs\\Blender Foundation\\Blender 4.2\\blender.exe")},
      {"maya", path("Elsewhere\\Autodesk Maya 2025\\bin\\maya.exe")},
      {"photoshop", path("Tools\\Photoshop.exe")},
      {"reaper", path("Programs\\REAPER (x64)\\reaper.exe")},
  };
  EXPECT_EQ(found, expected);
  EXPECT_FALSE(scan->limited);
}

// The stored path names version 4.1, which was not staged. The search must offer the 4.2 folder
// beside it, and not the copy under Unlisted.
TEST_F(StagedInstallation, AMovedExecutableIsFoundInItsSiblingVersionFolder) {
  const auto target = library::replacement_target(
      "blender", "Blender", path("Programs\\Blender Foundation\\Blender 4.1\\blender.exe"));
  const auto found =
      library::find_application_replacement(Win32FolderSystem(), sources(), target, std::nullopt);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->paths, std::vector<std::string>{
                              path("Programs\\Blender Foundation\\Blender 4.2\\blender.exe")});
  // A network share given as the extra folder refuses the scan with a message; it is not skipped
  // in favour of the other sources.
  EXPECT_EQ(
      library::scan_installed_applications(Win32FolderSystem(), sources(), "\\\\server\\share")
          .error(),
      library::kChooseLocalFolder);
}

}  // namespace
}  // namespace cutloom::platform::win32
