#include "shell/page_bridge.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "common/text.h"
#include "json/raw_text.h"

namespace cutloom::shell {
namespace {

// Missing or null `filters` means none. A filter may lack a name, which then stays empty, but not
// `extensions`; one bad entry fails the whole list.
Result<std::vector<FileFilter>> read_filters(const nlohmann::json& options) {
  std::vector<FileFilter> filters;
  auto found = options.find("filters");
  if (found == options.end() || found->is_null()) return filters;
  if (!found->is_array()) return fail("`filters` must be a list");
  for (const auto& entry : *found) {
    if (!entry.is_object()) return fail("a filter must be an object");
    FileFilter filter;
    if (auto name = entry.find("name"); name != entry.end() && name->is_string()) {
      filter.name = name->get<std::string>();
    }
    auto extensions = entry.find("extensions");
    if (extensions == entry.end() || !extensions->is_array()) {
      return fail("a filter needs `extensions`");
    }
    for (const auto& extension : *extensions) {
      if (!extension.is_string()) return fail("an extension must be a text");
      filter.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the array of args.<argument> stands in the text (its "[" and "]"), with its
// elements, when every element is a byte value written plainly; nothing otherwise.
// Strings are stepped over, so a path that holds the same characters is never taken for
// the array.
struct ByteArraySpan {
  std::size_t open = 0;
  std::size_t close = 0;
  std::vector<std::uint8_t> bytes;
};

std::optional<ByteArraySpan> find_byte_array(std::string_view text, std::string_view argument) {
  std::size_t depth = 0;
  std::string_view last_string;
  std::string_view args_key;  // the root's key whose value is being read at depth 2
  std::string_view root_key;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t start = ++i;
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      if (i >= text.size()) return std::nullopt;
      last_string = text.substr(start, i - start);
    } else if (c == ':') {
      if (depth == 1) root_key = last_string;
      std::size_t j = i + 1;
      while (j < text.size() && is_json_space(text[j])) ++j;
      if (depth == 2 && args_key == "args" && last_string == argument && j < text.size() &&
          text[j] == '[') {
        ByteArraySpan span;
        span.open = j;
        span.bytes.reserve((text.size() - j) / 2);
        std::size_t k = j + 1;
        while (k < text.size() && is_json_space(text[k])) ++k;
        if (k < text.size() && text[k] == ']') {
          span.close = k;
          return span;
        }
        while (k < text.size()) {
          const std::size_t first = k;
          unsigned value = 0;
          while (k < text.size() && k - first < 4 && text[k] >= '0' && text[k] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[k] - '0');
            ++k;
          }
          const std::size_t digits = k - first;
          if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[first] == '0')) {
            return std::nullopt;
          }
          span.bytes.push_back(static_cast<std::uint8_t>(value));
          while (k < text.size() && is_json_space(text[k])) ++k;
          if (k < text.size() && text[k] == ']') {
            span.close = k;
            return span;
          }
          if (k >= text.size() || text[k] != ',') return std::nullopt;
          ++k;
          while (k < text.size() && is_json_space(text[k])) ++k;
        }
        return std::nullopt;
      }
    } else if (c == '{' || c == '[') {
      ++depth;
      if (depth == 2) args_key = c == '{' ? root_key : std::string_view();
    } else if (c == '}' || c == ']') {
      if (depth == 0) return std::nullopt;
      --depth;
    }
  }
  return std::nullopt;
}

// The message with its binary argument read as one binary value: the byte values in one
// tight pass, the small rest of the message by the ordinary parser. Discarded when the
// argument is not a plain array of byte values (or the rest does not parse).
nlohmann::json read_with_binary(std::string_view text, std::string_view argument) {
  auto span = find_byte_array(text, argument);
  if (!span) return nlohmann::json(nlohmann::json::value_t::discarded);
  std::string rest;
  rest.reserve(text.size() - (span->close - span->open) + 2);
  rest.append(text.substr(0, span->open)).append("[]").append(text.substr(span->close + 1));
  auto parsed = nlohmann::json::parse(rest, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_object()) {
    auto args = parsed.find("args");
    auto bytes = args != parsed.end() && args->is_object() ? args->find(argument) : args;
    // The array read is the one the parser sees (no second key of that name came after it).
    if (args != parsed.end() && bytes != args->end() && bytes->is_array() && bytes->empty()) {
      *bytes = nlohmann::json::binary(std::move(span->bytes));
      return parsed;
    }
  }
  return nlohmann::json(nlohmann::json::value_t::discarded);
}

// The command a message names first, as the page writes it ({"cmd":"name",...): the one
// its room is asked for. Empty for a message that starts otherwise.
std::string_view leading_command(std::string_view text) {
  static constexpr std::string_view kStart = R"({"cmd":")";
  if (!text.starts_with(kStart)) return {};
  const std::size_t end = text.find_first_of("\"\\", kStart.size());
  if (end == std::string_view::npos || text[end] != '"' || end + 1 >= text.size() ||
      text[end + 1] != ',') {
    return {};
  }
  return text.substr(kStart.size(), end - kStart.size());
}

