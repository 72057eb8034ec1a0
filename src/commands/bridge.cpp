#include "commands/bridge.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "common/text.h"

namespace cutloom::commands {

namespace {

std::string arguments_error(std::string_view command, std::string_view detail) {
  return fmt::format("invalid arguments for command `{}`: {}", command, detail);
}

// The deepest nesting of arrays and objects, counted outside strings. The parser below
// recurses once per level, so this runs first and keeps a crafted text off the stack.
std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

bool is_plugin_command(std::string_view command) { return command.starts_with("plugin:"); }

}  // namespace

Result<json::Value> parse_arguments(std::string_view command, std::string_view text) {
  if (text.size() > kMaxArgumentsBytes) {
    return fail(arguments_error(
        command, fmt::format("the text is longer than {} bytes", kMaxArgumentsBytes)));
  }
  if (!text::is_valid_utf8(text)) {
    return fail(arguments_error(command, "the text is not valid UTF-8"));
  }
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return json::Value::object();
  }
  if (nesting_depth(text) > kMaxArgumentsDepth) {
    return fail(arguments_error(
        command,
        fmt::format("arrays and objects are nested deeper than {} levels", kMaxArgumentsDepth)));
  }
  try {
    return json::Value::parse(text);
  } catch (const nlohmann::json::exception& error) {
    // "[json.exception.parse_error.101] parse error at ...": the bracket is noise here.
    std::string_view message = error.what();
    if (auto end = message.find("] "); message.starts_with("[json.") && end != message.npos) {
      message.remove_prefix(end + 2);
    }
    return fail(arguments_error(command, message));
  }
}

CommandBridge::CommandBridge(const CommandAuthority& authority, const CommandTable& table,
                             TaskRuntime& runtime, shell::App* app, shell::StateRegistry& states)
    : authority_(authority), table_(table), runtime_(runtime), app_(app), states_(states) {}

void CommandBridge::invoke(std::string_view window, std::string_view command,
                           std::string_view arguments, Reply reply) const {
  if (auto allowed = authority_.check(command, window); !allowed) {
    return reply.reject(allowed.error());
  }
  bool plugin = is_plugin_command(command);
  if (!plugin && !table_.find(command)) return reply.reject(not_found_text(command));
  auto parsed = parse_arguments(command, arguments);
  if (!parsed) return reply.reject(parsed.error());
  if (plugin) {
    if (!shell_commands_) return reply.reject(not_found_text(command));
    return shell_commands_(window, command, *parsed, std::move(reply));
  }
  Call call{std::string(command),
            std::string(window),
            app_,
            &states_,
            std::make_shared<const json::Value>(std::move(*parsed)),
            std::move(reply)};
  if (!invoke_handler(table_, runtime_, call)) call.reply.reject(not_found_text(command));
}

Answer CommandBridge::call(std::string_view window, std::string_view command,
                           std::string_view arguments) const {
  // Not a std::promise: its once-flag makes a futex system call for every answer, which
  // is most of what a synchronous call through here would cost.
  struct Pending {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<Answer> answer;
  };
  auto pending = std::make_shared<Pending>();
  invoke(window, command, arguments, Reply([pending](Answer given) {
           std::lock_guard lock(pending->mutex);
           pending->answer = std::move(given);
           pending->answered.notify_one();
         }));
  std::unique_lock lock(pending->mutex);
  pending->answered.wait(lock, [&] { return pending->answer.has_value(); });
  return std::move(*pending->answer);
}

}  // namespace cutloom::commands
