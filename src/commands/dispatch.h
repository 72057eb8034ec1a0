// The command dispatcher: the table of commands and `invoke_handler`, which runs one
// call through it.
//
// The bridge (src/commands/bridge.h) calls invoke_handler after the permission check.
// A synchronous command is read, run and answered before invoke_handler returns; an
// asynchronous one becomes a task of the runtime that owns the call and answers when it
// ends (its body, for the blocking ones, as a job on the runtime's pool). Whatever a
// body throws is answered with the task's fault text and goes no further. The
// dispatcher takes no lock and keeps nothing between calls; any thread may call it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command.h"
#include "commands/reply.h"
#include "common/task_runtime.h"

namespace cutloom::commands {

class CommandTable {
 public:
  // Adds a command; a second command of the same name replaces the first (tests put
  // stand-in bodies over the table's own this way).
  void add(Command command);
  // Exact, case-sensitive match; null when the table has no such name.
  std::shared_ptr<const Command> find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, std::shared_ptr<const Command>, std::less<>> commands_;
};

// One call as the dispatcher receives it. The name, label and arguments are owned, so
// that an asynchronous command's task can keep them.
struct Call {
  std::string command;
  std::string window;
  shell::App* app = nullptr;
  shell::StateRegistry* states = nullptr;
  // Null for a call that carried a raw byte payload instead of JSON.
  std::shared_ptr<const json::Value> arguments;
  Reply reply;
};

// True when the table holds the name: the call has then been answered, or will be by
// its task. False otherwise: the call (and its reply) are left untouched.
bool invoke_handler(const CommandTable& table, TaskRuntime& runtime, Call& call);

}  // namespace cutloom::commands
