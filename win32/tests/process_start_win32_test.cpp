// The Win32 process start against the real CreateProcessW: a probe program reports its
// command line, CommandLineToArgvW's split of it, its folder, id and an inherited
// variable, for a table of argument lists and random ones; a thousand random lists also
// go through the system's splitter in this process.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/command_line.h"
#include "platform/win32/process_start_win32.h"
#include "platform/win32/win32_util.h"
#include "support/argument_lists.h"
#include "support/win32_fixtures.h"

namespace cutloom::platform::win32 {
namespace {

namespace fs = std::filesystem;
using cutloom::testing::program_folder;
using cutloom::testing::ScratchDir;
using cutloom::testing::wait_until;

struct Report {
  std::wstring line;
  std::wstring folder;
  std::wstring pid;
  std::wstring beside;
  std::vector<std::string> split;
};

std::wstring extended(const fs::path& path) { return L"\\\\?\\" + fs::absolute(path).wstring(); }

class ProbeStage {
 public:
  ProbeStage() {
    fs::create_directories(folder_);
    fs::copy_file(program_folder() / "start_probe.exe", folder_ / "blender.exe");
    std::ofstream(folder_ / "beside.txt") << "next to the program";
    SetEnvironmentVariableW(L"CUTLOOM_PROBE_OUT", out_.wstring().c_str());
  }
  ~ProbeStage() { SetEnvironmentVariableW(L"CUTLOOM_PROBE_OUT", nullptr); }

  ProcessStart start(std::vector<std::string> arguments) const {
    return {from_wide(extended(folder_ / "blender.exe")), std::move(arguments),
            from_wide(extended(folder_))};
  }

  // Starts the probe and waits for its report.
  Report run(const ProcessStart& start, uint32_t* pid = nullptr) const {
    fs::remove(out_);
    auto starter = make_process_starter();
    auto started = starter->start_process(start);
    // Wine's server, starved on a loaded machine, now and then fails a CreateProcessW with
    // ERROR_INTERNAL_ERROR; that is the test host's hiccup, not our command line, so such a
    // start is tried again a few times before it counts.
    for (int retry = 0; retry < 3 && !started && started.error().ends_with("(os error 1359)");
         ++retry) {
      Sleep(200);
      started = starter->start_process(start);
    }
    EXPECT_TRUE(started.has_value()) << (started ? "" : started.error());
    if (!started) return {};
    if (pid) *pid = *started;
    // The report is complete once the probe has ended.
    UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, *started));
    if (process) {
      EXPECT_EQ(WaitForSingleObject(process.get(), 10'000), WAIT_OBJECT_0);
    } else {
      EXPECT_TRUE(wait_until([&] { return fs::exists(out_) && fs::file_size(out_) > 0; }));
      Sleep(50);
    }
    std::ifstream in(out_, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    std::vector<std::wstring> fields;
    std::size_t at = 0;
    while (at < text.size()) {
      const auto end = text.find(L'\0', at);
      fields.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    Report report;
    if (fields.size() < 4) return report;
    report.line = fields[0];
    report.folder = fields[1];
    report.pid = fields[2];
    report.beside = fields[3];
    for (std::size_t i = 4; i < fields.size(); ++i) report.split.push_back(from_wide(fields[i]));
    return report;
  }

 private:
  ScratchDir dir_;
  fs::path folder_ = dir_.path() / "Probe Dir";
  fs::path out_ = dir_.path() / "report.bin";
};

TEST(Win32ProcessStart, TheProbeRunsInItsFolderWithOurEnvironmentAndTheAnsweredId) {
  ProbeStage stage;
  const ProcessStart start = stage.start({"--factory-startup", "C:\\My Scenes", "x.blend"});
  uint32_t pid = 0;
  const Report report = stage.run(start, &pid);
  EXPECT_EQ(from_wide(report.line),
            "\"" + start.program + "\" --factory-startup \"C:\\My Scenes\" x.blend");
  EXPECT_EQ(report.pid, std::to_wstring(pid));
  EXPECT_EQ(report.beside, L"next to the program");
  EXPECT_EQ(report.split, (std::vector<std::string>{start.program, "--factory-startup",
                                                    "C:\\My Scenes", "x.blend"}));
}

// The system's own splitter over the line we would hand CreateProcessW, in this process.
std::vector<std::string> split_here(const ProcessStart& start) {
  const std::wstring line = to_wide(build_command_line(start.program, start.arguments));
  int count = 0;
  wchar_t** split = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::string> out;
  for (int i = 0; split && i < count; ++i) out.push_back(from_wide(split[i]));
  LocalFree(split);
  return out;
}

TEST(Win32ProcessStart, EveryArgumentListSplitsBackExactly) {
  ProbeStage stage;
  auto lists = cutloom::testing::awkward_argument_lists();
  const std::size_t started_lists = lists.size() + 100;
  for (auto& list : cutloom::testing::random_argument_lists(15, 1000)) lists.push_back(list);
  // Every list goes through the system's splitter; the awkward ones and a hundred random
  // ones also through a real start, whose probe splits the line it was given. A thousand
  // real starts would cost minutes of Wine on a loaded machine and show nothing more.
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const ProcessStart start = stage.start(lists[i]);
    auto expected = lists[i];
    expected.insert(expected.begin(), start.program);
    ASSERT_EQ(split_here(start), expected);
    if (i < started_lists) {
      ASSERT_EQ(stage.run(start).split, expected);
    }
  }
}

TEST(Win32ProcessStart, AFileThatIsNoProgramAnswersTheSystemsText) {
  ScratchDir dir;
  const fs::path fake = dir.path() / "blender.exe";
  std::ofstream(fake) << "not a program";
  auto starter = make_process_starter();
  auto started =
      starter->start_process({from_wide(extended(fake)), {}, from_wide(extended(dir.path()))});
  ASSERT_FALSE(started.has_value());
  EXPECT_NE(started.error().find(" (os error "), std::string::npos) << started.error();
  auto missing = starter->start_process(
      {from_wide(extended(dir.path() / "gone.exe")), {}, from_wide(extended(dir.path()))});
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace cutloom::platform::win32
