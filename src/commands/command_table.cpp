// The commands of the program. A command joins here together with its body: one
// declaration naming its kind, injected values, arguments (in reading order) and guard.
#include "commands/dispatch.h"

namespace cutloom::commands {

CommandTable built_in_commands() {
  CommandTable table;
  return table;
}

}  // namespace cutloom::commands
