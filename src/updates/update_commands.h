// The update commands of the settings page: check now, and install the version the page
// was offered with its progress on the page's channel.
//
// Both run as jobs of the blocking pool (they wait on locks and the network, and a task
// worker held there would stall every other asynchronous command); the command table
// guards them to the main window. check_desktop_update waits for the check lock and then
// has 12 seconds; install_desktop_update never waits: a running installation or start-up
// phase refuses it at once. The UpdateFlow registered by the program's wiring supplies
// the check and the installation. Nothing throws.
#pragma once

#include <string>

#include "common/result.h"
#include "shell/app.h"
#include "updates/installation.h"
#include "updates/startup_flow.h"

namespace cutloom::updates {

inline constexpr std::string_view kInstallRunning = "Установка обновления уже идёт.";
inline constexpr std::string_view kStartupPhaseRuns =
    "Выполняется проверка обновлений при запуске.";
inline constexpr std::string_view kOtherVersionOnServer =
    "На сервере уже другая версия. Проверьте обновления ещё раз.";

namespace bodies {

Result<UpdateStatus> check_desktop_update(shell::App& app, Installation& installation,
                                          const UpdateFlow& flow);

// Returns only on failure; a report that cannot be delivered is the sender's to drop.
Status install_desktop_update(Installation& installation, const UpdateFlow& flow,
                              const std::string& version, const ProgressReport& progress);

}  // namespace bodies
}  // namespace cutloom::updates
