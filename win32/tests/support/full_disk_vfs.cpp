/*
 * Wraps SQLite's default file system in one that refuses writes past a byte limit for files with a
 * marked name. The constructor fills a single static state with forwarding tables and registers it
 * as the default; the destructor puts the real one back. On open, SQLite's file object gets a
 * small header followed by the real file's object, and later calls go through the header to the
 * real methods. Only the write path adds a decision of its own. As the state is shared, a second
 * wrapper alive at the same time would overwrite the first one's.
 */
#include "support/full_disk_vfs.h"

#include <algorithm>
#include <cstring>

namespace cutloom::testing {
namespace {

// SQLite keeps pointers to `vfs` and `methods` rather than copies, so both need a fixed address
// for as long as the wrapper is registered or a file is open.
struct State {
  sqlite3_vfs* real = nullptr;
  std::string marker;
  sqlite3_int64 budget = 0;
  bool ran_out = false;
  sqlite3_vfs vfs{};
  sqlite3_io_methods methods{};
};

State state;

// The wrapper's file: our header, then the real file system's own file object.
struct LimitedFile {
  // Must stay the first member: SQLite handles the object as a sqlite3_file, and the casts back to
  // LimitedFile rely on the shared address.
  sqlite3_file base;
  sqlite3_file* real;
  bool limited;
};

sqlite3_file* real_of(sqlite3_file* file) { return reinterpret_cast<LimitedFile*>(file)->real; }

// The limit applies to where a write ends in its file, not to a running total, so rewriting an
// early page costs nothing. With a budget of 65'536, 4096 bytes at offset 61'440 end exactly on it
// and pass; the next page is refused before any byte is written.
int write_limited(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  auto* limited = reinterpret_cast<LimitedFile*>(file);
  if (limited->limited && offset + amount > state.budget) {
    state.ran_out = true;
    return SQLITE_FULL;
  }
  return limited->real->pMethods->xWrite(limited->real, data, amount, offset);
}

int open_limited(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags,
                 int* out_flags) {
  auto* limited = reinterpret_cast<LimitedFile*>(file);
  // The real object starts right behind the header, in the space that szOsFile makes SQLite
  // allocate.
  limited->real = reinterpret_cast<sqlite3_file*>(limited + 1);
  // SQLite passes a null name for temporary files; these are never limited, and the test keeps
  // strstr off a null pointer.
  limited->limited = name != nullptr && std::strstr(name, state.marker.c_str()) != nullptr;
  const int rc = state.real->xOpen(state.real, name, limited->real, flags, out_flags);
  // SQLite calls xClose after a failed open too if pMethods is set, so the header mirrors what the
  // real open left: methods if it set them, null if not.
  limited->base.pMethods = limited->real->pMethods != nullptr ? &state.methods : nullptr;
  return rc;
}

sqlite3_io_methods forwarding_methods() {
  sqlite3_io_methods m{};
  // Version 3 tells SQLite that the shared-memory methods (since 2) and xFetch and xUnfetch (since
  // 3) are filled in.
  m.iVersion = 3;
  m.xClose = [](sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); };
  m.xRead = [](sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
    return real_of(f)->pMethods->xRead(real_of(f), data, amount, offset);
  };
  m.xWrite = write_limited;
  m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
    return real_of(f)->pMethods->xTruncate(real_of(f), size);
  };
  m.xSync = [](sqlite3_file* f, int flags) {
    return real_of(f)->pMethods->xSync(real_of(f), flags);
  };
  m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
    return real_of(f)->pMethods->xFileSize(real_of(f), size);
  };
  m.xLock = [](sqlite3_file* f, int level) {
    return real_of(f)->pMethods->xLock(real_of(f), level);
  };
  m.xUnlock = [](sqlite3_file* f, int level) {
    return real_of(f)->pMethods->xUnlock(real_of(f), level);
  };
  m.xCheckReservedLock = [](sqlite3_file* f, int* out) {
    return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
  };
  m.xFileControl = [](sqlite3_file* f, int op, void* arg) {
    return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
  };
  m.xSectorSize = [](sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); };
  m.xDeviceCharacteristics = [](sqlite3_file* f) {
    return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
  };
  m.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return real_of(f)->pMethods->xShmMap(real_of(f), region, size, extend, out);
  };
  m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
    return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
  };
  m.xShmBarrier = [](sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); };
  m.xShmUnmap = [](sqlite3_file* f, int remove) {
    return real_of(f)->pMethods->xShmUnmap(real_of(f), remove);
  };
  m.xFetch = [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return real_of(f)->pMethods->xFetch(real_of(f), offset, amount, out);
  };
  m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return real_of(f)->pMethods->xUnfetch(real_of(f), offset, page);
  };
  return m;
}

}  // namespace

FullDiskVfs::FullDiskVfs(std::string marker, sqlite3_int64 budget) {
  // Looked up before registering; afterwards the default would be this wrapper, and forwarding
  // would call itself.
  state.real = sqlite3_vfs_find(nullptr);
  // With no file system to wrap, registered_ stays false and the destructor changes nothing.
  if (state.real == nullptr) return;
  state.marker = std::move(marker);
  state.budget = budget;
  state.ran_out = false;
  state.methods = forwarding_methods();
  // The real file system's own entries stay, called with its own object.
  state.vfs = sqlite3_vfs{};
  // Version 2 covers xCurrentTimeInt64, and keeps SQLite from looking for the system-call entries
  // of version 3.
  state.vfs.iVersion = 2;
  // Room for the header and the real object together; with less, the real open would write past
  // the allocation.
  state.vfs.szOsFile = static_cast<int>(sizeof(LimitedFile)) + state.real->szOsFile;
  state.vfs.mxPathname = state.real->mxPathname;
  state.vfs.zName = "cutloom-full-disk";
  state.vfs.xOpen = open_limited;
  state.vfs.xDelete = [](sqlite3_vfs*, const char* name, int sync) {
    return state.real->xDelete(state.real, name, sync);
  };
  state.vfs.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) {
    return state.real->xAccess(state.real, name, flags, out);
  };
  state.vfs.xFullPathname = [](sqlite3_vfs*, const char* name, int size, char* out) {
    return state.real->xFullPathname(state.real, name, size, out);
  };
  state.vfs.xRandomness = [](sqlite3_vfs*, int size, char* out) {
    return state.real->xRandomness(state.real, size, out);
  };
  state.vfs.xSleep = [](sqlite3_vfs*, int micros) {
    return state.real->xSleep(state.real, micros);
  };
  state.vfs.xCurrentTime = [](sqlite3_vfs*, double* out) {
    return state.real->xCurrentTime(state.real, out);
  };
  state.vfs.xGetLastError = [](sqlite3_vfs*, int size, char* out) {
    return state.real->xGetLastError(state.real, size, out);
  };
  state.vfs.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* out) {
    return state.real->xCurrentTimeInt64(state.real, out);
  };
  // The 1 makes it the default, so connections opened without naming a VFS get it.
  registered_ = sqlite3_vfs_register(&state.vfs, 1) == SQLITE_OK;
}

FullDiskVfs::~FullDiskVfs() {
  if (!registered_) return;
  sqlite3_vfs_unregister(&state.vfs);
  // Registering a known VFS again is allowed, and the 1 makes it the default once more.
  sqlite3_vfs_register(state.real, 1);
}

// The flag is sticky: set by the first refused write and cleared when the next wrapper is
// constructed.
bool FullDiskVfs::ran_out() const { return state.ran_out; }

}  // namespace cutloom::testing
