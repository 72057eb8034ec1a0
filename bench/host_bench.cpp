// The cost of one host reading. On Linux the reading is dominated by the /proc walk, so
// it is measured against a bare walk that only reads every process's exe link (the target
// is within 1.5 times of it); the pure attribution is measured on a Windows-sized session
// of 400 processes and 46 rules, for the tracker tick's budget.
//
// With X and three editors (a private Xvfb with openbox, three windows that publish their
// process ids, started as blender.exe, maya.exe and AfterFX.exe): the reading at most 1.5
// times the bare walk plus a bare read of the same three windows' _NET_WM_PID and
// _NET_WM_STATE, the two timed alternately in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bare_proc.h"
#include "private_display.h"
#include "support/temp_dir.h"
#include "targets.h"

#include "platform/linux/linux_host.h"
#include "support/fake_host.h"
#include "windows_host/windows_host.h"
// After the back end's headers: Xlib's macros (Status) would clash with their names.
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on

namespace {

using cutloom::bench::bare_proc_walk;
using cutloom::windows_host::ProcessRule;

// 46 rules shaped like the built-in catalog: mostly plain names, some wildcards, some
// pinned to a path, some for applications without a recorded executable.
std::vector<ProcessRule> catalog_rules() {
  const char* names[] = {"blender.exe",
                         "resolve.exe",
                         "afterfx.exe",
                         "adobe premiere pro.exe",
                         "photoshop.exe",
                         "illustrator.exe",
                         "photo.exe",
                         "designer.exe",
                         "publisher.exe",
                         "maya.exe",
                         "3dsmax.exe",
                         "cinema 4d.exe",
                         "houdini*.exe",
                         "nuke*.exe",
                         "fusion.exe",
                         "vegas*.exe",
                         "premiere*.exe",
                         "audition.exe",
                         "reaper.exe",
                         "ableton live*.exe",
                         "fl64.exe",
                         "cubase*.exe",
                         "studio one.exe",
                         "protools.exe",
                         "obs64.exe",
                         "kdenlive.exe",
                         "shotcut.exe",
                         "openshot-qt.exe",
                         "zbrush.exe",
                         "substance painter.exe",
                         "substance designer.exe",
                         "marmoset toolbag.exe",
                         "unity.exe",
                         "unrealeditor.exe",
                         "godot*.exe",
                         "krita.exe",
                         "gimp-*.exe",
                         "inkscape.exe",
                         "clipstudiopaint.exe",
                         "lightroom.exe",
                         "capture one.exe",
                         "darktable.exe",
                         "audacity.exe",
                         "bitwig studio.exe",
                         "mocha pro.exe",
                         "silhouette.exe"};
  std::vector<ProcessRule> rules;
  int i = 0;
  for (const char* name : names) {
    std::string id = name;
    for (char& c : id) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    std::string path = (i % 7 == 0) ? "c:\\program files\\" + id + "\\" + name : "";
    rules.push_back({id, name, path, i % 5 == 0, i % 9 != 0});
    ++i;
  }
  // Path rules first, as the store hands them over.
  std::stable_partition(rules.begin(), rules.end(),
                        [](const ProcessRule& r) { return !r.process_path.empty(); });
  return rules;
}

void BM_LinuxObservation(benchmark::State& state) {
  cutloom::platform::linux_host::LinuxHost host;
  auto rules = catalog_rules();
  for (auto _ : state) {
    auto observed = cutloom::windows_host::observe_host(rules, host);
    if (!observed) state.SkipWithError(observed.error().c_str());
    benchmark::DoNotOptimize(observed);
  }
}
BENCHMARK(BM_LinuxObservation)->Unit(benchmark::kMicrosecond);

// The floor.
void BM_BareProcWalk(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bare_proc_walk());
}
BENCHMARK(BM_BareProcWalk)->Unit(benchmark::kMicrosecond);

// A private Xvfb with openbox, and three editor windows on it; `windows` are their ids.
struct EditorDesktop {
  std::vector<pid_t> processes;  // in start order
  std::vector<Window> windows;
  cutloom::testing::TempDir dir;
  bool ok = false;

