// The cost of one host reading. On Linux the reading is dominated by the /proc walk, so
// it is measured against a bare walk that only reads every process's exe link (the target
// is within 1.5 times of it); the pure attribution is measured on a Windows-sized session
// of 400 processes and 46 rules, for the tracker tick's budget.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/linux/linux_host.h"
#include "support/fake_host.h"
#include "windows_host/windows_host.h"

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

// The floor: list /proc and read every exe link, nothing else.
void BM_BareProcWalk(benchmark::State& state) {
  char target[4096];
  for (auto _ : state) {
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
    benchmark::DoNotOptimize(links);
  }
}
BENCHMARK(BM_BareProcWalk)->Unit(benchmark::kMicrosecond);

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

BENCHMARK_MAIN();
