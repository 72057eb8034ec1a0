#include "desktop/program_steps.h"

#include <memory>
#include <vector>

#include "desktop/program_wiring.h"
#include "platform/linux/folder_walk_linux.h"
#include "platform/linux/installed_sources_linux.h"
#include "platform/linux/linux_host.h"
#include "platform/linux/process_start_linux.h"
#include "platform/linux/secret_credentials.h"
#include "platform/linux/single_instance_linux.h"

namespace cutloom::desktop {
namespace {

// The tray icon is the front end's own icon file among the embedded pages.
std::vector<std::uint8_t> embedded_icon(const shell::EmbeddedAssetTable& table) {
  auto bytes = shell::program_icon_png(table);
  // A missing icon gives an empty byte list, not an error, so it does not stop setup by itself.
  if (!bytes) return {};
  return {bytes->begin(), bytes->end()};
}

}  // namespace

desktop::SetupSteps program_steps(const config::Context& context,
                                  const shell::EmbeddedAssetTable& assets) {
  ProgramPorts ports;
  ports.credentials = [] { return platform::linux_host::make_secret_credentials(); };
  ports.data_folder = [identifier = context.config.identifier] {
    return config::local_data_folder(identifier);
  };
  // Held until the process ends: the steps live as long as the program.
  auto store_lock = std::make_shared<std::unique_ptr<platform::linux_host::StoreLock>>();
  ports.guard_store = [store_lock](const std::filesystem::path& folder) -> Status {
    *store_lock = CUTLOOM_TRY(platform::linux_host::lock_store_folder(folder));
    return ok();
  };
  ports.host = platform::linux_host::make_host_port();
  ports.starter = std::make_shared<platform::linux_process::LinuxProcessStarter>();
  ports.folders = std::make_shared<const platform::linux_folders::LinuxFolderSystem>();
  ports.sources = std::make_shared<const platform::linux_folders::LinuxInstalledSources>();
  ports.tray_icon = embedded_icon(assets);
  return program_steps_over(std::move(ports));
}

}  // namespace cutloom::desktop
