// The program's wiring of setup on Linux: which store, host port, process starter, tray,
// backups and exit handling the setup steps use. The program's entry and the end-to-end
// probes that run the program's setup share it, so a probe exercises exactly what the
// program runs.
//
// Called once on the event-loop thread before the loop starts; the steps it returns take
// their own locks when setup runs them.
#pragma once

#include "config/app_config.h"
#include "desktop/setup.h"
#include "shell/assets.h"

namespace cutloom::desktop {

desktop::SetupSteps program_steps(const config::Context& context,
                                  const shell::EmbeddedAssetTable& assets);

}  // namespace cutloom::desktop
