// The program's start: from exec to its tray icon embedded in the tray (target: at most
// 300 ms), and the memory of the program with its web processes once it idles in the tray
// with its four web views created: private (USS, target at most 100 MiB), resident (RSS,
// at most 450 MiB) and proportional (PSS). Measured with no other web-view program
// running, since shared pages would otherwise move between the figures. Starts a private Xvfb,
// openbox and trayer unless asked to use the current display (CUTLOOM_BENCH_DISPLAY=1).
//
// Before Xlib, whose macros (Status) would clash with the back end's names.
#include "account/credential_store.h"
#include "platform/linux/secret_credentials.h"
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// build/bench/desktop_bench -> build/cutloom-desktop
const std::string kProgram =
    (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
     "cutloom-desktop")
        .string();

pid_t spawn(const std::vector<std::string>& argv, const std::string& log = "/dev/null") {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    FILE* out = std::fopen(log.c_str(), "w");
    if (out) {
      dup2(fileno(out), 1);
      dup2(fileno(out), 2);
    }
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// The desktop the benchmark runs on.
struct Desktop {
  std::vector<pid_t> services;
  cutloom::testing::TempDir dir;
  bool ok = false;

  Desktop() {
    if (std::getenv("CUTLOOM_BENCH_DISPLAY") == nullptr) {
      int fds[2];
      if (pipe(fds) != 0) return;
      pid_t x = fork();
      if (x == 0) {
        close(fds[0]);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
      }
      close(fds[1]);
      services.push_back(x);
      char number[16] = {};
      ssize_t n = read(fds[0], number, sizeof number - 1);
      close(fds[0]);
      if (n <= 0) return;
      setenv("DISPLAY", (":" + std::string(number, std::strcspn(number, "\n"))).c_str(), 1);
      services.push_back(spawn({"openbox"}));
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      services.push_back(spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype",
                                "pixel", "--width", "120", "--height", "24"}));
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ok = std::getenv("DISPLAY") != nullptr;
  }
  ~Desktop() {
    for (auto it = services.rbegin(); it != services.rend(); ++it) stop(*it);
  }
};

Desktop& desktop() {
  static Desktop instance;
  return instance;
}

// Windows come and go while the tree is walked; an error on one that went is no failure.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

