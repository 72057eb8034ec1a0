// The file system port of the copies: the two steps of making a backup file whose
// guarantee each system gives with its own calls. A copy is written under a temporary
// name, flushed, then moved to its name without ever replacing a file that is there, so
// a copy file either is complete or does not exist.
//
// Called by the recovery module (backups: the copies and their listing), on the backup thread or
// the pool for blocking work; no lock is needed. Each platform build defines these (Windows:
// platform/win32/files_win32.cpp, with FlushFileBuffers and MoveFileW; elsewhere
// files.cpp). Failures are the system's text and code, "... (os error N)". Nothing throws.
#pragma once

#include <cstdint>
#include <filesystem>

#include "common/result.h"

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

}  // namespace cutloom::platform
