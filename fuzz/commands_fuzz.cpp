// Fuzzes the command bridge: arbitrary window labels, command names and argument bytes,
// over the program's permissions and table, with stand-in bodies (of the real argument
// kinds, injected values and guards) for the commands whose bodies need a shell or a
// store. Every call must be answered, and its answer must be one JSON value (a string
// when rejected); sanitizers and the engine's timeout catch the rest.
//
// Input: byte 0 picks the window (one of the four, none, or the next bytes as a label),
// byte 1 the command (one of the known names, or the next bytes as a name); the rest is
// the arguments text. A byte 0 of 0xFF takes the page's road instead: the rest is the
// whole message as WebKitGTK hands it over from the main window ({"cmd":..,"args":..}),
// checked and parsed once by the shell's half of the bridge and then handed on parsed.
#include <cstddef>
#include <cstdint>
#include <future>
#include <stdexcept>
#include <string>
#include <string_view>

#include "commands/bridge.h"
#include "desktop/command_entry.h"
#include "desktop/command_table.h"
#include "projects/export.h"
#include "shell/page_bridge.h"

namespace cutloom::fuzzing {
// Stands in for a real enumerated argument, so that the enum kind is fuzzed as well;
// open_project_folder below takes it.
enum class Folder { kSource, kExport };
}  // namespace cutloom::fuzzing

template <>
struct cutloom::json::EnumNames<cutloom::fuzzing::Folder> {
  // The order follows the enumerators: index 0 is kSource, index 1 is kExport.
  static constexpr std::array<std::string_view, 2> names = {"source", "export"};
};

