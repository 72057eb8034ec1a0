// The store's guard is held by a process: while one holds it a second is refused with the
// Linux program's text, and a killed holder leaves it free. The holder is this test
// program started again on the disabled test below.
#include "platform/win32/store_lock_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/win32_util.h"
#include "support/win32_fixtures.h"

namespace cutloom::platform::win32 {
namespace {

constexpr wchar_t kHolderFolder[] = L"CUTLOOM_STORE_LOCK_HOLDER";

// Takes the guard in the folder named by the variable, says so with a file beside it, and
// holds it until killed.
TEST(StoreLockWin32, DISABLED_HoldUntilKilled) {
  const wchar_t* folder = _wgetenv(kHolderFolder);
  if (folder == nullptr) GTEST_SKIP() << "only as the holder process";
  auto lock = lock_store_folder(folder);
  ASSERT_TRUE(lock) << lock.error();
  std::ofstream(std::filesystem::path(folder) / L"held") << "held";
  Sleep(INFINITE);
}

// The holder, started with its output discarded (it must not mix into this run's log).
class Holder {
 public:
  explicit Holder(const std::filesystem::path& folder) {
    SetEnvironmentVariableW(kHolderFolder, folder.c_str());
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    UniqueHandle discard(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherited, OPEN_EXISTING, 0, nullptr));
    wchar_t module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(module) +
                           L"\" --gtest_also_run_disabled_tests"
                           L" --gtest_filter=StoreLockWin32.DISABLED_HoldUntilKilled";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = discard.get();
    startup.hStdError = discard.get();
    if (!CreateProcessW(module, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process_)) {
      process_ = PROCESS_INFORMATION{};
    }
    SetEnvironmentVariableW(kHolderFolder, nullptr);
  }
  ~Holder() { kill(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool started() const { return process_.hProcess != nullptr; }
  bool kill() {
    if (process_.hProcess == nullptr) return false;
    TerminateProcess(process_.hProcess, 1);
    const bool ended = WaitForSingleObject(process_.hProcess, 10000) == WAIT_OBJECT_0;
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    process_ = PROCESS_INFORMATION{};
    return ended;
  }

 private:
  PROCESS_INFORMATION process_{};
};

TEST(StoreLockWin32, OneHolderPerDataFolderUntilItEnds) {
  testing::ScratchDir data;
  Holder holder(data.path());
  ASSERT_TRUE(holder.started());
  ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(data.path() / L"held"); },
                                  std::chrono::seconds(30)));

  auto second = lock_store_folder(data.path());
  ASSERT_FALSE(second);
  const std::string folder = from_wide(data.path().wstring());
  EXPECT_EQ(second.error(), "another instance uses the store in " + folder + " (it holds " +
                                from_wide((data.path() / L"cutloom.lock").wstring()) + ")");

  ASSERT_TRUE(holder.kill());
  auto after = lock_store_folder(data.path());
  ASSERT_TRUE(after) << after.error();
  // One process holding it twice is a second tracker too.
  EXPECT_FALSE(lock_store_folder(data.path()));
  // Released with its owner: the next start takes it.
  after->reset();
  EXPECT_TRUE(lock_store_folder(data.path()));
}

// A data folder that cannot hold the file is named in the failure.
TEST(StoreLockWin32, AMissingFolderIsNamed) {
  testing::ScratchDir data;
  auto refused = lock_store_folder(data.path() / L"missing");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find(from_wide((data.path() / L"missing").wstring())),
            std::string::npos)
      << refused.error();
}

}  // namespace
}  // namespace cutloom::platform::win32
