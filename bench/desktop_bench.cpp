// The program's start: from exec to its tray icon embedded in the tray (target: at most
// 300 ms), and the memory of the program with its web processes over a year's store, once
// it has idled in the tray for 60 s with its four web views created: the pages no process
// outside the tree maps (read page by page through /proc/PID/pagemap and /proc/kpagecount,
// target at most 100 MiB), resident (RSS, at most 450 MiB) and proportional (PSS). Web-view
// processes of other programs share library pages with the tree and so move pages out of
// the exclusive figure: they are counted with the pages they share, and the figure's row
// says it is unreliable while there are any. Starts a private Xvfb, openbox and trayer
// unless asked to use the current display (CUTLOOM_BENCH_DISPLAY=1).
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
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "config/app_config.h"
#include "database/schema.h"
#include "private_display.h"
#include "support/store_fixtures.h"
#include "support/temp_dir.h"
#include "targets.h"

namespace {

using Clock = std::chrono::steady_clock;

// build/bench/desktop_bench -> build/cutloom-desktop
const std::string kProgram =
    (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
     "cutloom-desktop")
        .string();

using cutloom::bench::spawn;
using cutloom::bench::stop;

// The desktop the benchmark runs on.
struct Desktop {
  std::vector<pid_t> services;
  cutloom::testing::TempDir dir;
  bool ok = false;

