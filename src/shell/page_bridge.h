// The shell's half of the page bridge: reading a page's message, wrapping the answer,
// the pages' event subscriptions, the scripts that deliver events and channel messages,
// and the shell's own commands (version, file dialogs, listen/unlisten).
//
// The GTK shell calls these from its script-message handler and its emit path; the
// headless tests call them directly. Payloads only ever reach a page as JSON text inside
// a JSON string literal, so no payload can become script. EventSubscriptions has its
// own mutex (emits come from any thread); the rest is pure.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/app.h"

namespace cutloom::shell {

// The origin of the program's own pages; the bridge answers no other.
inline constexpr std::string_view kPageScheme = "cutloom";
inline constexpr std::string_view kPageOrigin = "cutloom://localhost";

// True for an address of the embedded pages ("cutloom://localhost/..."), and, when
// `development_origin` is not empty (development builds), for that origin's addresses.
bool is_own_page_uri(std::string_view uri, std::string_view development_origin = {});

// The path part of an own-page address, without query or fragment ("/index.html").
std::string page_path_of(std::string_view uri);

// The largest page message taken: the largest arguments a command accepts and room for
// the envelope around them.
inline constexpr std::size_t kMaxMessageBytes = (32u << 20) + 4096;

// The room a command gives one large binary argument (a file's bytes, sent as an array of
// byte values): the argument's name and the most bytes it takes. Declared with the
// command in the command table; the shell only asks for it by the message's command.
struct BinaryRoom {
  std::string argument;
  std::size_t max_bytes = 0;
};
// Nothing for a command without a large binary argument.
using BinaryRooms = std::function<std::optional<BinaryRoom>(std::string_view command)>;
// A message whose command has a binary room is taken up to four characters per byte
// ("255,") and room for the envelope, the other arguments and the path. The page writes
// the command first ({"cmd":"name",...), so the room is known before anything is read.
inline constexpr std::size_t kBinaryCharactersPerByte = 4;
inline constexpr std::size_t kBinaryEnvelopeBytes = 64u << 10;
// Arrays and objects nested deeper than this are refused before anything parses the
// message: the arguments' own limit and one level for the envelope.
inline constexpr std::size_t kMaxMessageDepth = 129;

struct PageMessage {
  std::string command;
  // Always an object (a missing or null `args` is an empty one); shared so that a task
  // can keep it without a copy.
  std::shared_ptr<const nlohmann::json> arguments;
};

// {"cmd": text, "args": object}. Size, UTF-8 and nesting are checked on the raw text
// before it is parsed, once; nothing of the text is parsed twice. The binary argument of a
// command with a room in `rooms` is read straight into one binary value, not a value per
// element.
Result<PageMessage> parse_page_message(std::string_view text, const BinaryRooms& rooms = {});

// The answer to one page call: resolved or rejected, with one JSON text. Called exactly
// once, from any thread.
using PageAnswerFn = std::function<void(bool resolved, std::string json)>;

// The command layer's entry: window label, command name, the parsed arguments (an
// object); answers exactly once, from any thread.
using CommandEntry =
    std::function<void(const std::string& window, const std::string& command,
                       std::shared_ptr<const nlohmann::json> arguments, PageAnswerFn answer)>;

// The shell's own commands as the shell serves them, after the permission check.
using ShellCommandServer =
    std::function<void(const std::string& window, const std::string& command,
                       const nlohmann::json& arguments, PageAnswerFn answer)>;

// {"ok": value} or {"error": value}; `json` is one JSON text.
std::string reply_text(bool resolved, std::string_view json);

// window.__cutloomDispatch("<message as a JSON string>")
std::string dispatch_script(const Payload& message);

bool is_valid_event_name(std::string_view name);

struct Subscription {
  std::uint64_t id = 0;
  std::int64_t handler = 0;
};

class EventSubscriptions {
 public:
  Result<std::uint64_t> listen(const std::string& window, const std::string& event,
                               std::int64_t handler);
  void unlisten(const std::string& window, std::uint64_t id);
  // Drops a window's subscriptions (its page was reloaded or left).
  void forget(const std::string& window);
  // The window's subscriptions to this event.
  std::vector<Subscription> matching(const std::string& window, const std::string& event) const;

  // The messages to deliver to `window` for one emitted event.
  std::vector<Payload> event_messages(const std::string& window, const std::string& event,
                                      const Payload& payload) const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::string, std::multimap<std::string, Subscription>> by_window_;
};

Payload channel_message(std::uint64_t channel, std::uint64_t index, const Payload& message);
Payload channel_end(std::uint64_t channel, std::uint64_t index);

// The shell's own commands: `plugin:event|listen`, `plugin:event|unlisten`,
// `plugin:app|version`, `plugin:dialog|open`, `plugin:dialog|save`. Called after the
// permission check, on the event-loop thread (the dialogs are modal).
Result<nlohmann::json> serve_shell_command(App& app, EventSubscriptions& subscriptions,
                                           const std::string& window, std::string_view command,
                                           const nlohmann::json& arguments);

bool is_shell_command(std::string_view command);

// serve_shell_command carried onto the event loop (from any thread), its value or error
// handed to `answer` as one JSON text; a loop that has ended is answered with its text.
void answer_shell_command(App& app, EventSubscriptions& subscriptions, const std::string& window,
                          const std::string& command, const nlohmann::json& arguments,
                          PageAnswerFn answer);

}  // namespace cutloom::shell
