// The program's start: from exec to its tray icon embedded in the tray (target: at most
// 300 ms), and the memory of the program with its web processes once it has idled in the
// tray for 60 s with a year's store and its four web views created: the pages the tree
// alone maps (/proc/PID/pagemap against /proc/kpagecount, target at most 100 MiB), private
// (USS), resident (RSS) and proportional (PSS). Web-view processes outside the tree share
// the engine's pages and make the figures read low: they are counted and reported. The
// processor time of the tree hidden in the tray with a year's store, over a minute after a
// minute of idling (target at most 0.1 CPU-s per minute), and with the main window shown on
// its home page (target at most 0.6). Starts a private Xvfb, openbox
// and trayer unless asked to use the current display (CUTLOOM_BENCH_DISPLAY=1).
//
// Start with four years of history against an empty store, started alternately in the same
// run: exec to tray at most 300 ms and at most 1.1 times the empty store's; and the event
// loop's longest stall in the first 6 s after the main window exists, at most 1.2 times the
// empty store's. The stall is probed with a _NET_WM_PING sent to the hidden main window
// every 10 ms: the toolkit answers it from the event loop, so the longest wait for an answer
// is the loop's longest stall. The empty store's stall counts as at least one probe period.
//
// Before Xlib, whose macros (Status) would clash with the back end's names.
#include "account/credential_store.h"
#include "platform/linux/secret_credentials.h"
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/calendar.h"
#include "database/store.h"
#include "support/store_fixtures.h"
#include "support/temp_dir.h"

#include "private_display.h"
#include "targets.h"

namespace {

using Clock = std::chrono::steady_clock;

// build/bench/desktop_bench -> build/cutloom-desktop
const std::string kProgram =
    (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
     "cutloom-desktop")
        .string();

pid_t spawn(const std::vector<std::string>& argv, const std::string& log = "/dev/null") {
  FILE* out = std::fopen(log.c_str(), "w");
  pid_t pid = cutloom::bench::start_process(argv, out ? fileno(out) : -1, true);
  if (out) std::fclose(out);
  return pid;
}

void stop(pid_t pid) { cutloom::bench::end_process(pid); }

// The desktop the benchmark runs on.
struct Desktop {
  std::vector<pid_t> services;
  cutloom::testing::TempDir dir;
  bool ok = false;

