// What Linux records about installed programs, standing in for Windows': the process
// environment only, with LOCALAPPDATA defaulting to $XDG_DATA_HOME (or ~/.local/share).
// There is no registry and no shortcut here, so those sources find nothing. Stateless;
// any thread.
#pragma once

#include "platform/installed_sources.h"

namespace cutloom::platform::linux_folders {

class LinuxInstalledSources final : public InstalledSources {
 public:
  std::optional<std::string> environment(std::string_view name) const override;
  std::vector<UninstallEntry> uninstall_entries() const override { return {}; }
  std::vector<std::string> app_paths_names() const override { return {}; }
  std::optional<std::string> app_path(std::string_view) const override { return std::nullopt; }
  bool begin_shortcuts() const override { return false; }
  void end_shortcuts() const override {}
  std::optional<std::string> shortcut_target(std::string_view) const override {
    return std::nullopt;
  }
};

}  // namespace cutloom::platform::linux_folders
