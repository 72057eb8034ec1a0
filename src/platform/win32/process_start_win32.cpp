#include <windows.h>

#include "platform/win32/process_start_win32.h"

#include <vector>

#include "common/text.h"
#include "platform/command_line.h"
#include "platform/win32/win32_util.h"

namespace cutloom::platform::win32 {
namespace {

class Win32ProcessStarter final : public ProcessStarter {
 public:
  Result<uint32_t> start_process(const ProcessStart& start) override {
    // A NUL would end the path or the command line early in the system's hands.
    if (text::has_nul(start.program) || text::has_nul(start.working_directory)) {
      return fail(system_error(ERROR_INVALID_PARAMETER));
    }
    for (const auto& argument : start.arguments) {
      if (text::has_nul(argument)) return fail(system_error(ERROR_INVALID_PARAMETER));
    }
    const std::wstring program = to_wide(start.program);
    const std::wstring folder = to_wide(start.working_directory);
    // CreateProcessW may write into the command line, so it gets a buffer of its own.
    const std::wstring line = to_wide(build_command_line(start.program, start.arguments));
    std::vector<wchar_t> buffer(line.begin(), line.end());
    buffer.push_back(L'\0');

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &created)) {
      return fail(last_error());
    }
    UniqueHandle process(created.hProcess);
    UniqueHandle thread(created.hThread);
    const DWORD pid = GetProcessId(process.get());
    if (pid == 0) return fail(last_error());
    return static_cast<uint32_t>(pid);
  }
};

}  // namespace

std::unique_ptr<ProcessStarter> make_process_starter() {
  return std::make_unique<Win32ProcessStarter>();
}

}  // namespace cutloom::platform::win32
