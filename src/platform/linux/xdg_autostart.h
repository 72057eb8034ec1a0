// Log-on start on Linux: an XDG autostart entry ("cutloom-desktop.desktop" in
// $XDG_CONFIG_HOME/autostart, by default ~/.config/autostart) that starts the program with
// " --background", the counterpart of the Windows Run-key value.
//
// The Exec line is quoted and escaped by the Desktop Entry rules, so that a program path
// with spaces, quotes, `$`, `%` or backslashes starts exactly that file. Called by
// LinuxHost::set_autostart; stateless, any thread, no locks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace cutloom::platform::linux_host {

inline constexpr std::string_view kAutostartFileName = "cutloom-desktop.desktop";

// The value of the Exec key that runs `program` with " --background".
std::string autostart_exec_line(std::string_view program);

// The autostart folder: `config_home` when given, else $XDG_CONFIG_HOME when it is an
// absolute path, else $HOME/.config; joined with "autostart".
Result<std::string> autostart_folder(const std::optional<std::string>& config_home);

// Writes the entry for `program` (creating the folder; an existing entry is replaced
// whole) or removes it; removing an entry that is not there succeeds.
Status write_autostart_entry(const std::string& folder, std::string_view program);
Status remove_autostart_entry(const std::string& folder);

}  // namespace cutloom::platform::linux_host
