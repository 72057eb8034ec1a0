// One tracker tick on the Win32 host against the bare process walk it cannot do without.
// Starts stand-in processes until the session holds 300, opens a fresh store and the
// tracker over the real Win32 host port, then takes turns: a bare walk
// (CreateToolhelp32Snapshot, then OpenProcess and QueryFullProcessImageNameW for every
// process) and one run_tracker_tick, commit included. Prints both medians and their
// ratio; the target is a tick within 1.3 times the walk. Ends with 0 when it is met.
//
//   host_tick_bench [rounds]      (idle_process.exe beside it)
#include <windows.h>
// clang-format off
#include <tlhelp32.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "database/store.h"
#include "platform/win32/host_win32.h"
#include "platform/win32/win32_util.h"
#include "tracker/tick.h"
#include "tracker/tracker.h"

namespace {

using namespace cutloom;
using Steady = std::chrono::steady_clock;
constexpr int kProcesses = 300;

int count_processes() {
  platform::win32::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    ++count;
  }
  return count;
}

// The least any tick must do: list the processes and ask each for its image path.
std::size_t bare_walk() {
  platform::win32::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  std::size_t named = 0;
  wchar_t path[MAX_PATH * 4];
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    platform::win32::UniqueHandle process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    if (!process) continue;
    DWORD size = static_cast<DWORD>(std::size(path));
    if (QueryFullProcessImageNameW(process.get(), 0, path, &size)) named += size;
  }
  return named;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int rounds = argc > 1 ? _wtoi(argv[1]) : 40;
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const auto idle = std::filesystem::path(self).parent_path() / L"idle_process.exe";

  std::vector<platform::win32::UniqueHandle> started;
  for (int running = count_processes(); running < kProcesses; ++running) {
    std::wstring line = L"\"" + idle.wstring() + L"\" 600000";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Wine's server, starved on a loaded machine, now and then fails a start with an
    // internal error that the next attempt does not meet.
    bool made = false;
    for (int attempt = 0; attempt < 3 && !made; ++attempt) {
      made = CreateProcessW(idle.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &info) != FALSE;
      if (!made && GetLastError() != ERROR_INTERNAL_ERROR) break;
      if (!made) Sleep(100);
    }
    if (!made) {
      std::fprintf(stderr, "cannot start %ls: %s\n", idle.c_str(),
                   platform::win32::last_error().c_str());
      return 2;
    }
    CloseHandle(info.hThread);
    started.emplace_back(info.hProcess);
  }
  Sleep(500);  // let the last ones finish starting
  const int processes = count_processes();

  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  const auto folder = std::filesystem::path(temp) / L"cutloom-host-tick-bench";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  auto host = platform::win32::make_host_port(L"Software\\Cutloom\\BenchRun");
  auto store = database::open_store((folder / L"cutloom.sqlite3").string());
  if (!store) {
    std::fprintf(stderr, "store: %s\n", store.error().c_str());
    return 2;
  }
  auto opened = tracker::open_tracker(std::move(*store), *host, system_clock());
  if (!opened) {
    std::fprintf(stderr, "tracker: %s\n", opened.error().c_str());
    return 2;
  }
  std::optional<tracker::Tracker> tracker(std::move(*opened));

  std::vector<double> walks;
  std::vector<double> ticks;
  std::size_t checksum = 0;
  for (int round = -3; round < rounds; ++round) {  // three rounds to warm up
    const auto a = Steady::now();
    checksum += bare_walk();
    const auto b = Steady::now();
    if (auto ticked = tracker::run_tracker_tick(*tracker); !ticked) {
      std::fprintf(stderr, "tick: %s\n", ticked.error().c_str());
      return 2;
    }
    const auto c = Steady::now();
    if (round < 0) continue;
    walks.push_back(std::chrono::duration<double, std::milli>(b - a).count());
    ticks.push_back(std::chrono::duration<double, std::milli>(c - b).count());
  }

  for (auto& process : started) TerminateProcess(process.get(), 0);
  tracker.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);

  const double walk = median(walks);
  const double tick = median(ticks);
  const double ratio = tick / walk;
  std::printf("processes %d, rounds %d (checksum %zu)\n", processes, rounds, checksum);
  std::printf("bare walk median %.3f ms\n", walk);
  std::printf("tracker tick median %.3f ms\n", tick);
  std::printf("ratio %.3f (target at most 1.3): %s\n", ratio, ratio <= 1.3 ? "met" : "NOT met");
  return ratio <= 1.3 ? 0 : 1;
}
