// The copies' file steps on Windows: an entry's facts from its own attributes (a reparse
// point is not followed), the temporary file opened for writing without truncation and
// flushed with FlushFileBuffers, then MoveFileW, which never replaces an existing file;
// temporary files a killed writer left are found with FindFirstFileW and deleted.
#include <windows.h>

#include "platform/files.h"
#include "platform/win32/win32_util.h"

namespace cutloom::platform {

using win32::last_error;

namespace {

// FILETIME counts 100-nanosecond steps from 1601-01-01 UTC.
constexpr int64_t kUnixEpochTicks = 116'444'736'000'000'000;
constexpr int64_t kTicksPerSecond = 10'000'000;

int64_t unix_seconds_of(const FILETIME& time) {
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  const int64_t since_epoch = ticks - kUnixEpochTicks;
  // Rounded down, before 1970 too.
  int64_t seconds = since_epoch / kTicksPerSecond;
  if (since_epoch % kTicksPerSecond < 0) seconds -= 1;
  return seconds;
}

}  // namespace

Result<EntryFacts> read_entry_facts(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return EntryFacts{};
    return fail(win32::system_error(code));
  }
  constexpr DWORD kNotRegular =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  EntryFacts facts;
  facts.kind = (data.dwFileAttributes & kNotRegular) ? EntryFacts::Kind::kOther
                                                     : EntryFacts::Kind::kRegularFile;
  facts.modified_seconds = unix_seconds_of(data.ftLastWriteTime);
  facts.bytes = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return facts;
}

Status flush_file(const std::filesystem::path& path) {
  // OPEN_EXISTING keeps the data; FlushFileBuffers needs write access.
  win32::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return fail(last_error());
  if (!FlushFileBuffers(file.get())) return fail(last_error());
  if (!CloseHandle(file.release())) return fail(last_error());
  return ok();
}

Status move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileW(from.c_str(), to.c_str())) return fail(last_error());
  return ok();
}

void remove_abandoned_partials(const std::filesystem::path& folder, std::string_view prefix) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder / L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    constexpr DWORD kNotRegular =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    if (found.dwFileAttributes & kNotRegular) continue;
    if (!is_partial_name(win32::from_wide(found.cFileName), prefix)) continue;
    // A writer holds its file without delete sharing, so this fails while it writes.
    DeleteFileW((folder / found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace cutloom::platform
