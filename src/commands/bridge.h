// CommandBridge: the one entry from a page's call to its answer: (window label, command
// name, JSON text of the arguments) -> exactly one Answer.
//
// The shell's page bridge hands every message of a page here, and the tests, the
// benchmark and the fuzzer call it the same way. In order: the permission check (a
// refusal answers "Command {name} not allowed by ACL"), the parsing of the arguments
// text (size, UTF-8, nesting and syntax are checked; nothing of the text reaches a body
// unparsed), then the shell's own commands go to the shell's handler and every other
// name to the dispatcher ("Command {name} not found" when it does not know the name).
// The bridge keeps references to the authority, table, runtime and registry, which must
// outlive it; it holds no lock and is called from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "commands/authority.h"
#include "commands/dispatch.h"
#include "commands/reply.h"
#include "common/task_runtime.h"
#include "json/reader.h"

namespace cutloom::commands {

// The largest arguments text taken; a PDF report sent as an array of byte values is the
// largest thing a page sends.
inline constexpr std::size_t kMaxArgumentsBytes = 32u << 20;
// Arrays and objects nested deeper than this are refused before parsing.
inline constexpr std::size_t kMaxArgumentsDepth = 128;

// Serves the shell's own commands (`plugin:app|version`, `plugin:dialog|open`, ...) once
// the permission check has let them through; it must answer the reply exactly once.
using ShellCommandHandler = std::function<void(std::string_view window, std::string_view command,
                                               const json::Value& arguments, Reply reply)>;

// Parses the arguments text of a call to `command`: an empty text is an empty object.
Result<json::Value> parse_arguments(std::string_view command, std::string_view text);

class CommandBridge {
 public:
  CommandBridge(const CommandAuthority& authority, const CommandTable& table, TaskRuntime& runtime,
                shell::App* app, shell::StateRegistry& states);

  void set_shell_commands(ShellCommandHandler handler) { shell_commands_ = std::move(handler); }

  // Answers `reply` exactly once: before returning, or later from a task.
  void invoke(std::string_view window, std::string_view command, std::string_view arguments,
              Reply reply) const;
  // The same for arguments the page road has already checked and parsed (an object); the
  // value is shared with the command's task, never parsed or written out again.
  void invoke_parsed(std::string_view window, std::string_view command,
                     std::shared_ptr<const json::Value> arguments, Reply reply) const;

  // invoke() and wait for the answer. Not for the event-loop thread of a real shell:
  // a command's task may need that loop to answer.
  Answer call(std::string_view window, std::string_view command, std::string_view arguments) const;

 private:
  // Answers the refusal when the window may not call the command or nobody serves it.
  bool refuse(std::string_view window, std::string_view command, Reply& reply) const;
  void run(std::string_view window, std::string_view command,
           std::shared_ptr<const json::Value> arguments, Reply reply) const;

  const CommandAuthority& authority_;
  const CommandTable& table_;
  TaskRuntime& runtime_;
  shell::App* app_;
  shell::StateRegistry& states_;
  ShellCommandHandler shell_commands_;
};

}  // namespace cutloom::commands
