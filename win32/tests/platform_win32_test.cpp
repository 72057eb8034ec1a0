// The small Win32 ports: log-on start in the registry, the canonical path, opening through
// the shell and the single-instance guard, each against the real system calls.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "platform/canonical_path.h"
#include "platform/win32/host_win32.h"
#include "platform/win32/shell_open_win32.h"
#include "platform/win32/single_instance_win32.h"
#include "platform/win32/win32_util.h"
#include "support/win32_fixtures.h"

namespace cutloom::platform::win32 {
namespace {

using cutloom::testing::program_folder;
using cutloom::testing::ScratchDir;

std::wstring unique_name(const wchar_t* prefix) {
  return std::wstring(prefix) + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(GetTickCount64());
}

// The value as the registry holds it: its type and text, or the error code.
struct RegistryValue {
  LSTATUS status = ERROR_SUCCESS;
  DWORD type = REG_NONE;
  std::wstring text;
};

RegistryValue read_value(const std::wstring& key, const wchar_t* name) {
  RegistryValue value;
  DWORD bytes = 0;
  value.status = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND,
                              &value.type, nullptr, &bytes);
  if (value.status != ERROR_SUCCESS) return value;
  value.text.assign(bytes / sizeof(wchar_t), L'\0');
  value.status = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND,
                              &value.type, value.text.data(), &bytes);
  value.text.resize(wcsnlen(value.text.c_str(), value.text.size()));
  return value;
}

TEST(Autostart, WritesQuotedProgramWithBackgroundFlagAndRemovesIt) {
  auto port = make_host_port();
  wchar_t module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);

  ASSERT_TRUE(port->set_autostart(true));
  RegistryValue written = read_value(kRunKey, kAutostartValueName);
  ASSERT_EQ(written.status, ERROR_SUCCESS);
  EXPECT_EQ(written.type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(written.text, L"\"" + std::wstring(module) + L"\" --background");

  // Enabling again replaces the value rather than failing on it.
  ASSERT_TRUE(port->set_autostart(true));

  ASSERT_TRUE(port->set_autostart(false));
  EXPECT_EQ(read_value(kRunKey, kAutostartValueName).status, ERROR_FILE_NOT_FOUND);
  // The value is gone now: removing it once more still succeeds.
  EXPECT_TRUE(port->set_autostart(false));
}

TEST(Autostart, RemovingFromAMissingKeySucceeds) {
  const std::wstring key = L"Software\\CutloomTests\\" + unique_name(L"run-");
  auto port = make_host_port(key);
  EXPECT_TRUE(port->set_autostart(false));
  HKEY opened = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened),
            ERROR_FILE_NOT_FOUND);

  // The key is made on demand when enabling.
  ASSERT_TRUE(port->set_autostart(true));
  EXPECT_EQ(read_value(key, kAutostartValueName).status, ERROR_SUCCESS);
  EXPECT_TRUE(port->set_autostart(false));
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\CutloomTests");
}

TEST(CanonicalPath, IsTheExtendedFormWithTheCaseOnDisk) {
  ScratchDir dir;
  const auto file = dir.path() / L"Render Tool.EXE";
  std::ofstream(file) << "x";
  std::filesystem::create_directory(dir.path() / L"sub");

  // Another letter case, forward slashes and a ".." part all name the same file.
  std::wstring asked = (dir.path() / L"sub" / L".." / L"render tool.exe").wstring();
  for (auto& c : asked) {
    if (c == L'\\') c = L'/';
  }
  auto canonical = canonical_path(from_wide(asked));
  ASSERT_TRUE(canonical) << canonical.error();
  EXPECT_TRUE(canonical->starts_with("\\\\?\\")) << *canonical;
  EXPECT_EQ(canonical->substr(5, 2), ":\\") << *canonical;
  EXPECT_TRUE(canonical->ends_with("\\Render Tool.EXE")) << *canonical;
  EXPECT_EQ(canonical->find(".."), std::string::npos) << *canonical;

  // A canonical path is its own canonical form.
  auto again = canonical_path(*canonical);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *canonical);

  // Folders have a canonical form too (detection walks canonical folders).
  auto folder = canonical_path(from_wide(dir.path().wstring()));
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(canonical->starts_with(*folder + "\\"));
}

