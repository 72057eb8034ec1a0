// The update records the pages see: UpdateStatus, Release, DownloadProgress and
// StartupProgress, each declared once (json/record.h) and written with every key present
// (null for an absent value) in the order of their declaration.
//
// DownloadProgress and StartupProgress are tagged by `phase`; each phase has a field list
// of its own, so an "installing" report carries no counters and "checking" no version.
// Written by the status commands, the progress channel and the events of the update
// code. Pure; any thread; no locks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace cutloom::updates {

struct Release {
  std::string version;
  std::optional<std::string> notes;
  bool operator==(const Release&) const = default;
};
const json::RecordSpec<Release>& record_spec(json::Of<Release>);

struct UpdateStatus {
  std::optional<Release> release;
  bool checked = false;
  bool startup_failed = false;
  bool operator==(const UpdateStatus&) const = default;
};
const json::RecordSpec<UpdateStatus>& record_spec(json::Of<UpdateStatus>);

struct DownloadProgress {
  enum class Phase { kDownloading, kInstalling };
  Phase phase = Phase::kDownloading;
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;

  static DownloadProgress downloading(std::uint64_t downloaded,
                                      std::optional<std::uint64_t> total) {
    return {Phase::kDownloading, downloaded, total};
  }
  static DownloadProgress installing() { return {Phase::kInstalling, 0, std::nullopt}; }
  bool operator==(const DownloadProgress&) const = default;
};

struct StartupProgress {
  enum class Phase { kChecking, kUpdating };
  Phase phase = Phase::kChecking;
  std::string version;
  DownloadProgress progress;

  static StartupProgress checking() { return {}; }
  static StartupProgress updating(std::string version, DownloadProgress progress) {
    return {Phase::kUpdating, std::move(version), progress};
  }
  bool operator==(const StartupProgress&) const = default;
};

// The JSON texts, each in a fresh buffer.
std::string encode_update_status(const UpdateStatus& status);
std::string encode_download_progress(const DownloadProgress& progress);
std::string encode_startup_progress(const std::optional<StartupProgress>& progress);

// Trees of the same bytes, for events.
json::OrderedValue update_status_json(const UpdateStatus& status);
json::OrderedValue startup_progress_json(const StartupProgress& progress);

}  // namespace cutloom::updates
