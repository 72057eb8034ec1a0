#include "desktop/program_steps_win32.h"

#include <memory>

#include "desktop/program_wiring.h"
#include "platform/win32/credentials_win32.h"
#include "platform/win32/data_folder_win32.h"
#include "platform/win32/folder_walk_win32.h"
#include "platform/win32/host_win32.h"
#include "platform/win32/installed_sources_win32.h"
#include "platform/win32/process_start_win32.h"
#include "platform/win32/store_lock_win32.h"

namespace cutloom::desktop {

desktop::SetupSteps program_steps_win32(const config::Context& context) {
  ProgramPorts ports;
  ports.credentials = [] { return platform::win32::make_windows_credentials(); };
  // The store lives in the user's local application data, never in a roaming profile.
  ports.data_folder = [identifier = context.config.identifier] {
    return platform::win32::local_app_data_folder(identifier);
  };
  // Held until the process ends: the steps live as long as the program.
  auto store_lock = std::make_shared<std::unique_ptr<platform::win32::StoreLock>>();
  ports.guard_store = [store_lock](const std::filesystem::path& folder) -> Status {
    *store_lock = CUTLOOM_TRY(platform::win32::lock_store_folder(folder));
    return ok();
  };
  ports.host = platform::win32::make_host_port();
  ports.starter = platform::win32::make_process_starter();
  ports.folders = std::make_shared<const platform::win32::Win32FolderSystem>();
  ports.sources = std::make_shared<const platform::win32::Win32InstalledSources>();
  return program_steps_over(std::move(ports));
}

}  // namespace cutloom::desktop
