#include "desktop/command_entry.h"

#include <system_error>

#include "commands/authority.h"
#include "commands/bridge.h"
#include "commands/dispatch.h"
#include "common/task_runtime.h"
#include "desktop/command_table.h"

namespace cutloom::desktop {
namespace {

class BridgeEntry final : public ProgramCommandEntry {
 public:
  BridgeEntry(shell::App& app, commands::CommandAuthority authority,
              shell::ShellCommandServer serve_shell)
      : authority_(std::move(authority)),
        table_(built_in_commands()),
        bridge_(authority_, table_, runtime_, &app, app.state()) {
    bridge_.set_shell_commands(
        [serve = std::move(serve_shell)](std::string_view window, std::string_view command,
                                         const json::Value& arguments, commands::Reply reply) {
          // Shared ownership lets the callback be copied while every copy still answers through
          // the one Reply.
          auto shared = std::make_shared<commands::Reply>(std::move(reply));
          serve(std::string(window), std::string(command), arguments,
                [shared](bool resolved, std::string json) {
                  shared->answer(commands::Answer{resolved, std::move(json)});
                });
        });
  }

  shell::CommandEntry entry() override {
    // Captures `this`, so the entry object must outlive the function it hands out.
    return [this](const std::string& window, const std::string& command,
                  std::shared_ptr<const nlohmann::json> arguments, shell::PageAnswerFn answer) {
      bridge_.invoke_parsed(window, command, std::move(arguments),
                            commands::Reply([answer = std::move(answer)](commands::Answer made) {
                              answer(made.resolved, std::move(made.json));
                            }));
    };
  }

  shell::BinaryRooms binary_rooms() override { return binary_rooms_of(table_); }

 private:
  // Declaration order matters: bridge_ is built from the other three members, so it comes last and
  // is destroyed first, while they still exist.
  commands::CommandAuthority authority_;
  commands::CommandTable table_;
  TaskRuntime runtime_;
  commands::CommandBridge bridge_;
};

}  // namespace

shell::BinaryRooms binary_rooms_of(const commands::CommandTable& table) {
  return [&table](std::string_view name) -> std::optional<shell::BinaryRoom> {
    auto command = table.find(name);
    if (!command || command->binary_room == 0) return std::nullopt;
    return shell::BinaryRoom{command->binary_argument, command->binary_room};
  };
}

Result<std::unique_ptr<ProgramCommandEntry>> make_command_entry(
    shell::App& app, shell::ShellCommandServer serve_shell) {
  auto authority = CUTLOOM_TRY(commands::built_in_authority());
  try {
    return std::make_unique<BridgeEntry>(app, std::move(authority), std::move(serve_shell));
  } catch (const std::system_error& error) {
    // The runtime's worker threads are made here; a refused thread ends start-up.
    return fail(std::string("the task runtime could not start: ") + error.what());
  }
}

}  // namespace cutloom::desktop