namespace {

using namespace cutloom;
using namespace cutloom::commands;
using namespace cutloom::json::kind;

// Byte 0 is an index here: 0 to 3 pick a label, and 4, the array's size, stands for no window.
// Adding a label moves that boundary and changes what saved inputs mean.
constexpr std::string_view kWindows[] = {"main", "launcher", "switcher", "startup"};

constexpr std::string_view kNames[] = {"overview",
                                       "library",
                                       "categories",
                                       "session_history",
                                       "save_settings",
                                       "set_global_shortcut",
                                       "toggle_pause",
                                       "pause_for",
                                       "launcher_state",
                                       "switcher_state",
                                       "open_switcher",
                                       "close_switcher",
                                       "open_launcher",
                                       "close_launcher",
                                       "activate_application",
                                       "repair_from_launcher",
                                       "launch_application",
                                       "save_application",
                                       "remove_application",
                                       "repair_application",
                                       "pin_application",
                                       "complete_onboarding",
                                       "add_detected",
                                       "scan_applications",
                                       "find_replacement",
                                       "save_workset",
                                       "remove_workset",
                                       "run_workset",
                                       "edit_session",
                                       "session_project_spans",
                                       "transfer_session_time",
                                       "prepare_unassigned_session",
                                       "dismiss_unassigned_session",
                                       "save_project",
                                       "select_project",
                                       "set_project_archived",
                                       "save_project_workspace",
                                       "continue_project",
                                       "open_project_folder",
                                       "project_report",
                                       "export_project",
                                       "save_project_pdf",
                                       "backup_database",
                                       "backup_status",
                                       "restore_backup",
                                       "desktop_update_status",
                                       "startup_update_progress",
                                       "check_desktop_update",
                                       "install_desktop_update",
                                       "account_status",
                                       "account_begin",
                                       "account_connection",
                                       "account_sign_out",
                                       "account_open_browser",
                                       "open_slopeforge_download",
                                       "plugin:app|version",
                                       "plugin:dialog|open",
                                       "plugin:dialog|save",
                                       "plugin:event|listen",
                                       "plugin:event|unlisten"};

// A body that fails abnormally on request, to keep the fault road under the fuzzer.
std::string echo(std::string text) {
  // The message holds quotes and a line break, so an answer that carries it is valid JSON only if
  // the text is escaped.
  if (text == "panic") throw std::runtime_error("panic \"" + text + "\"\n");
  // An int does not derive from std::exception, so a handler for that type misses it and only a
  // catch-all stops it.
  if (text == "throw") throw 1;
  if (text == "fail") return text;
  return text;
}

void add_stand_ins(CommandTable& table) {
  table.add(sync_command(
      "overview", [](shell::App&) { return 0; }, commands::app()));
  table.add(sync_command(
      "set_global_shortcut",
      [](std::string shortcut, bool launcher) { return echo(shortcut) + (launcher ? "L" : "S"); },
      arg<Text>("shortcut"), arg<OptionalBool>("launcher")));
  for (const char* name : {"activate_application", "launch_application", "remove_application",
                           "remove_workset", "continue_project"}) {
    table.add(sync_command(name, echo, arg<Text>("id")));
  }
  table.add(sync_command(
      "repair_application",
      [](std::string id, std::string path) -> Result<std::string> {
        if (id == "fail") return fail("Программа не найдена.");
        return echo(id) + path;
      },
      arg<Text>("id"), path_arg<Text>("path")));
  table.add(sync_command(
      "pin_application",
      [](std::string id, bool pinned) { return echo(id) + (pinned ? "1" : "0"); }, arg<Text>("id"),
      arg<Bool>("pinned")));
  table.add(sync_command(
      "add_detected", [](bool pin) { return pin; }, arg<OptionalBool>("pin")));
  table.add(blocking_command(
      "scan_applications",
      [](std::optional<std::string> directory) { return echo(directory.value_or("")); },
      path_arg<OptionalText>("directory")));
  table.add(blocking_command(
      "find_replacement",
      [](std::string id, std::optional<std::string> directory) {
        return echo(id) + directory.value_or("");
      },
      arg<Text>("id"), path_arg<OptionalText>("directory")));
  table.add(blocking_command("run_workset", echo, arg<Text>("id")));
  table.add(sync_command(
      "edit_session",
      [](std::int64_t id, std::optional<std::int64_t> expected) {
        return std::vector<std::int64_t>{id, expected.value_or(0)};
      },
      arg<I64>("id"), arg<OptionalI64>("expectedEditId")));
  table.add(sync_command(
      "session_project_spans", [](std::int64_t id) { return id; }, arg<I64>("id")));
  table.add(sync_command(
      "save_project",
      [](std::optional<std::string> id, std::string name, std::string client,
         std::optional<std::string> due) {
        return id.value_or("") + echo(name) + client + due.value_or("");
      },
      arg<OptionalText>("id"), arg<Text>("name"), arg<Text>("client"),
      arg<OptionalText>("dueDate")));
  table.add(sync_command(
      "select_project", [](std::optional<std::string> id) { return id; }, arg<OptionalText>("id")));
  table.add(sync_command(
      "set_project_archived",
      [](std::string id, bool archived) { return echo(id) + (archived ? "a" : ""); },
      arg<Text>("id"), arg<Bool>("archived")));
  table.add(sync_command(
      "open_project_folder",
      [](std::string id, fuzzing::Folder folder) {
        return echo(id) + (folder == fuzzing::Folder::kSource ? "s" : "e");
      },
      arg<Text>("id"), arg<Enum<fuzzing::Folder>>("folder")));
  table.add(sync_command(
      "project_report",
      [](std::string id, std::int64_t from, std::int64_t to) {
        return echo(id) + std::to_string(to - from);
      },
      arg<Text>("id"), arg<I64>("from"), arg<I64>("to")));
  table.add(blocking_command(
      "export_project",
      [](shell::App&, std::string, std::int64_t, std::int64_t, std::string) { return 0; },
      commands::app(), arg<Text>("id"), arg<I64>("from"), arg<I64>("to"), path_arg<Text>("path")));
  table.add(blocking_command(
      "save_project_pdf",
      [](std::string path, std::vector<std::uint8_t> bytes) {
        return echo(path) + std::to_string(bytes.size());
      },
      path_arg<Text>("path"), large_bytes_arg("bytes", projects::kMaxPdfBytes)));
  table.add(blocking_command("backup_database", echo, path_arg<Text>("path")));
  table.add(blocking_command(
      "restore_backup",
      [](std::optional<std::string> id, std::optional<std::string> path) {
        return echo(id.value_or("")) + path.value_or("");
      },
      arg<OptionalText>("id"), path_arg<OptionalText>("path")));
  const std::string update(kUpdateGuardText);
  const std::string account(kAccountGuardText);
  table.add(sync_command(
                "desktop_update_status", [](CallingWindow w) { return w.label; }, window())
                .guarded("main", update));
  table.add(sync_command(
                "startup_update_progress", [](CallingWindow) { return std::monostate{}; }, window())
                .guarded("startup", std::string(kStartupGuardText)));
  table.add(task_command(
                "install_desktop_update",
                [](CallingWindow, std::string version) { return echo(version); }, window(),
                arg<Text>("version"))
                .guarded("main", update));
  for (const char* name : {"account_status", "account_begin", "account_sign_out"}) {
    table.add(task_command(
                  name, [](CallingWindow w) { return w.label; }, window())
                  .guarded("main", account));
  }
  table.add(task_command(
                "account_open_browser", [](CallingWindow, bool profile) { return profile; },
                window(), arg<Bool>("profile"))
                .guarded("main", account));
  table.add(sync_command(
                "open_slopeforge_download", [](CallingWindow) -> Status { return ok(); }, window())
                .guarded("main", account));
}

struct World {
  World()
      : authority(std::move(built_in_authority().value())), table(desktop::built_in_commands()) {
    add_stand_ins(table);
    bridge = std::make_unique<CommandBridge>(authority, table, runtime, nullptr, registry);
    // Commands handed to the shell get their arguments back as the answer, so parsed values are
    // written out as JSON again and check_answer sees the result.
    bridge->set_shell_commands([](std::string_view, std::string_view, const json::Value& args,
                                  Reply reply) { reply.resolve(json::write_json(args)); });
  }
  CommandAuthority authority;
  CommandTable table;
  TaskRuntime runtime{RuntimeOptions{2, 4}};
  shell::StateRegistry registry;
  std::unique_ptr<CommandBridge> bridge;
};

// Left alive at exit: the runtime's threads must not meet destroyed statics.
World& world() {
  // Created on the first input and reused from then on, so whatever state the bridge or registry
  // keeps carries over between inputs.
  static World* instance = new World();
  return *instance;
}

// Cuts up to count bytes off the front of input and returns them as a view without copying. Asking
// for 5 bytes of abc gives abc and leaves input empty. The view is valid only as long as the
// engine's buffer.
std::string_view take_bytes(std::string_view& input, std::size_t count) {
  count = std::min(count, input.size());
  std::string_view part = input.substr(0, count);
  input.remove_prefix(count);
  return part;
}

}  // namespace

