// The update check: asks the release endpoint whether a newer version exists and accepts
// an offer only at the one installer address the program expects for it.
//
// The endpoint's answer is a release manifest: 204 means nothing is offered; a version
// not greater than the running one (SemVer precedence) is no offer either. The installer
// address rule (installer_address.h) is applied to every offer; the signature travels with
// the offer and is checked over the downloaded bytes (install.h).
//
// The caller's time limit bounds the transfer itself: the request is given what is left
// of the limit as its own time-out, so an abandoned check leaves no transfer behind.
// Runs on the calling thread and blocks it (a runtime task or the blocking pool, never the
// event loop); holds no lock; writes nothing to any stream. Nothing throws.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "net/http_client.h"
#include "updates/update_records.h"

namespace cutloom::updates {

inline constexpr std::string_view kCheckTimedOut = "Сервер обновлений не ответил вовремя.";
inline constexpr std::chrono::milliseconds kRequestLimit{60000};

// What the updater is built from: the configured endpoint template, key and version.
struct UpdaterSettings {
  std::string endpoint;  // with {{target}}, {{arch}} and {{current_version}}
  std::string public_key;
  std::string current_version;
};

// The settings of this build (config/app_config.h).
UpdaterSettings configured_updater();

// An offer that passed the address rule; `url` is the expected address itself.
struct OfferedRelease {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
  // The whole installer request must end within this (tests scale it down).
  std::chrono::milliseconds request_limit = kRequestLimit;

  Release release() const { return {version, notes}; }
};

// The endpoint with its placeholders filled in.
std::string endpoint_address(const UpdaterSettings& settings);

// An RFC 3339 date and time ("2026-12-26T21:00:00Z", "...+03:00", fractions allowed).
bool is_rfc3339(std::string_view text);

// Reads a manifest body into an offer, or none when it is not newer than `current`.
Result<std::optional<OfferedRelease>> read_manifest(std::string_view body,
                                                    std::string_view current_version);

// One check. `limit` is the caller's bound on the whole check (none: only the 60-second
// request limit); passing it gives kCheckTimedOut.
Result<std::optional<OfferedRelease>> check_for_update(
    const net::HttpClient& client, const UpdaterSettings& settings,
    std::optional<std::chrono::milliseconds> limit);

}  // namespace cutloom::updates