  Desktop() {
    if (std::getenv("CUTLOOM_BENCH_DISPLAY") == nullptr) {
      if (!cutloom::bench::start_private_display(services)) return;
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

// `working_days` of work, migrated as the program would, and moved back by whole weeks
// so that the last day lies before today: a history, not a clock set back.
std::filesystem::path make_history_store(const std::string& file, int working_days) {
  {
    cutloom::testing::StoreBuilder builder(file, 6);
    const auto year = cutloom::testing::build_year_of_work(builder.connection(), 7, working_days);
    const int64_t today = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    const int64_t week = 7 * 86400;
    const int64_t late = year.last_day_start + 86400 - (today - 86400);
    const int64_t shift = late > 0 ? (late + week - 1) / week * week : 0;
    builder.exec(fmt::format(
        "UPDATE sessions SET started_at = started_at - {0}, checkpoint_at = checkpoint_at - "
        "{0}, ended_at = ended_at - {0}; UPDATE session_intervals SET started_at = "
        "started_at - {0}, ended_at = ended_at - {0}; UPDATE session_edits SET trim_end = "
        "trim_end - {0}; UPDATE launch_history SET launched_at = launched_at - {0}",
        shift));
    builder.close();
  }
  if (!cutloom::database::open_store(file)) std::abort();
  return std::filesystem::path(file);
}

const std::filesystem::path& four_year_store() {
  static cutloom::testing::TempDir dir;
  static const std::filesystem::path path = make_history_store(dir.file("four.sqlite3"), 1000);
  return path;
}

const std::filesystem::path& year_store() {
  static cutloom::testing::TempDir dir;
  static const std::filesystem::path path = make_history_store(dir.file("year.sqlite3"), 250);
  return path;
}

// Starts the program in a fresh home (with `store` as its store, when given) and waits for
// its tray icon; seconds, or nothing. In the background unless `shown`: then the program
// starts as a user's start does, with the start-up window and then the main window.
std::optional<double> start_to_tray(Run& run, Display* display,
                                    const std::filesystem::path* store = nullptr,
                                    bool shown = false) {
  for (const char* name : {"run", "data", "config", "cache"}) {
    std::filesystem::create_directories(run.home.path() / name);
  }
  if (store != nullptr) {
    const auto folder = run.home.path() / "data" / "com.cutloom.desktop.app";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(*store, folder / "cutloom.sqlite3");
  }
  std::filesystem::permissions(run.home.path() / "run", std::filesystem::perms::owner_all);
  setenv("HOME", run.home.path().c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (run.home.path() / "run").c_str(), 1);
  setenv("XDG_DATA_HOME", (run.home.path() / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (run.home.path() / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (run.home.path() / "cache").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  auto started = Clock::now();
  run.pid = shown ? spawn({kProgram}, run.home.file("program.log"))
                  : spawn({kProgram, "--background"}, run.home.file("program.log"));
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
  long exclusive_kib = -1;      // pages mapped by the tree alone; -1 when unreadable
  long exclusive_file_kib = 0;  // of those, the pages of files (libraries, fonts, caches)
};

// The resident pages that only the tree maps: every mapping of each page (its frame from
// /proc/PID/pagemap) is the tree's when the system's count of mappings (/proc/kpagecount)
// equals the tree's own. Unlike USS, a page shared among the tree's own processes (the web
// processes' libraries) counts. Needs the right to read frame numbers (root). `file_kib`
// gets the part that belongs to mapped files: on a machine where nothing else runs the
// web engine or a GL driver, their libraries' pages count as the tree's alone.
long exclusive_kib(const std::vector<pid_t>& tree, long& file_kib) {
  std::map<uint64_t, long> mapped;   // frame -> mappings in the tree
  std::map<uint64_t, bool> of_file;  // frame -> a page of a file
  const long page = sysconf(_SC_PAGESIZE);
  for (pid_t pid : tree) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    int pagemap = open(("/proc/" + std::to_string(pid) + "/pagemap").c_str(), O_RDONLY);
    if (pagemap < 0) continue;
    std::string line;
    std::vector<uint64_t> entries;
    while (std::getline(maps, line)) {
      uint64_t from = 0, to = 0;
      if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) != 2 || to <= from) continue;
      const uint64_t pages = (to - from) / static_cast<uint64_t>(page);
      entries.resize(pages);
      const off_t at = static_cast<off_t>(from / static_cast<uint64_t>(page) * 8);
      const ssize_t got = pread(pagemap, entries.data(), pages * 8, at);
      for (ssize_t i = 0; i < got / 8; ++i) {
        const uint64_t entry = entries[static_cast<std::size_t>(i)];
        const uint64_t frame = entry & ((1ULL << 55) - 1);
        if ((entry >> 63) & 1 && frame != 0) {
          ++mapped[frame];
          // Bit 61: a page of a file (a library's page a process wrote, its relocations,
          // is anonymous and not counted there).
          of_file[frame] = (entry >> 61) & 1;
        }
      }
    }
    close(pagemap);
  }
  int counts = open("/proc/kpagecount", O_RDONLY);
  if (counts < 0 || mapped.empty()) {
    if (counts >= 0) close(counts);
    return -1;
  }
  long exclusive = 0, of_files = 0;
  for (const auto& [frame, in_tree] : mapped) {
    uint64_t count = 0;
    if (pread(counts, &count, 8, static_cast<off_t>(frame * 8)) == 8 &&
        static_cast<long>(count) <= in_tree) {
      ++exclusive;
      if (of_file[frame]) ++of_files;
    }
  }
  close(counts);
  file_kib = of_files * page / 1024;
  return exclusive * page / 1024;
}

// A process as its stat line shows it: the name, and the fields after it (state, parent,
// ..., utime and stime at 11 and 12).
struct ProcessStat {
  pid_t pid = 0;
  std::string name;
  std::vector<std::string> fields;
};

std::vector<ProcessStat> all_processes() {
  std::vector<ProcessStat> all;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto open = line.find('(');
    auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    ProcessStat process{
        std::atoi(entry.path().filename().c_str()), line.substr(open + 1, close - open - 1), {}};
    std::istringstream rest(line.substr(close + 2));
    for (std::string field; rest >> field;) process.fields.push_back(field);
    if (process.fields.size() >= 13) all.push_back(std::move(process));
  }
  return all;
}

// `root` and its descendants.
std::vector<pid_t> process_tree(pid_t root, const std::vector<ProcessStat>& all) {
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& process : all) {
      if (std::atoi(process.fields[1].c_str()) == tree[i]) tree.push_back(process.pid);
    }
  }
  return tree;
}

// Resident memory of a process and all its descendants (the web processes).
Memory tree_memory(pid_t root) {
  const auto all = all_processes();
  const std::vector<pid_t> tree = process_tree(root, all);
  std::vector<pid_t> web_processes;
  for (const auto& process : all) {
    // An ended one not yet reaped (Z) maps nothing.
    if (process.fields[0] != "Z" && process.name.starts_with("WebKit")) {
      web_processes.push_back(process.pid);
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
  total.exclusive_kib = exclusive_kib(tree, total.exclusive_file_kib);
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
  const auto drop_queued = [&] {
    if (auto queued = store.list_revocations(main)) {
      for (const auto& entry : *queued) (void)store.delete_credential(entry.target);
    }
  };
  // A repetition starts from the same five entries, not from those of the last one too.
  drop_queued();
  if (!store.write_credential(main, std::string(64, 'a'), "bench")) {
    return state.SkipWithError("the keyring cannot be written");
  }
  for (int i = 0; i < 5; ++i) {
    (void)store.queue_revocation(main, std::string(63, 'b') + char('0' + i));
  }
  setenv("CUTLOOM_TEST_SITE_PORT", "1", 1);
  time_starts_to_tray(state);
  unsetenv("CUTLOOM_TEST_SITE_PORT");
  // The keyring outlives this benchmark: the later ones start without an account, as they
  // say, and not with five revocations that fail every minute against an absent site.
  drop_queued();
  (void)store.delete_credential(main);
}
BENCHMARK(BM_ExecToTrayWithStoredAccount)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(false);

bool is_main_window(Display* display, Window window, pid_t pid) {
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool ours = false;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr && count == 1) {
    ours = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
  }
  if (data) XFree(data);
  if (!ours) return false;
  char* name = nullptr;
  const bool main = XFetchName(display, window, &name) && name != nullptr &&
                    std::strcmp(name, "Cutloom Desktop") == 0;
  if (name) XFree(name);
  return main;
}

// The main window of `pid`: a child of the root (never shown) or of a frame of the window
// manager's.
Window find_main_window(Display* display, pid_t pid) {
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    return 0;
  }
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    if (is_main_window(display, children[i], pid)) {
      found = children[i];
      break;
    }
    Window* inner = nullptr;
    unsigned inner_count = 0;
    if (XQueryTree(display, children[i], &root, &parent, &inner, &inner_count)) {
      for (unsigned k = 0; k < inner_count && found == 0; ++k) {
        if (is_main_window(display, inner[k], pid)) found = inner[k];
      }
      if (inner) XFree(inner);
    }
  }
  if (children) XFree(children);
  return found;
}

