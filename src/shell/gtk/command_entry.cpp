/*
 * Connects page messages to the command layer. make_command_entry picks one of two entries: one
 * that passes each call to the command bridge, or, when the permission authority cannot be built,
 * one that refuses each call with the reason. Commands that belong to the shell come back from the
 * bridge to GtkApp, whose answer is handed to the bridge's reply.
 */
#include "shell/gtk/command_entry.h"

#include "commands/authority.h"
#include "commands/bridge.h"
#include "commands/dispatch.h"
#include "common/error_line.h"
#include "common/task_runtime.h"
#include "desktop/command_table.h"

namespace cutloom::shell {
namespace {

// The command layer of the program: the permission authority, the table, the runtime of
// the asynchronous commands and the bridge over them, with the shell's own commands
// served by the GTK shell.
class BridgeEntry final : public ProgramCommandEntry {
 public:
  BridgeEntry(GtkApp& app, commands::CommandAuthority authority)
      : authority_(std::move(authority)),
        table_(desktop::built_in_commands()),
        bridge_(authority_, table_, runtime_, &app, app.state()) {
    bridge_.set_shell_commands([&app](std::string_view window, std::string_view command,
                                      const json::Value& arguments, commands::Reply reply) {
      // Copies of the answer function below all share this one reply. GtkApp calls it before
      // serve_shell_command returns, with text that is already JSON.
      auto shared = std::make_shared<commands::Reply>(std::move(reply));
      app.serve_shell_command(std::string(window), std::string(command), arguments,
                              [shared](bool resolved, std::string json) {
                                shared->answer(commands::Answer{resolved, std::move(json)});
                              });
    });
  }

  CommandEntry entry() override {
    // The returned function captures this, so the entry object must outlive every copy of it.
    return [this](const std::string& window, const std::string& command, const std::string& args,
                  PageAnswerFn answer) {
      bridge_.invoke(window, command, args,
                     commands::Reply([answer = std::move(answer)](commands::Answer made) {
                       answer(made.resolved, std::move(made.json));
                     }));
    };
  }

 private:
  commands::CommandAuthority authority_;
  commands::CommandTable table_;
  TaskRuntime runtime_;
  // Declared last because it is constructed from the members above: they are initialized before it
  // and destroyed after it.
  commands::CommandBridge bridge_;
};

// Without an authority no page command may run: every call is refused.
class RefusingEntry final : public ProgramCommandEntry {
 public:
  explicit RefusingEntry(std::string reason) : reason_(std::move(reason)) {}
  CommandEntry entry() override {
    return [this](const std::string&, const std::string&, const std::string&, PageAnswerFn answer) {
      // The page expects JSON, so the reason is sent as a quoted string: no access becomes "no
      // access".
      answer(false, nlohmann::json(reason_).dump());
    };
  }

 private:
  std::string reason_;
};

}  // namespace

std::unique_ptr<ProgramCommandEntry> make_command_entry(GtkApp& app) {
  auto authority = commands::built_in_authority();
  // A failure here does not stop the program: the caller still gets a usable entry, never null,
  // and the reason goes both to the error output and to each page call.
  if (!authority) {
    write_error_line("Command permissions: ", authority.error());
    return std::make_unique<RefusingEntry>(authority.error());
  }
  return std::make_unique<BridgeEntry>(app, std::move(*authority));
}

}  // namespace cutloom::shell