bool has_viewable_tray_icon(Display* display, Window window) {
  XClassHint hint{};
  bool found = false;
  if (XGetClassHint(display, window, &hint)) {
    if (hint.res_name && std::strcmp(hint.res_name, "cutloom") == 0) {
      XWindowAttributes attributes;
      found =
          XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
    }
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  if (found) return true;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return false;
  for (unsigned i = 0; i < count && !found; ++i)
    found = has_viewable_tray_icon(display, children[i]);
  if (children) XFree(children);
  return found;
}

struct Run {
  pid_t pid = -1;
  cutloom::testing::TempDir home;
};

// Starts the program in a fresh home and waits for its tray icon; seconds, or nothing.
std::optional<double> start_to_tray(Run& run, Display* display) {
  for (const char* name : {"run", "data", "config", "cache"}) {
    std::filesystem::create_directories(run.home.path() / name);
  }
  std::filesystem::permissions(run.home.path() / "run", std::filesystem::perms::owner_all);
  setenv("HOME", run.home.path().c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (run.home.path() / "run").c_str(), 1);
  setenv("XDG_DATA_HOME", (run.home.path() / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (run.home.path() / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (run.home.path() / "cache").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  auto started = Clock::now();
  run.pid = spawn({kProgram, "--background"}, run.home.file("program.log"));
  while (Clock::now() - started < std::chrono::seconds(20)) {
    if (has_viewable_tray_icon(display, DefaultRootWindow(display))) {
      return std::chrono::duration<double>(Clock::now() - started).count();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

struct Memory {
  long rss_kib = 0;  // counts shared library pages once per process
  long pss_kib = 0;  // shares them out: the tree's own footprint
  long uss_kib = 0;  // pages no other process maps: what ending the tree gives back
  int processes = 0;
  int other_web_processes = 0;  // web-view processes outside the tree share its pages
};

// Resident memory of a process and all its descendants (the web processes).
Memory tree_memory(pid_t root) {
  std::vector<pid_t> tree{root};
  std::vector<pid_t> web_processes;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      auto open = line.find('(');
      auto close = line.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      pid_t pid = std::atoi(entry.path().filename().c_str());
      std::istringstream rest(line.substr(close + 2));
      char state;
      pid_t parent;
      rest >> state >> parent;
      // An ended one not yet reaped (Z) maps nothing.
      if (i == 0 && state != 'Z' && line.compare(open + 1, 6, "WebKit") == 0) {
        web_processes.push_back(pid);
      }
      if (parent == tree[i]) tree.push_back(pid);
    }
  }
  Memory total;
  for (pid_t pid : web_processes) {
    if (std::find(tree.begin(), tree.end(), pid) == tree.end()) ++total.other_web_processes;
  }
  for (pid_t pid : tree) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
      if (line.starts_with("Rss:")) total.rss_kib += std::atol(line.c_str() + 4);
      if (line.starts_with("Pss:")) total.pss_kib += std::atol(line.c_str() + 4);
      if (line.starts_with("Private_Clean:")) total.uss_kib += std::atol(line.c_str() + 14);
      if (line.starts_with("Private_Dirty:")) total.uss_kib += std::atol(line.c_str() + 14);
    }
  }
  total.processes = static_cast<int>(tree.size());
  return total;
}

// Each iteration: one start in a fresh home, timed from exec to the tray icon.
void time_starts_to_tray(benchmark::State& state) {
  if (!desktop().ok) return state.SkipWithError("no X server");
  XSetErrorHandler(ignore_x_errors);
  Display* display = XOpenDisplay(nullptr);
  if (!display) return state.SkipWithError("cannot open the display");
  for (auto _ : state) {
    Run run;
    auto seconds = start_to_tray(run, display);
    stop(run.pid);
    if (!seconds) {
      XCloseDisplay(display);
      return state.SkipWithError("the tray icon did not appear");
    }
    state.SetIterationTime(*seconds);
  }
  XCloseDisplay(display);
}

void BM_ExecToTrayReady(benchmark::State& state) { time_starts_to_tray(state); }
BENCHMARK(BM_ExecToTrayReady)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(false);

// With an account and five queued revocations in the Secret Service of the run
// (scripts/with-keyring.sh); the program's requests go to a closed local port.
void BM_ExecToTrayWithStoredAccount(benchmark::State& state) {
  const char* ours = std::getenv("CUTLOOM_TEST_KEYRING");
  if (ours == nullptr || std::string(ours) != "1") {
    return state.SkipWithError("runs under scripts/with-keyring.sh");
  }
  if (!desktop().ok) return state.SkipWithError("no X server");
  auto backend = cutloom::platform::linux_host::make_secret_credentials();
  cutloom::account::CredentialStore store(*backend, cutloom::account::system_random_source());
  const std::string main = cutloom::account::main_target_name();
  // A repetition starts from the same five entries, not from those of the last one too.
  if (auto queued = store.list_revocations(main)) {
    for (const auto& entry : *queued) (void)store.delete_credential(entry.target);
  }
  if (!store.write_credential(main, std::string(64, 'a'), "bench")) {
    return state.SkipWithError("the keyring cannot be written");
  }
  for (int i = 0; i < 5; ++i) {
    (void)store.queue_revocation(main, std::string(63, 'b') + char('0' + i));
  }
  setenv("CUTLOOM_TEST_SITE_PORT", "1", 1);
  time_starts_to_tray(state);
  unsetenv("CUTLOOM_TEST_SITE_PORT");
}
BENCHMARK(BM_ExecToTrayWithStoredAccount)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(false);

void BM_ResidentMemoryIdleInTray(benchmark::State& state) {
  if (!desktop().ok) return state.SkipWithError("no X server");
  XSetErrorHandler(ignore_x_errors);
  Display* display = XOpenDisplay(nullptr);
  if (!display) return state.SkipWithError("cannot open the display");
  Memory memory;
  for (auto _ : state) {
    Run run;
    if (!start_to_tray(run, display)) {
      stop(run.pid);
      XCloseDisplay(display);
      return state.SkipWithError("the tray icon did not appear");
    }
    std::this_thread::sleep_for(std::chrono::seconds(4));  // pages loaded, idle
    memory = tree_memory(run.pid);
    stop(run.pid);
  }
  state.counters["rss_MiB"] = static_cast<double>(memory.rss_kib) / 1024.0;
  state.counters["pss_MiB"] = static_cast<double>(memory.pss_kib) / 1024.0;
  state.counters["uss_MiB"] = static_cast<double>(memory.uss_kib) / 1024.0;
  state.counters["processes"] = memory.processes;
  // Not zero: the library pages they map too are left out of USS, so it reads low.
  state.counters["other_web_processes"] = memory.other_web_processes;
  XCloseDisplay(display);
}
BENCHMARK(BM_ResidentMemoryIdleInTray)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
