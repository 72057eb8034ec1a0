// Writing a new file the user chose (an exported report): written whole into a hidden
// temporary file beside it, flushed to disk, then moved to its name without replacing
// anything, so the file is complete or absent even when the program is killed meanwhile.
// An existing file is never overwritten or truncated. Temporary files that a killed
// write left in the folder are removed by the next write into it.
//
// Called by the report exports on the pool for blocking work, without any lock. Each
// platform build defines it (Windows: platform/win32/export_file_win32.cpp;
// elsewhere export_file.cpp). Stateless; any thread.
#pragma once

#include <string_view>

#include "common/result.h"

namespace cutloom::platform {

// The temporary files' prefix: ".export-" + UUID + ".partial".
inline constexpr std::string_view kExportPartialPrefix = ".export-";

// The system's error text on failure ("... (os error N)"). A path holding a NUL is
// refused, never cut short.
Status write_new_file(std::string_view path, std::string_view bytes);

}  // namespace cutloom::platform