constexpr unsigned char kWholeMessage = 0xFF;

// A trap kills the process, which the engine records as a crash with its input. The accept call
// goes first because parse throws on malformed text. A resolved answer may be any JSON value, a
// rejected one must be a string.
void check_answer(const Answer& answer) {
  if (!nlohmann::json::accept(answer.json)) __builtin_trap();
  if (!answer.resolved && !nlohmann::json::parse(answer.json).is_string()) __builtin_trap();
}

// The page's road: a refused message is answered with its text, a taken one reaches the
// bridge as a value, never as text again.
void fuzz_whole_message(std::string_view text) {
  auto message = shell::parse_page_message(text, desktop::binary_rooms_of(world().table));
  if (!message) {
    check_answer(Answer{false, nlohmann::json(message.error()).dump()});
    return;
  }
  if (!message->arguments || !message->arguments->is_object()) __builtin_trap();
  std::promise<Answer> promise;
  auto future = promise.get_future();
  int answers = 0;
  world().bridge->invoke_parsed("main", message->command, std::move(message->arguments),
                                Reply([&](Answer answer) {
                                  ++answers;
                                  promise.set_value(std::move(answer));
                                }));
  Answer answer = future.get();
  if (answers != 1) __builtin_trap();
  check_answer(answer);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Tested before the length check, so a lone 0xFF still runs, as an empty message. The cast
  // matters because plain char may be signed, and then 0xFF would compare as -1.
  if (!input.empty() && static_cast<unsigned char>(input[0]) == kWholeMessage) {
    fuzz_whole_message(input.substr(1));
    return 0;
  }
  // Both picking bytes are needed on this road; shorter inputs are skipped.
  if (input.size() < 2) return 0;
  auto window_pick = static_cast<unsigned char>(input[0]);
  auto command_pick = static_cast<unsigned char>(input[1]);
  input.remove_prefix(2);
  std::string_view window;
  // 4 leaves the window empty. From 5 on the label is spelled by the input, up to 15 bytes: 20 %
  // 16 takes 4 bytes, and 16 takes none.
  if (window_pick < std::size(kWindows)) {
    window = kWindows[window_pick];
  } else if (window_pick != std::size(kWindows)) {
    window = take_bytes(input, window_pick % 16);
  }
  // Taken after the label, so its bytes follow the label's. With picks 20 and 5 and the text
  // main{}, the window is main, the command is set_global_shortcut and {} is left as arguments. A
  // pick of 64 gives an empty name.
  std::string_view command = command_pick < std::size(kNames)
                                 ? kNames[command_pick]
                                 : take_bytes(input, command_pick % 32);

  std::promise<Answer> promise;
  auto future = promise.get_future();
  int answers = 0;
  // The arguments go in as raw text here, so the bridge does the parsing itself and malformed JSON
  // has to be answered as well.
  world().bridge->invoke(window, command, input, Reply([&](Answer answer) {
                           ++answers;
                           promise.set_value(std::move(answer));
                         }));
  Answer answer = future.get();
  if (answers != 1) __builtin_trap();
  check_answer(answer);
  return 0;
}
