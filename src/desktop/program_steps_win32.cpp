#include "desktop/program_steps_win32.h"

#include <memory>

#include "desktop/program_wiring.h"
#include "platform/win32/credentials_win32.h"
#include "platform/win32/folder_walk_win32.h"
#include "platform/win32/host_win32.h"
#include "platform/win32/installed_sources_win32.h"
#include "platform/win32/process_start_win32.h"

namespace cutloom::desktop {

desktop::SetupSteps program_steps_win32(const config::Context& context) {
  ProgramPorts ports;
  ports.credentials = [] { return platform::win32::make_windows_credentials(); };
  ports.host = platform::win32::make_host_port();
  ports.starter = platform::win32::make_process_starter();
  ports.folders = std::make_shared<const platform::win32::Win32FolderSystem>();
  ports.sources = std::make_shared<const platform::win32::Win32InstalledSources>();
  return program_steps_over(context, std::move(ports));
}

}  // namespace cutloom::desktop
