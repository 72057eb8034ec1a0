/*
 * Serves the settings page by running the flow's check and installation under the locks that the
 * start-up task also uses.
 */
#include "updates/update_commands.h"

#include <mutex>

namespace cutloom::updates::bodies {

Result<UpdateStatus> check_desktop_update(shell::App& app, Installation& installation,
                                          const UpdateFlow& flow) {
  // The offer itself is dropped; the page gets the status that announce_update has just recorded.
  CUTLOOM_TRY(announce_update(flow.limit, app, installation, flow));
  return installation.status();
}

Status install_desktop_update(Installation& installation, const UpdateFlow& flow,
                              const std::string& version, const ProgressReport& progress) {
  std::unique_lock install(installation.install_lock(), std::try_to_lock);
  if (!install.owns_lock()) return fail(std::string(kInstallRunning));
  if (installation.startup_progress()) return fail(std::string(kStartupPhaseRuns));
  // Checks afresh, because the page supplies only a version while the installation needs the
  // address and signature. The comparison below stops a release the user did not choose from being
  // installed.
  auto offered = CUTLOOM_TRY(flow.check(std::nullopt));
  if (!offered || offered->version != version) return fail(std::string(kOtherVersionOnServer));
  return fail(flow.install(*offered, progress));
}

}  // namespace cutloom::updates::bodies
