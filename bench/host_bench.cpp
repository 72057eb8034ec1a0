// The cost of one host reading. On Linux, on a private Xvfb with openbox and three editor
// windows (copies of the end-to-end tests' window program under catalog names), one
// observation against the floor of the same run: a bare walk that only reads every
// process's exe link, plus a bare read of the client list and of every listed window's
// _NET_WM_PID and _NET_WM_STATE (target: within 1.5 times of it). The bare walk alone is
// shown beside it. The pure attribution is measured on a Windows-sized session of 400
// processes and 46 rules, for the tracker tick's budget. CUTLOOM_BENCH_DISPLAY=1 uses the
// current display instead of a private one.
//
// Before Xlib, whose macros (Status) would clash with the host's names.
#include "platform/linux/linux_host.h"
#include "private_display.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"
#include "targets.h"
#include "windows_host/windows_host.h"
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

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

// The display, its window manager and the three editors, for the whole process.
struct EditorDesktop {
  std::vector<pid_t> started;  // ended in reverse
  cutloom::testing::TempDir dir;
  bool ok = false;

  EditorDesktop() {
    if (std::getenv("CUTLOOM_BENCH_DISPLAY") == nullptr &&
        !cutloom::bench::start_private_display(started, "1280x800x24")) {
      return;
    }
    if (std::getenv("DISPLAY") == nullptr) return;
    ok = true;
    for (const char* name : {"blender.exe", "resolve.exe", "afterfx.exe"}) {
      auto path = dir.path() / name;
      std::filesystem::copy_file(CUTLOOM_PID_WINDOW, path);
      std::filesystem::permissions(path, std::filesystem::perms::owner_all);
      int out[2];
      if (pipe(out) != 0) return;
      started.push_back(cutloom::bench::spawn({path.string()}, "/dev/null", out[1]));
      close(out[1]);
      char line[64] = {};
      // "ready <window>" once the window is mapped.
      ok = ok && read(out[0], line, sizeof line - 1) > 0 && std::strncmp(line, "ready ", 6) == 0;
      close(out[0]);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // managed by openbox
  }
  ~EditorDesktop() {
    for (auto it = started.rbegin(); it != started.rend(); ++it) cutloom::bench::stop(*it);
  }
};

EditorDesktop& editors() {
  static EditorDesktop instance;
  return instance;
}

void BM_LinuxObservation(benchmark::State& state) {
  if (!editors().ok) return state.SkipWithError("no X display with three editors");
  cutloom::platform::linux_host::LinuxHost host;
  auto rules = catalog_rules();
  for (auto _ : state) {
    auto observed = cutloom::windows_host::observe_host(rules, host);
    if (!observed) state.SkipWithError(observed.error().c_str());
    benchmark::DoNotOptimize(observed);
  }
}
BENCHMARK(BM_LinuxObservation)->Unit(benchmark::kMicrosecond);

// List /proc and read every exe link, nothing else.
std::size_t bare_proc_walk() {
  char target[4096];
  DIR* dir = opendir("/proc");
  std::size_t links = 0;
  std::string path;
  while (dirent* entry = readdir(dir)) {
    if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
    path.assign("/proc/").append(entry->d_name).append("/exe");
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    links += n > 0;
  }
  closedir(dir);
  return links;
}

void BM_BareProcWalk(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bare_proc_walk());
}
BENCHMARK(BM_BareProcWalk)->Unit(benchmark::kMicrosecond);

// One property's 32-bit items, as little as Xlib allows.
std::size_t read_longs(Display* display, Window window, Atom property, Atom type,
                       std::vector<unsigned long>* items = nullptr) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(display, window, property, 0, 1 << 16, False, type, &actual, &format, &count,
                     &after, &data);
  if (items && data) {
    auto* longs = reinterpret_cast<unsigned long*>(data);
    items->assign(longs, longs + count);
  }
  if (data) XFree(data);
  return count;
}

// The floor of a reading with windows: the bare walk, the client list and every listed
// window's process id and state, each asked of the server.
void BM_BareProcWalkAndWindowRead(benchmark::State& state) {
  if (!editors().ok) return state.SkipWithError("no X display with three editors");
  Display* display = XOpenDisplay(nullptr);
  if (!display) return state.SkipWithError("cannot open the display");
  const Window root = DefaultRootWindow(display);
  const Atom client_list = XInternAtom(display, "_NET_CLIENT_LIST", False);
  const Atom wm_pid = XInternAtom(display, "_NET_WM_PID", False);
  const Atom wm_state = XInternAtom(display, "_NET_WM_STATE", False);
  std::vector<unsigned long> clients;
  for (auto _ : state) {
    std::size_t read = bare_proc_walk();
    read_longs(display, root, client_list, XA_WINDOW, &clients);
    for (unsigned long window : clients) {
      read += read_longs(display, window, wm_pid, XA_CARDINAL);
      read += read_longs(display, window, wm_state, XA_ATOM);
    }
    benchmark::DoNotOptimize(read);
  }
  if (clients.size() < 3) state.SkipWithError("the three editors are not all managed");
  XCloseDisplay(display);
}
BENCHMARK(BM_BareProcWalkAndWindowRead)->Unit(benchmark::kMicrosecond);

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

void declare_targets() {
  cutloom::bench::ratio_at_most("Linux observation, X and three editors", "BM_LinuxObservation",
                                "BM_BareProcWalkAndWindowRead", 1.5);
}

}  // namespace

CUTLOOM_BENCH_MAIN(declare_targets);
