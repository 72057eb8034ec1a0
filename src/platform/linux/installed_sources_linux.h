// What Linux records about installed programs, standing in for Windows': the process
// environment only, with LOCALAPPDATA defaulting to $XDG_DATA_HOME (or ~/.local/share).
// There is no registry and no shortcut here, so those sources find nothing. Stateless;
// any thread.
#pragma once

#include "platform/installed_sources.h"

namespace cutloom::platform::linux_folders {

class LinuxInstalledSources final : public EnvironmentOnlySources {
 public:
  std::optional<std::string> environment(std::string_view name) const override;
};

}  // namespace cutloom::platform::linux_folders
