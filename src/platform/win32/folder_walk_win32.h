// The folder walk's file system on Windows: FindFirstFileExW/FindNextFileW listings with
// the reparse tag of the find data (a name surrogate is a link or junction, never
// followed), drive-letter paths as local, `\` as separator, files and folders asked
// through a handle (links followed) and the canonical form of GetFinalPathNameByHandleW.
//
// Made once by the program's start-up. Stateless; any thread, no lock needed.
#pragma once

#include <memory>

#include "platform/folder_walk.h"

namespace cutloom::platform::win32 {

std::unique_ptr<FolderSystem> make_folder_system();

}  // namespace cutloom::platform::win32
