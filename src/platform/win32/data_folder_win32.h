// The program's data folder on Windows: the user's local application data folder (the
// known folder LocalAppData, not the roaming one) joined with the application identifier.
//
// Called once by the Windows program's start-up, for the setup step that creates the
// folder and opens the store in it. Stateless; any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace cutloom::platform::win32 {

// Fails with the system's text when the known folder cannot be read.
Result<std::filesystem::path> local_app_data_folder(std::string_view identifier);

}  // namespace cutloom::platform::win32
