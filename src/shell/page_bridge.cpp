#include "shell/page_bridge.h"

#include <optional>

#include <fmt/format.h>

#include "common/text.h"
#include "json/raw_text.h"

namespace cutloom::shell {
namespace {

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

// Builds the message's tree like nlohmann's own parser, except that the array under
// args.bytes goes into one binary value while its elements are byte values: a PDF of
// 64 MiB would otherwise become 64 million values of 16 bytes each. An element that is
// not a byte value turns the array back into an ordinary one, so the argument reader
// refuses it with its usual text.
class ByteArrayBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit ByteArrayBuilder(nlohmann::json& root) : root_(root) {}

  bool null() override { return add(nullptr); }
  bool boolean(bool value) override { return add(value); }
  bool number_integer(number_integer_t value) override {
    if (in_bytes_ && value >= 0 && value <= 255) return add_byte(static_cast<std::uint8_t>(value));
    return add(value);
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (in_bytes_ && value <= 255) return add_byte(static_cast<std::uint8_t>(value));
    return add(value);
  }
  bool number_float(number_float_t value, const string_t&) override { return add(value); }
  bool string(string_t& value) override { return add(std::move(value)); }
  bool binary(binary_t& value) override { return add(std::move(value)); }
  bool start_object(std::size_t) override { return open(nlohmann::json::object()); }
  bool key(string_t& value) override {
    key_ = std::move(value);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    const bool bytes_array = stack_.size() == 2 && args_open_ && key_ == "bytes";
    open(nlohmann::json::array());
    in_bytes_ = bytes_array;
    return true;
  }
  bool end_array() override {
    if (in_bytes_) {
      in_bytes_ = false;
      *stack_.back() = nlohmann::json::binary(std::move(bytes_));
      bytes_.clear();
    }
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool add_byte(std::uint8_t byte) {
    bytes_.push_back(byte);
    return true;
  }

  // Something other than a byte value in the byte array: it goes on as an ordinary array
  // holding what came so far.
  void leave_bytes() {
    if (!in_bytes_) return;
    in_bytes_ = false;
    nlohmann::json& array = *stack_.back();
    for (std::uint8_t byte : bytes_) array.push_back(byte);
    bytes_.clear();
  }

  template <class V>
  bool add(V&& value) {
    leave_bytes();
    place(nlohmann::json(std::forward<V>(value)));
    return true;
  }

  bool open(nlohmann::json value) {
    leave_bytes();
    const bool args = stack_.size() == 1 && key_ == "args" && value.is_object();
    stack_.push_back(place(std::move(value)));
    if (stack_.size() == 2) args_open_ = args;
    return true;
  }

  nlohmann::json* place(nlohmann::json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    nlohmann::json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    nlohmann::json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }

  nlohmann::json& root_;
  std::vector<nlohmann::json*> stack_;
  string_t key_;
  bool args_open_ = false;
  bool in_bytes_ = false;
  std::vector<std::uint8_t> bytes_;
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the array of args.bytes stands in the text (its "[" and "]"), with its elements,
// when every element is a byte value written plainly; nothing otherwise. Strings are
// stepped over, so a path that holds the same characters is never taken for the array.
struct ByteArraySpan {
  std::size_t open = 0;
  std::size_t close = 0;
  std::vector<std::uint8_t> bytes;
};

std::optional<ByteArraySpan> find_byte_array(std::string_view text) {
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
      if (depth == 2 && args_key == "args" && last_string == "bytes" && j < text.size() &&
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

nlohmann::json parse_pdf_message(std::string_view text) {
  // The usual shape: the byte values are read in one tight pass and the small rest of the
  // message by the ordinary parser.
  if (auto span = find_byte_array(text)) {
    std::string rest;
    rest.reserve(text.size() - (span->close - span->open) + 2);
    rest.append(text.substr(0, span->open)).append("[]").append(text.substr(span->close + 1));
    auto parsed = nlohmann::json::parse(rest, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_object()) {
      auto args = parsed.find("args");
      auto bytes = args != parsed.end() && args->is_object() ? args->find("bytes") : args;
      // The array read is the one the parser sees (no second "bytes" key came after it).
      if (args != parsed.end() && bytes != args->end() && bytes->is_array() && bytes->empty()) {
        *bytes = nlohmann::json::binary(std::move(span->bytes));
        return parsed;
      }
    }
  }
  nlohmann::json root;
  ByteArrayBuilder builder(root);
  if (!nlohmann::json::sax_parse(text, &builder)) {
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  return root;
}

nlohmann::json optional_path(const std::optional<std::string>& path) {
  return path ? nlohmann::json(*path) : nlohmann::json(nullptr);
}

}  // namespace

bool is_own_page_uri(std::string_view uri, std::string_view development_origin) {
  auto under = [&](std::string_view origin) {
    return !origin.empty() && uri.size() > origin.size() && uri.starts_with(origin) &&
           uri[origin.size()] == '/';
  };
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

Result<PageMessage> parse_page_message(std::string_view text) {
  const bool pdf = text.starts_with(kPdfMessagePrefix);
  if (text.size() > (pdf ? kMaxPdfMessageBytes : kMaxMessageBytes)) {
    return fail("the message is too large");
  }
  if (!text::is_valid_utf8(text)) return fail("the message is not valid UTF-8");
  if (json::nesting_depth(text) > kMaxMessageDepth) return fail("the message is nested too deeply");
  auto parsed = pdf ? parse_pdf_message(text)
                    : nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return fail("the message is not a JSON object");
  auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string()) return fail("the message names no command");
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

std::string reply_text(bool resolved, std::string_view json) {
  std::string out = resolved ? R"({"ok":)" : R"({"error":)";
  out += json;
  out += '}';
  return out;
}

std::string dispatch_script(const nlohmann::json& message) {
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
  std::uint64_t id = next_id_++;
  by_window_[window].emplace(event, Subscription{id, handler});
  return id;
}

void EventSubscriptions::unlisten(const std::string& window, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto found = by_window_.find(window);
  if (found == by_window_.end()) return;
  std::erase_if(found->second, [id](const auto& entry) { return entry.second.id == id; });
}

void EventSubscriptions::forget(const std::string& window) {
  std::lock_guard lock(mutex_);
  by_window_.erase(window);
}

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

std::vector<nlohmann::json> EventSubscriptions::event_messages(
    const std::string& window, const std::string& event, const nlohmann::json& payload) const {
  std::vector<nlohmann::json> out;
  for (const auto& subscription : matching(window, event)) {
    out.push_back({{"kind", "event"},
                   {"event", event},
                   {"id", subscription.id},
                   {"handler", subscription.handler},
                   {"payload", payload}});
  }
  return out;
}

nlohmann::json channel_message(std::uint64_t channel, std::uint64_t index,
                               const nlohmann::json& message) {
  return {{"kind", "channel"}, {"channel", channel}, {"index", index}, {"message", message}};
}

nlohmann::json channel_end(std::uint64_t channel, std::uint64_t index) {
  return {{"kind", "channel"}, {"channel", channel}, {"index", index}, {"end", true}};
}

bool is_shell_command(std::string_view command) {
  return command == "plugin:event|listen" || command == "plugin:event|unlisten" ||
         command == "plugin:app|version" || command == "plugin:dialog|open" ||
         command == "plugin:dialog|save";
}

Result<nlohmann::json> serve_shell_command(App& app, EventSubscriptions& subscriptions,
                                           const std::string& window, std::string_view command,
                                           const nlohmann::json& arguments) {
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
    if (id == args.end() || !id->is_number_unsigned()) return fail("unlisten needs an `eventId`");
    subscriptions.unlisten(window, id->get<std::uint64_t>());
    return nlohmann::json(nullptr);
  }
  if (command == "plugin:dialog|open" || command == "plugin:dialog|save") {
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
