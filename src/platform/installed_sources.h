// InstalledSources: what Windows records about installed programs, as detection reads it:
// the environment variables that name the program and Start menu folders, the entries
// of the Uninstall keys and the App Paths keys (both hives, both registry views, in that
// order), and the stored target of a Start menu shortcut.
//
// Values come back as the registry holds them, never expanded; an entry or value that
// cannot be read is simply absent. Called from the blocking pool without any lock;
// implementations keep no state. Nothing here throws. The Linux stand-in has the
// environment only (no registry, no shortcuts); tests use fakes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cutloom::platform {

struct UninstallEntry {
  std::string display_icon;
  std::string display_name;
  std::string publisher;
  std::string install_location;
};

class InstalledSources {
 public:
  virtual ~InstalledSources() = default;

  virtual std::optional<std::string> environment(std::string_view name) const = 0;
  virtual std::vector<UninstallEntry> uninstall_entries() const = 0;
  virtual std::vector<std::string> app_paths_names() const = 0;
  // The default value of one App Paths subkey, as listed by app_paths_names.
  virtual std::optional<std::string> app_path(std::string_view subkey_name) const = 0;
  // Whether shortcuts can be resolved on this thread now (COM in an apartment); the scan
  // skips the Start menu otherwise.
  virtual bool begin_shortcuts() const = 0;
  virtual void end_shortcuts() const = 0;
  virtual std::optional<std::string> shortcut_target(std::string_view lnk_path) const = 0;
};

}  // namespace cutloom::platform
