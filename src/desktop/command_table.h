// The program's command table: every command whose body is built, each declared with its
// kind, injected values, arguments and guard. Only the program's wiring (the command entry,
// and the tests, fuzzer and benchmarks that stand in for it) builds it; the command layer
// itself knows no body. Built once; the table is immutable and read from any thread.
#pragma once

#include "commands/dispatch.h"
#include "projects/project_commands.h"

namespace cutloom::desktop {

commands::CommandTable built_in_commands();

// How selecting a project (from a page or the tray) stamps the launcher's recent items.
projects::bodies::RecordRecent launcher_recents();

}  // namespace cutloom::desktop
