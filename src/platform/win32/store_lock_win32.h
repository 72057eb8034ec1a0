// The store's own guard on Windows, whatever the single-instance guard decided: an
// exclusive lock (LockFileEx) on "cutloom.lock" in the data folder, held until the program
// ends. The single-instance mutex lives in the session's namespace, so a second tracker in
// another session of the same user (or one that found no first instance for any other
// reason) would otherwise open the same store and close the first one's sessions as
// "recovered". The system drops the lock with the process, so a killed program leaves the
// store free.
//
// Called once by the Windows program's setup (desktop/program_steps_win32.cpp) before the
// store is opened. No lock; any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "common/result.h"

namespace cutloom::platform::win32 {

// Owns the locked file's handle; closing it releases the lock.
class StoreLock {
 public:
  explicit StoreLock(void* handle) : handle_(handle) {}
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  ~StoreLock();

 private:
  void* handle_;
};

inline constexpr std::string_view kStoreLockName = "cutloom.lock";

// Takes the store's guard in `data_folder`; fails, naming the folder, while another
// process (or another guard of this one) holds it.
Result<std::unique_ptr<StoreLock>> lock_store_folder(const std::filesystem::path& data_folder);

}  // namespace cutloom::platform::win32