// The longest wait for a _NET_WM_PING answer over `span` from when the main window exists
// (one ping out at a time, the next 10 ms after the last was sent); nothing when the main
// window does not appear within 20 s.
std::optional<double> longest_loop_stall(pid_t pid, std::chrono::milliseconds span) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::nullopt;
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  Window window = 0;
  const auto looked = Clock::now();
  while (window == 0 && Clock::now() - looked < std::chrono::seconds(20)) {
    window = find_main_window(display, pid);
    if (window == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (window == 0) {
    XCloseDisplay(display);
    return std::nullopt;
  }
  const auto end = Clock::now() + span;
  long serial = 0;
  bool outstanding = false;
  Clock::time_point sent{}, next = Clock::now();
  Clock::duration worst{};
  while (Clock::now() < end) {
    if (!outstanding && Clock::now() >= next) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = protocols;
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(ping);
      event.xclient.data.l[1] = ++serial;
      event.xclient.data.l[2] = static_cast<long>(window);
      XSendEvent(display, window, False, NoEventMask, &event);
      XFlush(display);
      sent = Clock::now();
      next = sent + std::chrono::milliseconds(10);
      outstanding = true;
    }
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ClientMessage && event.xclient.message_type == protocols &&
          static_cast<Atom>(event.xclient.data.l[0]) == ping && event.xclient.data.l[1] == serial &&
          outstanding) {
        worst = std::max(worst, Clock::now() - sent);
        outstanding = false;
      }
    }
    if (outstanding) worst = std::max(worst, Clock::now() - sent);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  XCloseDisplay(display);
  return std::chrono::duration<double>(worst).count();
}

