// The program's wiring of setup on Windows: the data folder in LocalAppData, the store's
// lock file, the Toolhelp host port, CreateProcessW starts, the Windows folder walk and
// installed-program sources, and the Credential Manager, over the wiring every platform
// build shares (desktop/program_wiring.h). The Windows program's entry and the Windows
// probes that run the program's setup share it.
//
// Called once on the event-loop thread before the loop starts; the steps it returns take
// their own locks when setup runs them.
#pragma once

#include "config/app_config.h"
#include "desktop/setup.h"

namespace cutloom::desktop {

// The tray icon comes from the program's resources, which the Win32 shell loads itself.
desktop::SetupSteps program_steps_win32(const config::Context& context);

}  // namespace cutloom::desktop
