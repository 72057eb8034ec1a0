// Where the shell's save dialog opens. The pages propose a bare file name
// ("cutloom-report-2026-01-01-2026-01-31.pdf"), so without a folder of its own the dialog
// would open in the program's working folder, which the user neither chose nor sees.
//
// Called by the GTK shell's save dialog on the event loop. Pure but for reading whether
// folders exist; no locks.
#pragma once

#include <string>

namespace cutloom::shell {

// The folder of `default_path` when it is absolute and that folder exists; else
// `documents` when it is an existing folder; else `home` when it is one; else empty
// (the toolkit's own choice).
std::string save_dialog_folder(const std::string& default_path, const std::string& documents,
                               const std::string& home);

}  // namespace cutloom::shell
