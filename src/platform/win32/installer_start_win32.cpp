#include "platform/win32/installer_start_win32.h"

#include <shellapi.h>

#include "common/text.h"
#include "platform/command_line.h"
#include "platform/win32/win32_util.h"

namespace cutloom::platform::win32 {
namespace {

// The switches on one line, each quoted by the rule the installer's runtime splits by, so
// that a path with spaces stays one argument.
std::wstring parameters_of(const std::vector<std::string>& argv) {
  std::string line;
  // Begins at 1 because argv[0] names the program, which ShellExecuteW takes separately. With no
  // further arguments the line is empty, and system_shell_execute passes null.
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (i > 1) line += ' ';
    line += quote_argument(argv[i]);
  }
  return to_wide(line);
}

}  // namespace

ShellExecuteCall system_shell_execute() {
  return [](const std::wstring& file, const std::wstring& parameters) {
    HINSTANCE answer =
        ShellExecuteW(nullptr, L"open", file.c_str(),
                      parameters.empty() ? nullptr : parameters.c_str(), nullptr, SW_SHOWNORMAL);
    // The HINSTANCE is a number in a handle's type, not a module to use or free.
    return reinterpret_cast<INT_PTR>(answer);
  };
}

std::string shell_execute_failure(INT_PTR answer) {
  switch (answer) {
    case 0:
      return "the system is out of memory or resources";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_BAD_FORMAT:
      // These answers equal the Win32 error codes of the same meaning, so the system can word
      // them. The SE_ERR values below do not: 26 is a sharing violation here but another error in
      // the Win32 list.
      return system_error(static_cast<DWORD>(answer));
    case SE_ERR_SHARE:
      return "a sharing violation occurred";
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC:
      return "no application is associated with the installer";
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
      return "the DDE transaction failed";
    case SE_ERR_DLLNOTFOUND:
      return "the specified DLL was not found";
    default:
      return "ShellExecuteW failed with code " + std::to_string(answer);
  }
}

Result<std::wstring> system_package_installer() {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0) return fail(last_error());
  // When the buffer is too small the call returns the size it needs and leaves no usable path, so
  // the length must be tested before the buffer is read.
  if (length >= MAX_PATH) return fail(system_error(ERROR_BUFFER_OVERFLOW));
  return std::wstring(folder, length) + L"\\msiexec.exe";
}

Status start_installer(const std::vector<std::string>& argv, const ShellExecuteCall& call) {
  if (argv.empty()) return fail(shell_execute_failure(ERROR_FILE_NOT_FOUND));
  // A NUL would cut a path or a switch short and start something else than was verified.
  for (const auto& argument : argv) {
    if (text::has_nul(argument)) return fail(shell_execute_failure(ERROR_BAD_FORMAT));
  }
  std::wstring file;
  if (argv[0] == kSystemPackageInstaller) {
    file = CUTLOOM_TRY(system_package_installer());
  } else {
    file = to_wide(argv[0]);
  }
  // In both branches argv[0] has already been turned into file, and parameters_of leaves it out.
  const INT_PTR answer = call(file, parameters_of(argv));
  if (answer > 32) return ok();
  return fail(shell_execute_failure(answer));
}

InstallerStart make_installer_start() {
  // The lambda holds its own copy of the call, so it stays usable after this function returns.
  return [call = system_shell_execute()](const std::vector<std::string>& argv) {
    return start_installer(argv, call);
  };
}

}  // namespace cutloom::platform::win32

namespace cutloom::platform {

InstallerStart system_installer_start() { return win32::make_installer_start(); }

}  // namespace cutloom::platform
