// The program's command entry: what the GTK shell's page bridge calls with each page
// message (window label, command, arguments text), answering exactly once.
//
// Made once by the program (and the bridge probe) after the shell; it owns what the
// command layer needs for the program's life. Any thread may call the entry.
#pragma once

#include <memory>

#include "shell/gtk/gtk_app.h"

namespace cutloom::shell {

class ProgramCommandEntry {
 public:
  virtual ~ProgramCommandEntry() = default;
  virtual CommandEntry entry() = 0;
};

std::unique_ptr<ProgramCommandEntry> make_command_entry(GtkApp& app);

}  // namespace cutloom::shell
