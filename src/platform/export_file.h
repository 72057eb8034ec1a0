// Writing a new file the user chose (an exported report): created only if it does not
// exist yet, never overwriting or truncating anything, flushed to disk, and removed again
// when writing or flushing fails, so a failure leaves no partial file behind.
//
// Called by the report exports on the pool for blocking work, without any lock. Each
// platform build defines it (Windows: platform/win32/export_file_win32.cpp;
// elsewhere export_file.cpp). Stateless; any thread.
#pragma once

#include <string_view>

#include "common/result.h"

namespace cutloom::platform {

// The system's error text on failure ("... (os error N)"). A path holding a NUL is
// refused, never cut short.
Status write_new_file(std::string_view path, std::string_view bytes);

}  // namespace cutloom::platform
