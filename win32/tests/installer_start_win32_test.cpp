// The Windows installer start: every answer of ShellExecuteW through the seam, the line a
// setup program and a package get, and a real start of a stand-in setup program (the
// start probe, which records how it was started) under the real ShellExecuteW.
#include "platform/win32/installer_start_win32.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/win32/win32_util.h"
#include "support/win32_fixtures.h"

namespace cutloom::platform::win32 {
namespace {

namespace fs = std::filesystem;
using cutloom::testing::program_folder;
using cutloom::testing::ScratchDir;
using cutloom::testing::wait_until;

// One recorded call of the seam. The program and its parameters are kept apart, as ShellExecuteW
// takes them, so a space in the program's path needs no quotes.
struct Call {
  std::wstring file;
  std::wstring parameters;
};

// Makes a shell call that starts nothing and returns a fixed answer. With a non-null calls it also
// records what it was given; that vector is held by pointer and must outlive the returned
// function.
ShellExecuteCall answering(INT_PTR answer, std::vector<Call>* calls = nullptr) {
  return [answer, calls](const std::wstring& file, const std::wstring& parameters) {
    if (calls) calls->push_back({file, parameters});
    return answer;
  };
}

const std::vector<std::string> kSetup = {"C:\\Users\\me\\Temp\\up 1\\Cutloom-Desktop-setup.exe",
                                         "/P", "/UPDATE"};

TEST(Win32InstallerStart, EachAnswerOfTheShellGivesItsText) {
  struct Case {
    INT_PTR answer;
    std::string text;  // empty: a start
  };
  // ShellExecuteW reports success with a value above 32, so 33 is the lowest start and 32 the
  // highest failure. Codes 2 and 5 take the system's own text, and 17 stands for a code without a
  // text of its own, which is named by its number.
  const Case cases[] = {
      {0, "the system is out of memory or resources"},
      {2, system_error(ERROR_FILE_NOT_FOUND)},
      {5, system_error(ERROR_ACCESS_DENIED)},
      {26, "a sharing violation occurred"},
      {27, "no application is associated with the installer"},
      {31, "no application is associated with the installer"},
      {28, "the DDE transaction failed"},
      {30, "the DDE transaction failed"},
      {32, "the specified DLL was not found"},
      {17, "ShellExecuteW failed with code 17"},
      {33, ""},
      {4096, ""},
  };
  for (const auto& c : cases) {
    auto started = start_installer(kSetup, answering(c.answer));
    if (c.text.empty()) {
      EXPECT_TRUE(started.has_value()) << c.answer;
    } else {
      ASSERT_FALSE(started.has_value()) << c.answer;
      EXPECT_EQ(started.error(), c.text) << c.answer;
    }
  }
  // The table compares against system_error itself, so this checks separately that such a text
  // carries the code.
  EXPECT_NE(system_error(ERROR_FILE_NOT_FOUND).find("(os error 2)"), std::string::npos);
}

TEST(Win32InstallerStart, ASetupProgramGetsItsSwitchesAndAPackageTheSystemsMsiexec) {
  std::vector<Call> calls;
  // The answer 42 is above 32 and counts as a start, so the test can look at what would have been
  // run.
  ASSERT_TRUE(start_installer(kSetup, answering(42, &calls)).has_value());
  ASSERT_TRUE(start_installer({"msiexec.exe", "/i", "C:\\Temp\\up 1\\Cutloom-Desktop.msi",
                               "/passive", "/promptrestart"},
                              answering(42, &calls))
                  .has_value());
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].file, to_wide(kSetup[0]));
  EXPECT_EQ(calls[0].parameters, L"/P /UPDATE");

  // The system folder is asked for at run time, since its drive and name depend on the
  // installation.
  wchar_t system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  EXPECT_EQ(calls[1].file, std::wstring(system) + L"\\msiexec.exe")
      << "never msiexec.exe by the search path";
  // Only the package path contains a space, so it alone is quoted; the switches are passed as they
  // are.
  EXPECT_EQ(calls[1].parameters,
            L"/i \"C:\\Temp\\up 1\\Cutloom-Desktop.msi\" /passive /promptrestart");

  calls.clear();
  // A C string ends at the first NUL, so the shell would see just kSetup[0] and start a different
  // file than the one named. The empty call list shows that the refusal comes before the shell is
  // reached.
  auto refused =
      start_installer({kSetup[0] + std::string(1, '\0') + "x.exe", "/P"}, answering(42, &calls));
  EXPECT_FALSE(refused.has_value()) << "a path cut short by a NUL is not started";
  EXPECT_TRUE(calls.empty());
}

TEST(Win32InstallerStart, TheShellStartsASetupProgramWithSlashPAndUpdate) {
  ScratchDir dir;
  // The space in the folder name checks that the real shell keeps the program's path whole.
  const fs::path folder = dir.path() / "update folder";
  fs::create_directories(folder);
  const fs::path installer = folder / "Cutloom-Desktop-setup.exe";
  fs::copy_file(program_folder() / "start_probe.exe", installer);
  const fs::path out = dir.path() / "report.bin";
  // The started process inherits this environment, so the variable must be set before the start
  // and may be removed only after the probe has read it.
  SetEnvironmentVariableW(L"CUTLOOM_PROBE_OUT", out.wstring().c_str());

  auto started = make_installer_start()({from_wide(installer.wstring()), "/P", "/UPDATE"});
  ASSERT_TRUE(started.has_value()) << started.error();
  // The probe writes its whole record at once, as it ends.
  ASSERT_TRUE(wait_until([&] { return fs::exists(out) && fs::file_size(out) > 0; }));
  // The probe opens its report without sharing, so reading fails while it still holds the file.
  // The size can be above zero before the handle is closed, hence the short pause.
  Sleep(100);
  SetEnvironmentVariableW(L"CUTLOOM_PROBE_OUT", nullptr);

  std::ifstream in(out, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A wchar_t has two bytes on Windows, so the number of characters is half the number of bytes.
  std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
  std::vector<std::wstring> fields;
  // Cuts the text at each NUL and relies on the probe ending every field with one. For "ab", NUL,
  // "c", NUL, at goes from 0 to 3 to 5, the length, and the loop ends with two fields. An empty
  // field is kept, so the positions stay fixed.
  for (std::size_t at = 0; at < text.size();) {
    const auto end = text.find(L'\0', at);
    fields.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  // The line, folder, id and neighbour file come first; then the split of the line.
  ASSERT_EQ(fields.size(), 7u);
  // Field 4 is the program's own name in the split line. Only the file name is compared, so the
  // spelling of its folder does not matter.
  EXPECT_EQ(fs::path(fields[4]).filename(), L"Cutloom-Desktop-setup.exe");
  EXPECT_EQ(fields[5], L"/P");
  EXPECT_EQ(fields[6], L"/UPDATE");
}

}  // namespace
}  // namespace cutloom::platform::win32
