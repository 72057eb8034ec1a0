// The Windows start of a verified installer (platform/installer_start.h): ShellExecuteW
// with the action "open" and the window shown; a package through msiexec.exe taken from
// the system folder by GetSystemDirectoryW.
//
// Called by run_installer on the pool for blocking work, no lock held. The call of
// ShellExecuteW is a seam (ShellExecuteCall) so that tests reach every answer of it
// without starting anything. Stateless; any thread. Nothing here throws.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/installer_start.h"

namespace cutloom::platform::win32 {

// ShellExecuteW("open", file, parameters, shown) as it answers: above 32 is a start.
using ShellExecuteCall =
    std::function<INT_PTR(const std::wstring& file, const std::wstring& parameters)>;

ShellExecuteCall system_shell_execute();

// The text for an answer of 32 or less.
std::string shell_execute_failure(INT_PTR answer);

// "<system folder>\msiexec.exe", or the system's error text.
Result<std::wstring> system_package_installer();

Status start_installer(const std::vector<std::string>& argv, const ShellExecuteCall& call);

// start_installer over the real ShellExecuteW.
InstallerStart make_installer_start();

}  // namespace cutloom::platform::win32
