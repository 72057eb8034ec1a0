/*
 * Gives tests real folders and real processes to work with. EditorProcess and run_to_end both
 * launch through start(), which reports failure as a zeroed PROCESS_INFORMATION, so a null
 * hProcess is the sign of a failed launch that later code tests. The editor's window is found by
 * matching process ids over the top-level windows, and is polled for because it appears some time
 * after the launch.
 */
#include "support/win32_fixtures.h"

#include <thread>

namespace cutloom::testing {
namespace {

std::wstring quoted(const std::filesystem::path& path) { return L"\"" + path.wstring() + L"\""; }

PROCESS_INFORMATION start(const std::filesystem::path& executable, const std::wstring& arguments) {
  // CreateProcessW may write into its command line, so this must be a mutable string. The quotes
  // keep a path with spaces as one first argument.
  std::wstring command = quoted(executable) + L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(executable.wstring().c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                      nullptr, nullptr, &startup, &process)) {
    return PROCESS_INFORMATION{};
  }
  return process;
}

struct WindowSearch {
  DWORD pid;
  HWND found;
};

BOOL CALLBACK find_window(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<WindowSearch*>(context);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  // TRUE continues the enumeration and FALSE ends it, so the first match wins.
  if (pid != search->pid) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

ScratchDir::ScratchDir() {
  wchar_t base[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, base);
  static int counter = 0;
  for (;;) {
    auto candidate =
        std::filesystem::path(base) / (L"cutloom-test-" + std::to_wstring(GetCurrentProcessId()) +
                                       L"-" + std::to_wstring(++counter));
    // Creation fails on an existing name, so success means the folder is new. If the name ending
    // in -1 is taken, the next round tries -2.
    if (CreateDirectoryW(candidate.wstring().c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path program_folder() {
  wchar_t module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  return std::filesystem::path(module).parent_path();
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // One last check, so a condition that came true since the loop's test still counts.
    if (std::chrono::steady_clock::now() >= end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return true;
}

EditorProcess::EditorProcess(const std::filesystem::path& executable, const std::wstring& mode)
    : process_(start(executable, mode)), hidden_(mode == L"hidden") {}

EditorProcess::~EditorProcess() {
  if (process_.hProcess == nullptr) return;
  TerminateProcess(process_.hProcess, 0);
  // TerminateProcess returns before the process is gone, hence the bounded wait.
  WaitForSingleObject(process_.hProcess, 5000);
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

HWND EditorProcess::window() const {
  WindowSearch search{process_.dwProcessId, nullptr};
  EnumWindows(find_window, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool EditorProcess::wait_for_window() const {
  return started() && wait_until([&] {
           HWND found = window();
           return found != nullptr && (hidden_ || IsWindowVisible(found));
         });
}

int run_to_end(const std::filesystem::path& executable, const std::wstring& arguments) {
  PROCESS_INFORMATION process = start(executable, arguments);
  if (process.hProcess == nullptr) return -1;
  // Stays -1 on a timeout, since the exit code 1 given to the killed process is not read back.
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  } else {
    TerminateProcess(process.hProcess, 1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

}  // namespace cutloom::testing