  EditorDesktop() {
    const auto window_program =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "e2e" /
        "pid_window";
    if (!std::filesystem::exists(window_program)) return;
    if (!cutloom::bench::start_private_display(processes, "1280x800x24")) return;
    for (const char* name : {"blender.exe", "maya.exe", "AfterFX.exe"}) {
      const auto copy = dir.path() / name;
      std::filesystem::copy_file(window_program, copy);
      std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
      int out[2];
      if (pipe(out) != 0) return;
      processes.push_back(cutloom::bench::start_process({copy.string()}, out[1]));
      close(out[1]);
      // "ready <window>" once the window is mapped.
      std::string line;
      char buffer[64];
      while (line.find('\n') == std::string::npos) {
        ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0) break;
        line.append(buffer, static_cast<std::size_t>(got));
      }
      close(out[0]);
      if (!line.starts_with("ready ")) return;
      windows.push_back(static_cast<Window>(std::strtoul(line.c_str() + 6, nullptr, 0)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // managed by openbox
    ok = true;
  }
  ~EditorDesktop() {
    for (auto it = processes.rbegin(); it != processes.rend(); ++it) {
      cutloom::bench::end_process(*it);
    }
  }
};

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// The windows' process ids and states, read the plain way: two requests per window.
std::size_t bare_window_reads(Display* display, const std::vector<Window>& windows) {
  static const Atom pid = XInternAtom(display, "_NET_WM_PID", False);
  static const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  std::size_t read = 0;
  for (Window window : windows) {
    for (Atom property : {pid, state}) {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type,
                             &format, &count, &after, &data) == Success) {
        read += count;
      }
      if (data) XFree(data);
    }
  }
  return read;
}

void BM_LinuxObservationWithXAndThreeEditorsAgainstBareReads(benchmark::State& state) {
  static EditorDesktop desktop;
  if (!desktop.ok) return state.SkipWithError("no private X server with three editors");
  XSetErrorHandler(ignore_x_errors);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return state.SkipWithError("cannot open the display");
  cutloom::platform::linux_host::LinuxHost host;
  auto rules = catalog_rules();
  std::vector<double> observed_seconds, bare_seconds;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    auto started = Clock::now();
    auto observed = cutloom::windows_host::observe_host(rules, host);
    observed_seconds.push_back(std::chrono::duration<double>(Clock::now() - started).count());
    if (!observed || !observed->foreground) {
      XCloseDisplay(display);
      return state.SkipWithError("the editors were not seen");
    }
    started = Clock::now();
    benchmark::DoNotOptimize(bare_proc_walk() + bare_window_reads(display, desktop.windows));
    bare_seconds.push_back(std::chrono::duration<double>(Clock::now() - started).count());
    state.SetIterationTime(observed_seconds.back());
  }
  XCloseDisplay(display);
  using cutloom::bench::upper_median;
  const double ratio = upper_median(observed_seconds) / upper_median(bare_seconds);
  state.counters["bare_us"] = upper_median(bare_seconds) * 1e6;
  state.counters["ratio"] = ratio;
  cutloom::bench::hold_figure("Linux observation with X and three editors / bare reads", ratio, 1.5,
                              "x");
}
BENCHMARK(BM_LinuxObservationWithXAndThreeEditorsAgainstBareReads)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// 400 processes of a busy Windows session, six of them editors with windows.
void BM_PureAttribution(benchmark::State& state) {
  cutloom::testing::FakeHost host;
  const char* common[] = {"svchost.exe", "chrome.exe", "explorer.exe",   "RuntimeBroker.exe",
                          "conhost.exe", "msedge.exe", "SearchHost.exe", "dllhost.exe"};
  std::vector<cutloom::testing::FakeProcess> processes;
  for (uint32_t pid = 4; processes.size() < 394; pid += 4) {
    processes.push_back({pid, std::string(common[pid % 8]), 1, std::nullopt});
    if (pid % 3 == 0) host.add_window(pid);
  }
  const char* editors[] = {"blender.exe", "Resolve.exe", "AfterFX.exe",
                           "Photo.exe",   "reaper.exe",  "houdinifx.exe"};
  uint32_t pid = 10'000;
  for (const char* name : editors) {
    std::string path = std::string("C:\\Program Files\\Blackmagic Design\\") + name;
    processes.push_back({pid, std::string(name), 1, path});
    host.add_window(pid, pid % 2 == 0);
    pid += 4;
  }
  host.set_processes(std::move(processes));
  host.set_foreground_pid(10'000);
  host.set_idle_millis(1500);
  auto rules = catalog_rules();
  for (auto _ : state) {
    auto observed = cutloom::windows_host::observe_host(rules, host);
    benchmark::DoNotOptimize(observed);
  }
}
BENCHMARK(BM_PureAttribution)->Unit(benchmark::kMicrosecond);

}  // namespace

CUTLOOM_BENCH_MAIN([] {});