// An empty result reaches the page as null, which keeps it apart from the error of a failed
// dialog.
nlohmann::json optional_path(const std::optional<std::string>& path) {
  return path ? nlohmann::json(*path) : nlohmann::json(nullptr);
}

}  // namespace

bool is_own_page_uri(std::string_view uri, std::string_view development_origin) {
  auto under = [&](std::string_view origin) {
    return !origin.empty() && uri.size() > origin.size() && uri.starts_with(origin) &&
           uri[origin.size()] == '/';
  };
  // under() looks for the slash itself, so one at the end of the origin would make it ask for two.
  // An empty origin matches nothing.
  if (!development_origin.empty() && development_origin.ends_with('/')) {
    development_origin.remove_suffix(1);
  }
  return under(kPageOrigin) || under(development_origin);
}

std::string page_path_of(std::string_view uri) {
  auto scheme = uri.find("://");
  if (scheme == std::string_view::npos) return "/";
  auto path_start = uri.find('/', scheme + 3);
  if (path_start == std::string_view::npos) return "/";
  auto path = uri.substr(path_start);
  path = path.substr(0, path.find_first_of("?#"));
  return std::string(path);
}

Result<PageMessage> parse_page_message(std::string_view text, const BinaryRooms& rooms) {
  const std::string_view first = leading_command(text);
  const std::optional<BinaryRoom> room =
      rooms && !first.empty() ? rooms(first) : std::optional<BinaryRoom>();
  const std::size_t limit =
      room ? std::max(kMaxMessageBytes,
                      kBinaryCharactersPerByte * room->max_bytes + kBinaryEnvelopeBytes)
           : kMaxMessageBytes;
  if (text.size() > limit) return fail("the message is too large");
  if (!text::is_valid_utf8(text)) return fail("the message is not valid UTF-8");
  if (json::nesting_depth(text) > kMaxMessageDepth) return fail("the message is nested too deeply");
  auto parsed = room ? read_with_binary(text, room->argument)
                     : nlohmann::json(nlohmann::json::value_t::discarded);
  if (parsed.is_discarded()) {
    // The room is for byte values read as bytes: anything else larger than an ordinary
    // message would become a tree of tens of millions of values.
    if (text.size() > kMaxMessageBytes) return fail("the message is too large");
    parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  }
  if (parsed.is_discarded() || !parsed.is_object()) return fail("the message is not a JSON object");
  auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string()) return fail("the message names no command");
  // A second "cmd" further on does not carry the room over to another command.
  if (text.size() > kMaxMessageBytes && cmd->get_ref<const std::string&>() != first) {
    return fail("the message is too large");
  }
  PageMessage message;
  message.command = std::move(cmd->get_ref<std::string&>());
  auto args = parsed.find("args");
  if (args == parsed.end() || args->is_null()) {
    message.arguments = std::make_shared<const nlohmann::json>(nlohmann::json::object());
  } else if (args->is_object()) {
    message.arguments = std::make_shared<const nlohmann::json>(std::move(*args));
  } else {
    return fail("the message's arguments are not an object");
  }
  return message;
}

// `json` goes in unchanged, so it must already be complete JSON: `5` with resolved true gives
// {"ok":5}.
std::string reply_text(bool resolved, std::string_view json) {
  std::string out = resolved ? R"({"ok":)" : R"({"error":)";
  out += json;
  out += '}';
  return out;
}

std::string dispatch_script(const Payload& message) {
  auto text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Dumped once more, the text becomes a string literal with every quote and control
  // character escaped; ensure_ascii also escapes U+2028/2029.
  return "window.__cutloomDispatch(" +
         nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ")";
}

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool fine = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '/' || c == ':' || c == '_';
    if (!fine) return false;
  }
  return true;
}

Result<std::uint64_t> EventSubscriptions::listen(const std::string& window,
                                                 const std::string& event, std::int64_t handler) {
  if (!is_valid_event_name(event)) return fail("invalid event name `" + event + "`");
  std::lock_guard lock(mutex_);
  // One counter serves all windows and forget() does not reset it, so a late unlisten from an old
  // page cannot hit a newer subscription.
  std::uint64_t id = next_id_++;
  by_window_[window].emplace(event, Subscription{id, handler});
  return id;
}

void EventSubscriptions::unlisten(const std::string& window, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto found = by_window_.find(window);
  if (found == by_window_.end()) return;
  // Only the caller's own window is searched, so a page cannot end another window's subscription.
  // An unknown id changes nothing.
  std::erase_if(found->second, [id](const auto& entry) { return entry.second.id == id; });
}

// ShellWindow calls this when a document starts loading, when the web process ends and when the
// window is destroyed: the handler numbers mean nothing to the next document.
void EventSubscriptions::forget(const std::string& window) {
  std::lock_guard lock(mutex_);
  by_window_.erase(window);
}

