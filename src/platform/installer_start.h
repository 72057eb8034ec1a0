// InstallerStart: the port that starts a verified installer file once the open sessions
// are closed, just before the program ends.
//
// Called by updates/install.cpp (run_installer) on the pool for blocking work, with no
// lock held. The installer comes as an argument vector, never a shell string: a setup
// program as [file, "/P", "/UPDATE"], a Windows Installer package as ["msiexec.exe", "/i",
// file, "/passive", "/promptrestart"], where "msiexec.exe" names the system's own
// installer service, which an implementation takes from the system folder alone (never
// from the search path, where a planted copy could stand first). The start must not wait
// for the installer. Each platform build defines system_installer_start (Windows:
// ShellExecuteW, platform/win32/installer_start_win32.h; elsewhere the stand-in of
// installer_start.cpp, which starts the file by wine). Tests pass recorders. Nothing here
// throws.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/result.h"

namespace cutloom::platform {

inline constexpr char kSystemPackageInstaller[] = "msiexec.exe";

// ok() once the installer runs, or the failure text to show.
using InstallerStart = std::function<Status(const std::vector<std::string>& argv)>;

// The start this platform build makes.
InstallerStart system_installer_start();

}  // namespace cutloom::platform
