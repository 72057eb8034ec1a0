// Download and installation of an offered release.
//
// install_release downloads the installer into memory with one report per piece, checks
// its signature, then checks it again, tells the kind by the first bytes, writes it into
// a new folder only the user may open and checks the written file (a failure removes the
// folder again). Only then does it close the open sessions as "update" (the first time
// tracking data is touched), report "installing", start the installer and end the
// process at once with code 0. It returns only on failure, with the failure text.
//
// The caller holds the install lock of Installation. The only lock taken here is the
// tracker lock, for the UPDATE and the clearing of PreviousObservation. Reports are made
// one after another from the calling thread; a report that cannot be delivered is the
// receiver's to drop. The process start and the exit are seams (InstallerHooks) so that
// tests record what would start instead of starting it. Nothing throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "net/http_client.h"
#include "platform/installer_start.h"
#include "tracker/tracker.h"
#include "updates/update_check.h"
#include "updates/update_records.h"

namespace cutloom::updates {

using ProgressReport = std::function<void(const DownloadProgress&)>;

struct InstallerHooks {
  // Starts the installer with its argument vector (platform/installer_start.h); never a
  // shell string. The platform's start by default.
  platform::InstallerStart start;
  // Ends the process at once with the code; std::_Exit by default, so no exit callback
  // runs.
  std::function<void(int code)> exit;
};

// The platform's start of the verified file (platform::system_installer_start) and an
// immediate exit.
InstallerHooks default_installer_hooks();

enum class InstallerKind { kSetup, kPackage };

// "MZ" is a setup program, the compound-document signature a package.
Result<InstallerKind> installer_kind(std::span<const std::uint8_t> bytes);

// The reason phrase of a status code, for "Download request failed with status: ".
std::string_view reason_phrase(long status);

// The body of `release.url`, within `release.request_limit` for the request as a whole.
Result<std::vector<std::uint8_t>> download_installer(const net::HttpClient& client,
                                                     const OfferedRelease& release,
                                                     const ProgressReport& report);

// Ends every open session at its checkpoint as "update" and forgets the previous reading.
Status close_sessions_for_update(tracker::TrackerMutex& mutex);

struct WrittenInstaller {
  std::filesystem::path folder;  // the new private folder, holding only `file`
  std::filesystem::path file;
  InstallerKind kind = InstallerKind::kSetup;
};

// Verifies the bytes, writes them into a new private folder and verifies the written
// file; on any failure the folder is removed again.
Result<WrittenInstaller> write_verified_installer(const UpdaterSettings& settings,
                                                  const OfferedRelease& release,
                                                  std::vector<std::uint8_t> bytes);

// Starts the written installer; on success the exit hook runs with 0.
Status start_written_installer(const WrittenInstaller& installer, const InstallerHooks& hooks);

// Verifies, writes and starts the installer; on success the exit hook runs with 0.
Status run_installer(const UpdaterSettings& settings, const OfferedRelease& release,
                     std::vector<std::uint8_t> bytes, const InstallerHooks& hooks);

std::string install_release(const net::HttpClient& client, const UpdaterSettings& settings,
                            tracker::TrackerMutex& tracker, const OfferedRelease& release,
                            const ProgressReport& report, const InstallerHooks& hooks);

}  // namespace cutloom::updates