// Returns copies, so the caller works without the lock; a subscription removed right afterwards
// may still be sent this event.
std::vector<Subscription> EventSubscriptions::matching(const std::string& window,
                                                       const std::string& event) const {
  std::lock_guard lock(mutex_);
  std::vector<Subscription> out;
  auto found = by_window_.find(window);
  if (found == by_window_.end()) return out;
  auto [begin, end] = found->second.equal_range(event);
  for (auto it = begin; it != end; ++it) out.push_back(it->second);
  return out;
}

std::vector<Payload> EventSubscriptions::event_messages(const std::string& window,
                                                        const std::string& event,
                                                        const Payload& payload) const {
  std::vector<Payload> out;
  for (const auto& subscription : matching(window, event)) {
    out.push_back({{"kind", "event"},
                   {"event", event},
                   {"id", subscription.id},
                   {"handler", subscription.handler},
                   {"payload", payload}});
  }
  return out;
}

Payload channel_message(std::uint64_t channel, std::uint64_t index, const Payload& message) {
  return {{"kind", "channel"}, {"channel", channel}, {"index", index}, {"message", message}};
}

Payload channel_end(std::uint64_t channel, std::uint64_t index) {
  return {{"kind", "channel"}, {"channel", channel}, {"index", index}, {"end", true}};
}

// These names must match the branches of serve_shell_command(): one added only here would get its
// "not found" error when passed on.
bool is_shell_command(std::string_view command) {
  return command == "plugin:event|listen" || command == "plugin:event|unlisten" ||
         command == "plugin:app|version" || command == "plugin:dialog|open" ||
         command == "plugin:dialog|save";
}

Result<nlohmann::json> serve_shell_command(App& app, EventSubscriptions& subscriptions,
                                           const std::string& window, std::string_view command,
                                           const nlohmann::json& arguments) {
  // Static, because the references below may bind to it. Arguments that are not an object count as
  // empty, so a command that needs a field reports that field as missing.
  static const nlohmann::json kEmpty = nlohmann::json::object();
  const nlohmann::json& args = arguments.is_object() ? arguments : kEmpty;
  if (command == "plugin:app|version") return nlohmann::json(app.version());
  if (command == "plugin:event|listen") {
    auto event = args.find("event");
    auto handler = args.find("handler");
    if (event == args.end() || !event->is_string()) return fail("listen needs an `event` text");
    if (handler == args.end() || !handler->is_number_integer()) {
      return fail("listen needs a `handler` number");
    }
    auto id = subscriptions.listen(window, event->get<std::string>(), handler->get<std::int64_t>());
    if (!id) return fail(id.error());
    return nlohmann::json(*id);
  }
  if (command == "plugin:event|unlisten") {
    auto id = args.find("eventId");
    // Ids are unsigned, so -1 or 1.5 is refused here. A well-formed id that is not known still
    // gets the null answer.
    if (id == args.end() || !id->is_number_unsigned()) return fail("unlisten needs an `eventId`");
    subscriptions.unlisten(window, id->get<std::uint64_t>());
    return nlohmann::json(nullptr);
  }
  if (command == "plugin:dialog|open" || command == "plugin:dialog|save") {
    // `args` is constant, and operator[] on a constant object needs the key to exist, so
    // contains() has to come first.
    const nlohmann::json& options =
        args.contains("options") && args["options"].is_object() ? args["options"] : kEmpty;
    auto filters = read_filters(options);
    if (!filters) return fail(filters.error());
    if (command == "plugin:dialog|open") {
      OpenDialogOptions open;
      if (auto directory = options.find("directory"); directory != options.end()) {
        if (!directory->is_boolean()) return fail("`directory` must be true or false");
        open.directory = directory->get<bool>();
      }
      open.filters = std::move(*filters);
      auto chosen = app.open_dialog(open);
      if (!chosen) return fail(chosen.error());
      return optional_path(*chosen);
    }
    SaveDialogOptions save;
    // Unlike `directory` above, a `defaultPath` of the wrong type is passed over without an error.
    if (auto name = options.find("defaultPath"); name != options.end() && name->is_string()) {
      save.default_path = name->get<std::string>();
    }
    save.filters = std::move(*filters);
    auto chosen = app.save_dialog(save);
    if (!chosen) return fail(chosen.error());
    return optional_path(*chosen);
  }
  return fail(fmt::format("Command {} not found", command));
}

void answer_shell_command(App& app, EventSubscriptions& subscriptions, const std::string& window,
                          const std::string& command, const nlohmann::json& arguments,
                          PageAnswerFn answer) {
  // The dialogs are modal and need the loop; the rest is quick either way.
  auto served = std::make_shared<Result<nlohmann::json>>(fail("unanswered"));
  auto ran = app.run_on_loop(
      [&] { *served = serve_shell_command(app, subscriptions, window, command, arguments); });
  if (!ran) {
    answer(false, nlohmann::json(ran.error()).dump());
  } else if (*served) {
    answer(true, (*served)->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  } else {
    answer(false, nlohmann::json(served->error())
                      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
}

}  // namespace cutloom::shell