// Each iteration starts the program twice, once on an empty store and once on four years,
// and times both starts and both stalls.
void BM_StartWithFourYearsAgainstEmpty(benchmark::State& state) {
  if (!desktop().ok) return state.SkipWithError("no X server");
  XSetErrorHandler(ignore_x_errors);
  const auto& store = four_year_store();
  Display* display = XOpenDisplay(nullptr);
  if (!display) return state.SkipWithError("cannot open the display");
  std::vector<double> tray[2], stall[2];
  for (auto _ : state) {
    for (int history = 0; history < 2; ++history) {
      Run run;
      auto seconds = start_to_tray(run, display, history == 1 ? &store : nullptr);
      auto stalled = seconds ? longest_loop_stall(run.pid, std::chrono::seconds(6)) : std::nullopt;
      stop(run.pid);
      if (!seconds || !stalled) {
        XCloseDisplay(display);
        return state.SkipWithError("the tray icon or the main window did not appear");
      }
      tray[history].push_back(*seconds);
      stall[history].push_back(*stalled);
    }
    state.SetIterationTime(tray[1].back());
  }
  XCloseDisplay(display);
  using cutloom::bench::upper_median;
  const double ms = 1000;
  state.counters["empty_tray_ms"] = upper_median(tray[0]) * ms;
  state.counters["empty_stall_ms"] = upper_median(stall[0]) * ms;
  state.counters["four_years_stall_ms"] = upper_median(stall[1]) * ms;
  cutloom::bench::hold_figure("exec to tray, four years", upper_median(tray[1]) * ms, 300, "ms");
  cutloom::bench::hold_figure("exec to tray, four years / empty store",
                              upper_median(tray[1]) / upper_median(tray[0]), 1.1, "x");
  // A stall shorter than the probe's period cannot be told from none: the empty store's
  // counts as at least one period, so that a few milliseconds against one or two do not
  // make a ratio.
  cutloom::bench::hold_figure(
      "longest loop stall in 6 s, four years / empty store (at least the 10 ms probe period)",
      upper_median(stall[1]) / std::max(upper_median(stall[0]), 0.010), 1.2, "x");
}
BENCHMARK(BM_StartWithFourYearsAgainstEmpty)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(1)
    ->ReportAggregatesOnly(false);

// The processor time of a process and its descendants so far (or of the process alone),
// in seconds.
// In clock ticks, whole: a difference of two readings made in seconds could come out a
// rounding above the target it equals.
long long tree_cpu_ticks(pid_t root, bool descendants = true) {
  const auto all = all_processes();
  const std::vector<pid_t> tree = descendants ? process_tree(root, all) : std::vector<pid_t>{root};
  long long ticks = 0;
  for (const auto& process : all) {
    if (std::ranges::find(tree, process.pid) != tree.end()) {
      ticks += std::stoll(process.fields[11]) + std::stoll(process.fields[12]);
    }
  }
  return ticks;
}

