/*
 * Carries a page's call from its raw text to a reply. Both invoke forms pass through refuse()
 * first and end in run(), which picks the shell's handler or the command table; they differ only
 * in whether the arguments still need parsing. Failures on the way become rejections of the same
 * Reply, so each step that rejects must also end the call. call() puts a blocking wait on top of
 * invoke().
 */
#include "commands/bridge.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "common/text.h"
#include "json/raw_text.h"

namespace cutloom::commands {

namespace {

std::string arguments_error(std::string_view command, std::string_view detail) {
  return fmt::format("invalid arguments for command `{}`: {}", command, detail);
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
  // Blank text has to be caught here, because the JSON parser throws on input without a value.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return json::Value::object();
  }
  // Counted on the raw text, before a tree is built: depth 128 passes, 129 is refused.
  if (json::nesting_depth(text) > kMaxArgumentsDepth) {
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

// True means the reply is already used and the caller must return. Permission comes before the
// table lookup, so an ungranted name gets the same refusal whether or not it exists.
bool CommandBridge::refuse(std::string_view window, std::string_view command, Reply& reply) const {
  if (auto allowed = authority_.check(command, window); !allowed) {
    reply.reject(allowed.error());
    return true;
  }
  if (!is_plugin_command(command) && !table_.find(command)) {
    reply.reject(not_found_text(command));
    return true;
  }
  return false;
}

void CommandBridge::invoke(std::string_view window, std::string_view command,
                           std::string_view arguments, Reply reply) const {
  if (refuse(window, command, reply)) return;
  auto parsed = parse_arguments(command, arguments);
  if (!parsed) return reply.reject(parsed.error());
  run(window, command, std::make_shared<const json::Value>(std::move(*parsed)), std::move(reply));
}

void CommandBridge::invoke_parsed(std::string_view window, std::string_view command,
                                  std::shared_ptr<const json::Value> arguments, Reply reply) const {
  if (refuse(window, command, reply)) return;
  run(window, command, std::move(arguments), std::move(reply));
}

void CommandBridge::run(std::string_view window, std::string_view command,
                        std::shared_ptr<const json::Value> arguments, Reply reply) const {
  if (is_plugin_command(command)) {
    // refuse() lets plugin names through without a lookup, so an unset handler is caught here;
    // calling an empty std::function would throw.
    if (!shell_commands_) return reply.reject(not_found_text(command));
    return shell_commands_(window, command, *arguments, std::move(reply));
  }
  // The names are copied because the views belong to the caller, and a task may outlive them.
  Call call{std::string(command), std::string(window), app_, &states_,
            std::move(arguments), std::move(reply)};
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
  // Shared with the callback, which may still be releasing the mutex when the woken waiter returns
  // and drops its own reference.
  auto pending = std::make_shared<Pending>();
  invoke(window, command, arguments, Reply([pending](Answer given) {
           std::lock_guard lock(pending->mutex);
           pending->answer = std::move(given);
           pending->answered.notify_one();
         }));
  std::unique_lock lock(pending->mutex);
  // The predicate also covers an answer given before the wait begins.
  pending->answered.wait(lock, [&] { return pending->answer.has_value(); });
  return std::move(*pending->answer);
}

}  // namespace cutloom::commands