TEST(CanonicalPath, FailuresCarryTheSystemErrorCode) {
  ScratchDir dir;
  auto missing = canonical_path(from_wide((dir.path() / L"gone.exe").wstring()));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().ends_with("(os error 2)")) << missing.error();

  auto missing_folder = canonical_path(from_wide((dir.path() / L"no" / L"a.exe").wstring()));
  ASSERT_FALSE(missing_folder);
  EXPECT_TRUE(missing_folder.error().ends_with("(os error 3)")) << missing_folder.error();

  std::ofstream(dir.path() / L"a.exe") << "x";
  const std::string with_nul =
      from_wide((dir.path() / L"a.exe").wstring()) + std::string("\0.txt", 5);
  EXPECT_FALSE(canonical_path(with_nul));
}

TEST(ShellOpen, MissingPathGivesThePathAndDefaultProgramMessage) {
  ScratchDir dir;
  auto opener = make_shell_opener();
  const std::string missing = from_wide((dir.path() / L"missing project.blend").wstring());
  auto opened = opener->shell_open_path(missing);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), kShellOpenFailed);

  std::ofstream(dir.path() / L"scene.blend") << "x";
  const std::string cut =
      from_wide((dir.path() / L"scene.blend").wstring()) + std::string("\0x", 2);
  EXPECT_EQ(opener->shell_open_path(cut).error(), kShellOpenFailed);
}

TEST(SingleInstance, SecondStartInThisProcessHandsItsArgumentsOver) {
  const std::string identifier = from_wide(unique_name(L"app.cutloom.test-"));
  std::atomic<int> calls = 0;
  SecondStart received;
  auto first = claim_single_instance(identifier, {}, [&](SecondStart start) {
    received = std::move(start);
    calls.fetch_add(1);
  });
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->guard);

  // The guard's objects carry the identifier and their suffixes.
  UniqueHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, to_wide(identifier + "-sim").c_str()));
  EXPECT_TRUE(mutex);
  EXPECT_NE(FindWindowExW(HWND_MESSAGE, nullptr, to_wide(identifier + "-sic").c_str(),
                          to_wide(identifier + "-siw").c_str()),
            nullptr);

  const SecondStart start{{"--background", "Проект с пробелом", ""}, "C:\\Работа"};
  auto second = claim_single_instance(identifier, start, [](SecondStart) { FAIL(); });
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(second->guard);
  EXPECT_TRUE(second->handed_over);
  // SendMessage returns only after the handler ran, so nothing is left to wait for.
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(received.arguments, start.arguments);
  EXPECT_EQ(received.working_directory, start.working_directory);

  // Once the first instance lets go, the next start is the first again.
  first->guard.reset();
  mutex.reset();
  auto next = claim_single_instance(identifier, {}, [](SecondStart) {});
  ASSERT_TRUE(next) << next.error();
  EXPECT_TRUE(next->guard);
}

TEST(SingleInstance, AnotherProcessFindsTheGuard) {
  const std::string identifier = from_wide(unique_name(L"app.cutloom.test-"));
  std::atomic<int> calls = 0;
  auto first = claim_single_instance(identifier, {}, [&](SecondStart start) {
    if (start.arguments == std::vector<std::string>{"--background"}) calls.fetch_add(1);
  });
  ASSERT_TRUE(first) << first.error();
  const auto helper = program_folder() / L"blender.exe";
  EXPECT_EQ(
      cutloom::testing::run_to_end(helper, L"claim " + to_wide(identifier) + L" --background"), 10);
  EXPECT_EQ(calls.load(), 1);

  first->guard.reset();
  EXPECT_EQ(cutloom::testing::run_to_end(helper, L"claim " + to_wide(identifier)), 11);
}

}  // namespace
}  // namespace cutloom::platform::win32
