// The program's command entry: what the shell's page bridge calls with each page message
// (window label, command, parsed arguments), answering exactly once.
//
// Made once by the program (and the bridge probe) after the shell is built; it owns what
// the command layer needs for the program's life: the permission authority, the table,
// the runtime of the asynchronous commands and the bridge over them. The shell's own
// commands go back to the shell through `serve_shell`. Any thread may call the entry.
#pragma once

#include <memory>

#include "commands/dispatch.h"
#include "common/result.h"
#include "shell/app.h"
#include "shell/page_bridge.h"

namespace cutloom::desktop {

class ProgramCommandEntry {
 public:
  virtual ~ProgramCommandEntry() = default;
  virtual shell::CommandEntry entry() = 0;
  // The room each command's large binary argument gets, for the shell's page road.
  virtual shell::BinaryRooms binary_rooms() = 0;
};

// The binary rooms as the table's commands declare them; the table must outlive the
// lookup. Any thread.
shell::BinaryRooms binary_rooms_of(const commands::CommandTable& table);

// Fails with the authority's text when the permission authority cannot be built: without
// it no page command may run, and the program does not start.
Result<std::unique_ptr<ProgramCommandEntry>> make_command_entry(
    shell::App& app, shell::ShellCommandServer serve_shell);

}  // namespace cutloom::desktop