double ticks_in_seconds(long long ticks) {
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Whether the main window of `pid` is mapped on the screen.
bool main_window_shown(Display* display, pid_t pid) {
  const Window window = find_main_window(display, pid);
  XWindowAttributes attributes;
  return window != 0 && XGetWindowAttributes(display, window, &attributes) &&
         attributes.map_state == IsViewable;
}

// The program with a year of history, hidden in the tray or with its main window shown on
// its home page (as a start without --background leaves it once the start-up window is
// done): after 60 s of idling, the processor time of its tree over the next 60 s, held to
// `target` CPU-s per minute. Shown, the minute counts only if the main window appeared
// within 30 s and is still shown at its end.
void idle_cpu_over_a_year(benchmark::State& state, bool shown, const char* figure, double target) {
  if (!desktop().ok) return state.SkipWithError("no X server");
  XSetErrorHandler(ignore_x_errors);
  Display* display = XOpenDisplay(nullptr);
  if (!display) return state.SkipWithError("cannot open the display");
  double per_minute = 0;
  double program_per_minute = 0;
  for (auto _ : state) {
    Run run;
    bool started = start_to_tray(run, display, &year_store(), shown).has_value();
    const auto asked = Clock::now();
    while (started && shown && !main_window_shown(display, run.pid)) {
      if (Clock::now() - asked > std::chrono::seconds(30)) started = false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (started) {
      std::this_thread::sleep_for(std::chrono::seconds(60));
      const long long before = tree_cpu_ticks(run.pid);
      const long long program_before = tree_cpu_ticks(run.pid, false);
      std::this_thread::sleep_for(std::chrono::seconds(60));
      per_minute = ticks_in_seconds(tree_cpu_ticks(run.pid) - before);
      program_per_minute = ticks_in_seconds(tree_cpu_ticks(run.pid, false) - program_before);
      started = !shown || main_window_shown(display, run.pid);
    }
    stop(run.pid);
    if (!started) {
      XCloseDisplay(display);
      return state.SkipWithError(shown ? "the main window was not shown throughout"
                                       : "the tray icon did not appear");
    }
  }
  XCloseDisplay(display);
  state.counters["cpu_s_per_min"] = per_minute;
  state.counters["program_alone"] = program_per_minute;  // the rest is the web processes
  cutloom::bench::hold_figure(figure, per_minute, target, "s");
}

void BM_IdleCpuHiddenOverAYear(benchmark::State& state) {
  idle_cpu_over_a_year(state, false, "idle CPU hidden, a year's store (CPU-s per minute)", 0.1);
}
BENCHMARK(BM_IdleCpuHiddenOverAYear)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

void BM_IdleCpuShownOverAYear(benchmark::State& state) {
  idle_cpu_over_a_year(state, true,
                       "idle CPU shown on the home page, a year's store (CPU-s per minute)", 0.6);
}
BENCHMARK(BM_IdleCpuShownOverAYear)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

void BM_ResidentMemoryIdleInTray(benchmark::State& state) {
  if (!desktop().ok) return state.SkipWithError("no X server");
  XSetErrorHandler(ignore_x_errors);
  Display* display = XOpenDisplay(nullptr);
  if (!display) return state.SkipWithError("cannot open the display");
  Memory memory;
  for (auto _ : state) {
    Run run;
    if (!start_to_tray(run, display, &year_store())) {
      stop(run.pid);
      XCloseDisplay(display);
      return state.SkipWithError("the tray icon did not appear");
    }
    std::this_thread::sleep_for(std::chrono::seconds(60));  // pages loaded, then idle
    memory = tree_memory(run.pid);
    stop(run.pid);
  }
  state.counters["rss_MiB"] = static_cast<double>(memory.rss_kib) / 1024.0;
  state.counters["pss_MiB"] = static_cast<double>(memory.pss_kib) / 1024.0;
  state.counters["uss_MiB"] = static_cast<double>(memory.uss_kib) / 1024.0;
  state.counters["processes"] = memory.processes;
  // Not zero: the library pages they map too are left out of USS, so it reads low.
  state.counters["other_web_processes"] = memory.other_web_processes;
  state.counters["exclusive_MiB"] = static_cast<double>(memory.exclusive_kib) / 1024.0;
  state.counters["exclusive_files_MiB"] = static_cast<double>(memory.exclusive_file_kib) / 1024.0;
  XCloseDisplay(display);
  if (memory.other_web_processes > 0) {
    std::fprintf(stderr,
                 "desktop_bench: %d web-view processes of another program share the web engine's "
                 "pages: the private figure reads low and is not reliable\n",
                 memory.other_web_processes);
  }
  if (memory.exclusive_kib >= 0) {
    cutloom::bench::hold_figure("idle memory of the tree alone (exclusive pages), a year's store",
                                static_cast<double>(memory.exclusive_kib) / 1024.0, 100, "MiB");
  }
}
BENCHMARK(BM_ResidentMemoryIdleInTray)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

// The program's own process apart from its web processes, beside the tree's idle figures.
void declare_program_cpu_rows() {
  using namespace cutloom::bench;
  counter_shown("idle CPU hidden: the program's own process (CPU-s per minute)",
                "BM_IdleCpuHiddenOverAYear", "program_alone", "s");
  counter_shown("idle CPU shown on the home page: the program's own process (CPU-s per minute)",
                "BM_IdleCpuShownOverAYear", "program_alone", "s");
}

void declare_targets() {
  using namespace cutloom::bench;
  declare_program_cpu_rows();
  at_most("exec to tray icon", "BM_ExecToTrayReady", 300, "ms");
  at_most("exec to tray icon with a stored account", "BM_ExecToTrayWithStoredAccount", 300, "ms");
  counter_at_most("memory idle in the tray, a year's store: RSS", "BM_ResidentMemoryIdleInTray",
                  "rss_MiB", 450, "MiB");
  counter_shown("memory idle in the tray: PSS", "BM_ResidentMemoryIdleInTray", "pss_MiB", "MiB");
  // The first form of the 100 MiB target, beside the exclusive pages' row: the pages that
  // one process alone maps. Pages the tree's processes share among themselves are not in
  // it, and it reads low while other web-view programs run.
  counter_at_most("memory idle in the tray, a year's store: private (USS)",
                  "BM_ResidentMemoryIdleInTray", "uss_MiB", 100, "MiB");
  counter_shown("memory idle in the tray: exclusive pages of files (libraries, fonts)",
                "BM_ResidentMemoryIdleInTray", "exclusive_files_MiB", "MiB");
  counter_shown("web-view processes of other programs", "BM_ResidentMemoryIdleInTray",
                "other_web_processes", "");
}

}  // namespace

CUTLOOM_BENCH_MAIN(declare_targets);
