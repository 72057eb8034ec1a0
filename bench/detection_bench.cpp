// The chosen-folder scan over a staged tree of 48,000 files in 1,600 folders up to 7
// levels deep, with a symbolic link loop and three catalog executables; and a whole-PC
// scan whose program-folder variable leads into a tree of the same shape whose vendor
// folders are named like a catalog folder pattern, so that the program walk stops at its
// entry limit. Each scan is timed beside a bare walk of the same tree in the same
// iterations (opendir/readdir, no stat; for the whole-PC scan stopped at the same entry
// limit). Targets: each scan at most 2x its bare walk (medians); the scans' own medians
// are shown beside (once held to 1 s each).
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library_ops/detection.h"
#include "platform/linux/folder_walk_linux.h"
#include "support/temp_dir.h"
#include "targets.h"

namespace {

using namespace cutloom;
namespace fs = std::filesystem;

struct Tree {
  explicit Tree(const std::string& vendor) {
    // 229 chains of 7 nested folders (1,603 folders), 30 files in each.
    for (int chain = 0; chain < 229; ++chain) {
      fs::path folder = root / (vendor + std::to_string(chain));
      for (int level = 0; level < 7; ++level) {
        fs::create_directories(folder);
        for (int file = 0; file < 30; ++file) {
          std::ofstream(folder / ("part" + std::to_string(file) + ".dll"));
        }
        folder /= "level" + std::to_string(level);
      }
    }
    std::ofstream(root / (vendor + "3") / "blender.exe") << "MZ";
    std::ofstream(root / (vendor + "100") / "level0" / "level1" / "maya.exe") << "MZ";
    std::ofstream(root / (vendor + "228") / "level0" / "Photoshop.exe") << "MZ";
    fs::create_directory_symlink(root, root / (vendor + "7") / "loop");
  }
  testing::TempDir dir;
  fs::path root = dir.path() / "Programs";
};

Tree& tree() {
  static Tree instance("vendor ");
  return instance;
}

// Every chain matches the catalog folder pattern "Maxon Cinema 4D*", so all of them are
// program roots: 49,464 entries, more than the program walk's limit.
Tree& catalog_tree() {
  static Tree instance("Maxon Cinema 4D ");
  return instance;
}

// The whole-PC scan's view of the system: one program-folder variable, no registry and
// no shortcuts (as on Linux).
class ProgramFilesOnly final : public platform::InstalledSources {
 public:
  explicit ProgramFilesOnly(std::string program_files) : program_files_(std::move(program_files)) {}
  std::optional<std::string> environment(std::string_view name) const override {
    if (name == "ProgramFiles") return program_files_;
    return std::nullopt;
  }
  std::vector<platform::UninstallEntry> uninstall_entries() const override { return {}; }
  std::vector<std::string> app_paths_names() const override { return {}; }
  std::optional<std::string> app_path(std::string_view) const override { return std::nullopt; }
  bool begin_shortcuts() const override { return false; }
  void end_shortcuts() const override {}
  std::optional<std::string> shortcut_target(std::string_view) const override {
    return std::nullopt;
  }

 private:
  std::string program_files_;
};

std::size_t bare_walk(const std::string& folder, std::size_t limit = SIZE_MAX) {
  std::size_t entries = 0;
  std::vector<std::string> queue{folder};
  while (!queue.empty() && entries < limit) {
    const std::string current = std::move(queue.back());
    queue.pop_back();
    DIR* dir = opendir(current.c_str());
    if (dir == nullptr) continue;
    while (const dirent* entry = readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (++entries >= limit) break;
      if (entry->d_type == DT_DIR) queue.push_back(current + "/" + std::string(name));
    }
    closedir(dir);
  }
  return entries;
}

void BM_ChosenFolderScan(benchmark::State& state) {
  const platform::linux_folders::LinuxFolderSystem folders;
  const std::string root = tree().root.string();
  bench::time_beside(
      state,
      [&] {
        auto result = library::scan_chosen_folder(folders, root);
        if (!result || result->candidates.size() != 3) {
          state.SkipWithError("unexpected scan result");
        }
        benchmark::DoNotOptimize(result);
      },
      [&] { benchmark::DoNotOptimize(bare_walk(root)); });
}
BENCHMARK(BM_ChosenFolderScan)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_WholeScan(benchmark::State& state) {
  const platform::linux_folders::LinuxFolderSystem folders;
  const std::string root = catalog_tree().root.string();
  const ProgramFilesOnly sources(root);
  bench::time_beside(
      state,
      [&] {
        auto result = library::scan_installed_applications(folders, sources, std::nullopt);
        if (!result || result->candidates.size() != 3 || !result->limited) {
          state.SkipWithError("unexpected scan result");
        }
        benchmark::DoNotOptimize(result);
      },
      [&] { benchmark::DoNotOptimize(bare_walk(root, library::kProgramRootsWalk.entries)); });
}
BENCHMARK(BM_WholeScan)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void declare_targets() {
  using namespace cutloom::bench;
  ratio_beside("chosen-folder scan of 48,000 files", "a bare walk", "BM_ChosenFolderScan", 2, "ms",
               "1000 ms");
  ratio_beside("whole-PC scan to its entry limit", "a bare walk to that limit", "BM_WholeScan", 2,
               "ms", "1000 ms");
}

}  // namespace

CUTLOOM_BENCH_MAIN(declare_targets);
