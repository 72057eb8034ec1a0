// What Windows records about installed programs: the environment, the Uninstall and App
// Paths keys of HKEY_CURRENT_USER then HKEY_LOCAL_MACHINE, each in the 64-bit view then
// the 32-bit view, and Start menu shortcuts resolved through the shell link object.
//
// Registry values are read as stored: only string types, never expanded, trailing NULs
// dropped and a multi-string's inner NULs as line feeds. Anything unreadable is absent.
// App Paths names come back as "<view>\<subkey>" so that app_path reopens the very key
// that was listed. begin_shortcuts/end_shortcuts enter and leave a single-threaded COM
// apartment on the calling thread; shortcut_target must run between them on that thread.
// Otherwise stateless; any thread, no lock.
#pragma once

#include <windows.h>

#include "platform/installed_sources.h"

namespace cutloom::platform::win32 {

// One string value of an open key (the default value for a null name), as described
// above; absent when missing or of another type.
std::optional<std::string> read_string_value(HKEY key, const wchar_t* name);

class Win32InstalledSources final : public InstalledSources {
 public:
  std::optional<std::string> environment(std::string_view name) const override;
  std::vector<UninstallEntry> uninstall_entries() const override;
  std::vector<std::string> app_paths_names() const override;
  std::optional<std::string> app_path(std::string_view listed_name) const override;
  bool begin_shortcuts() const override;
  void end_shortcuts() const override;
  std::optional<std::string> shortcut_target(std::string_view lnk_path) const override;
};

}  // namespace cutloom::platform::win32
