// Writing a downloaded installer where only the user can reach it: a new folder of its
// own under the temporary folder, open to the user alone, holding one new file.
//
// Called by updates/install.cpp (run_installer) on the pool for blocking work, with no
// lock held, after the signature is checked and just before the installer starts. Each
// platform build defines it (Windows: platform/win32/update_file_win32.cpp, a folder with
// a protected access list naming the user's account alone; elsewhere update_file.cpp, a
// 0700 folder from mkdtemp). Stateless; any thread; nothing throws.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace cutloom::platform {

// The file `name` with `bytes` in a new private folder; its full path, or the failure
// text ("cannot create the update folder: ...", "cannot create the installer file: ...",
// "cannot write the installer file: ..."). A file that could not be written whole is
// removed again, with its folder.
Result<std::string> write_update_file(std::string_view name, std::span<const std::uint8_t> bytes);

}  // namespace cutloom::platform