  Desktop() {
    if (std::getenv("CUTLOOM_BENCH_DISPLAY") == nullptr) {
      if (!cutloom::bench::start_private_display(services, "1920x1080x24")) return;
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

// A year of work, built once and copied into the home of each run that wants it.
const std::filesystem::path& year_store() {
  static cutloom::testing::TempDir dir;
  static const std::filesystem::path path = [] {
    auto file = dir.path() / "cutloom.sqlite3";
    cutloom::testing::StoreBuilder builder(file.string(), cutloom::database::kSchemaVersion);
    cutloom::testing::build_year_of_work(builder.connection(), 7);
    builder.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    builder.close();
    return file;
  }();
  return path;
}

// Starts the program in a fresh home (holding `store`, when given) and waits for its tray
// icon; seconds, or nothing.
std::optional<double> start_to_tray(Run& run, Display* display,
                                    const std::filesystem::path* store = nullptr) {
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
  if (store) {
    auto folder = cutloom::config::local_data_folder(cutloom::config::kIdentifier);
    if (!folder) return std::nullopt;
    std::filesystem::create_directories(*folder);
    std::filesystem::copy_file(*store, *folder / "cutloom.sqlite3");
  }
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
  long rss_kib = 0;        // counts shared library pages once per process
  long pss_kib = 0;        // shares them out: the tree's own footprint
  long exclusive_kib = 0;  // pages no process outside the tree maps: what ending it gives back
  int processes = 0;
  int other_web_processes = 0;  // web-view processes outside the tree share its pages
  long shared_with_other_web_kib = 0;
};

const long kPageKib = sysconf(_SC_PAGESIZE) / 1024;

// The physical frames of a process's resident pages, one entry per mapping of a frame; only
// the mappings smaps shows resident are read, since the web processes reserve gigabytes
// of address space they never touch.
std::vector<uint64_t> resident_frames(pid_t pid) {
  std::vector<uint64_t> frames;
  const std::string base = "/proc/" + std::to_string(pid);
  std::ifstream smaps(base + "/smaps");
  FILE* pagemap = std::fopen((base + "/pagemap").c_str(), "rb");
  if (!pagemap) return frames;
  std::string line;
  uint64_t start = 0, end = 0;
  std::vector<uint64_t> entries;
  while (std::getline(smaps, line)) {
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') != std::string::npos &&
        line.find(':') > line.find(' ')) {
      start = std::stoull(line, nullptr, 16);
      end = std::stoull(line.substr(line.find('-') + 1), nullptr, 16);
      continue;
    }
    if (!line.starts_with("Rss:") || std::atol(line.c_str() + 4) == 0) continue;
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    entries.resize((end - start) / page);
    if (fseeko(pagemap, static_cast<off_t>(start / page * 8), SEEK_SET) != 0) continue;
    std::size_t n = std::fread(entries.data(), 8, entries.size(), pagemap);
    for (std::size_t i = 0; i < n; ++i) {
      const uint64_t entry = entries[i];
      const uint64_t frame = entry & ((uint64_t{1} << 55) - 1);
      if ((entry >> 63) & 1 && frame != 0) frames.push_back(frame);
    }
  }
  std::fclose(pagemap);
  return frames;
}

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
  std::unordered_set<uint64_t> other_web_frames;
  for (pid_t pid : web_processes) {
    if (std::find(tree.begin(), tree.end(), pid) != tree.end()) continue;
    ++total.other_web_processes;
    for (uint64_t frame : resident_frames(pid)) other_web_frames.insert(frame);
  }
  // A frame is the tree's alone when every mapping the kernel counts for it is the tree's.
  std::unordered_map<uint64_t, long> mappings_in_tree;
  for (pid_t pid : tree) {
    for (uint64_t frame : resident_frames(pid)) ++mappings_in_tree[frame];
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
      if (line.starts_with("Rss:")) total.rss_kib += std::atol(line.c_str() + 4);
      if (line.starts_with("Pss:")) total.pss_kib += std::atol(line.c_str() + 4);
    }
  }
  FILE* counts = std::fopen("/proc/kpagecount", "rb");
  for (const auto& [frame, mappings] : mappings_in_tree) {
    if (other_web_frames.contains(frame)) total.shared_with_other_web_kib += kPageKib;
    uint64_t count = 0;
    if (!counts || fseeko(counts, static_cast<off_t>(frame * 8), SEEK_SET) != 0 ||
        std::fread(&count, 8, 1, counts) != 1) {
      continue;
    }
    if (count <= static_cast<uint64_t>(mappings)) total.exclusive_kib += kPageKib;
  }
  if (counts) std::fclose(counts);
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
  if (access("/proc/kpagecount", R_OK) != 0) {
    return state.SkipWithError("/proc/kpagecount is not readable (needs CAP_SYS_ADMIN)");
  }
  XSetErrorHandler(ignore_x_errors);
  Display* display = XOpenDisplay(nullptr);
  if (!display) return state.SkipWithError("cannot open the display");
  const auto& store = year_store();
  Memory memory;
  for (auto _ : state) {
    Run run;
    if (!start_to_tray(run, display, &store)) {
      stop(run.pid);
      XCloseDisplay(display);
      return state.SkipWithError("the tray icon did not appear");
    }
    std::this_thread::sleep_for(std::chrono::seconds(60));  // pages loaded, idle
    memory = tree_memory(run.pid);
    stop(run.pid);
  }
  state.counters["rss_MiB"] = static_cast<double>(memory.rss_kib) / 1024.0;
  state.counters["pss_MiB"] = static_cast<double>(memory.pss_kib) / 1024.0;
  state.counters["exclusive_MiB"] = static_cast<double>(memory.exclusive_kib) / 1024.0;
  state.counters["processes"] = memory.processes;
  state.counters["other_web_processes"] = memory.other_web_processes;
  state.counters["shared_with_other_web_MiB"] =
      static_cast<double>(memory.shared_with_other_web_kib) / 1024.0;
  XCloseDisplay(display);
}
BENCHMARK(BM_ResidentMemoryIdleInTray)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

void declare_targets() {
  using namespace cutloom::bench;
  at_most("exec to tray icon", "BM_ExecToTrayReady", 300, "ms");
  at_most("exec to tray icon with a stored account", "BM_ExecToTrayWithStoredAccount", 300, "ms");
  counter_at_most("memory idle in the tray, a year's store: exclusive",
                  "BM_ResidentMemoryIdleInTray", "exclusive_MiB", 100, "MiB");
  counter_at_most("memory idle in the tray, a year's store: RSS", "BM_ResidentMemoryIdleInTray",
                  "rss_MiB", 450, "MiB");
  counter_shown("memory idle in the tray: PSS", "BM_ResidentMemoryIdleInTray", "pss_MiB", "MiB");
  counter_shown("web-view processes of other programs", "BM_ResidentMemoryIdleInTray",
                "other_web_processes", "");
  counter_shown("pages shared with them", "BM_ResidentMemoryIdleInTray",
                "shared_with_other_web_MiB", "MiB");
  unreliable_when("BM_ResidentMemoryIdleInTray", "other_web_processes",
                  "web-view processes of other programs share pages with the tree");
}

}  // namespace

CUTLOOM_BENCH_MAIN(declare_targets);
