// The file system port of the copies: the two steps of making a backup file whose
// guarantee each system gives with its own calls. A copy is written under a temporary
// name, flushed, then moved to its name without ever replacing a file that is there, so
// a copy file either is complete or does not exist. Export files (export_file.h) are
// written the same way.
//
// Called by the recovery module (backups: the copies and their listing) and the export
// files, on the backup thread or the pool for blocking work; no lock is needed. Each platform build
// defines these (Windows: platform/win32/files_win32.cpp, with FlushFileBuffers and MoveFileW;
// elsewhere files.cpp). Failures are the system's text and code, "... (os error N)". Nothing
// throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/result.h"
#include "common/uuid.h"

namespace cutloom::platform {

// What the listing of copies needs to know of a folder entry, read from the entry itself:
// a link is an entry of its own kind, never the file it points to.
struct EntryFacts {
  enum class Kind { kMissing, kRegularFile, kOther };
  Kind kind = Kind::kMissing;
  int64_t modified_seconds = 0;  // last-write time, Unix seconds rounded down
  uint64_t bytes = 0;
};

// The facts of the entry at `path`; an absent entry is kMissing, not a failure.
Result<EntryFacts> read_entry_facts(const std::filesystem::path& path);

// Opens the existing file for writing, without truncating it, and flushes its data to
// the disk.
Status flush_file(const std::filesystem::path& path);

// Renames `from` to `to`; fails, and changes nothing, when `to` exists.
Status move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// The temporary files written beside a target are named prefix + UUID + ".partial";
// SQLite adds "-journal" to the name while it writes one.
inline constexpr std::string_view kPartialSuffix = ".partial";
inline constexpr std::string_view kPartialJournalSuffix = ".partial-journal";

inline bool is_partial_name(std::string_view name, std::string_view prefix) {
  constexpr std::size_t kUuidLength = 36;
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  if (name.size() < kUuidLength || !is_uuid_text(name.substr(0, kUuidLength))) return false;
  name.remove_prefix(kUuidLength);
  return name == kPartialSuffix || name == kPartialJournalSuffix;
}

// Removes the temporary files of `prefix` that a killed writer left in `folder`: regular
// files only, and only those no writer has open (Linux: an exclusive flock is free;
// Windows: the file can be deleted, which a writer's handle without delete sharing
// prevents). Nothing is reported: what cannot go now goes the next time.
void remove_abandoned_partials(const std::filesystem::path& folder, std::string_view prefix);

}  // namespace cutloom::platform
