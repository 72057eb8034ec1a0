// What Windows records about installed programs: the Uninstall and App Paths keys of
// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE in the 64-bit and then the 32-bit view, the
// environment, and Start menu shortcuts read through IShellLinkW and IPersistFile.
//
// Made once by the program's start-up. Stateless; any thread (the shortcut calls need the
// caller's thread in a single-threaded apartment, which begin_shortcuts sets up).
#pragma once

#include <memory>

#include "platform/installed_sources.h"

namespace cutloom::platform::win32 {

std::unique_ptr<InstalledSources> make_installed_sources();

}  // namespace cutloom::platform::win32
