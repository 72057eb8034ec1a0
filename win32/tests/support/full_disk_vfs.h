// A disk that runs out of room, for the copies' tests: while a FullDiskVfs lives it is
// SQLite's default file system, and writes to files whose name holds `marker` fail with
// SQLITE_FULL once `budget` bytes of them would be passed, as writes to a full disk fail.
// Everything else goes to the system's own file system unchanged.
//
// Connections opened while it lives use it; close them before it goes. One at a time;
// test thread only.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace cutloom::testing {

class FullDiskVfs {
 public:
  FullDiskVfs(std::string marker, sqlite3_int64 budget);
  ~FullDiskVfs();
  FullDiskVfs(const FullDiskVfs&) = delete;
  FullDiskVfs& operator=(const FullDiskVfs&) = delete;

  bool registered() const { return registered_; }
  // Whether a write was refused for want of room.
  bool ran_out() const;

 private:
  bool registered_ = false;
};

}  // namespace cutloom::testing
