// The program's wiring of setup, shared by every platform build: which store, tracker,
// tray, backups, update flow and exit handling the setup steps use, over the ports a
// platform build hands in. program_steps (Linux, desktop/program_steps.h) and
// program_steps_win32 (Windows, desktop/program_steps_win32.h) only choose the ports, so
// both programs run the same steps in the same order.
//
// Called once on the event-loop thread before the loop starts; the steps it returns take
// their own locks when setup runs them, and keep the ports alive as long as the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "desktop/setup.h"
#include "platform/credentials.h"
#include "platform/folder_walk.h"
#include "platform/host.h"
#include "platform/installed_sources.h"
#include "platform/process_start.h"

namespace cutloom::desktop {

struct ProgramPorts {
  // Made when the account step runs, so that a slow credential service holds up nothing
  // before it.
  std::function<std::shared_ptr<platform::CredentialBackend>()> credentials;
  // The platform's data folder for the program's identifier (setup's data_folder).
  std::function<Result<std::filesystem::path>()> data_folder;
  // Guards the store in the data folder for the program's life (setup's guard_store).
  std::function<Status(const std::filesystem::path& folder)> guard_store;
  std::shared_ptr<platform::HostPort> host;
  std::shared_ptr<platform::ProcessStarter> starter;
  std::shared_ptr<const platform::FolderSystem> folders;
  std::shared_ptr<const platform::InstalledSources> sources;
  // The tray icon's image file; empty where the shell takes the icon from elsewhere (the
  // Windows program's resources).
  std::vector<std::uint8_t> tray_icon;
};

desktop::SetupSteps program_steps_over(ProgramPorts ports);

}  // namespace cutloom::desktop
