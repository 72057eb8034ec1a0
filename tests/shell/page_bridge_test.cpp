#include "shell/page_bridge.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string_view>

#include "support/headless_shell.h"

namespace cutloom::shell {
namespace {

// Read as an ordered tree, the fixture also holds the key order the page receives.
template <class Json = nlohmann::json>
Json wire_fixture() {
  std::ifstream in(std::string(CUTLOOM_SOURCE_DIR) + "/tests/fixtures/ipc/wire.json");
  return Json::parse(in);
}

TEST(PageBridge, ReadsTheFixturesRequestsAndRefusesOtherMessages) {
  auto wire = wire_fixture();
  for (const char* name : {"command", "command_without_arguments", "listen", "channel"}) {
    auto request = wire[name]["request"];
    auto message = parse_page_message(request.dump());
    ASSERT_TRUE(message) << name << ": " << message.error();
    EXPECT_EQ(message->command, request["cmd"]);
    EXPECT_EQ(*message->arguments, request["args"]);
  }
  // Arguments may be left out, and are then an empty object rather than null.
  auto bare = parse_page_message(R"({"cmd":"categories"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare->arguments, nlohmann::json::object());
  // In order: no text, two values that are not objects, no command, a command that is not a
  // string, arguments as an array and as a string, an object that is never closed, and a byte that
  // is not valid UTF-8.
  for (const char* bad :
       {"", "[]", "\"categories\"", R"({"args":{}})", R"({"cmd":5})", R"({"cmd":"x","args":[1]})",
        R"({"cmd":"x","args":"{}"})", "{\"cmd\":\"x\"", "{\"cmd\":\"\xff\"}"}) {
    EXPECT_FALSE(parse_page_message(bad)) << bad;
  }
}

// These must be refused by the flat checks: the deep one would otherwise take the
// recursive parser (and a dump after it) a hundred thousand frames down.
TEST(PageBridge, RawTextIsCheckedBeforeAnythingParsesIt) {
  // Joins raw text without parsing or escaping it, so the arguments can be malformed on purpose.
  auto wrap = [](const std::string& args) { return R"({"cmd":"x","args":)" + args + "}"; };
  std::string deep = wrap("{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}");
  auto text_of = [&](std::size_t length) {
    return wrap("{\"a\":\"" + std::string(length, 'x') + "\"}");
  };
  // The text around the value takes 27 bytes, so room is kMaxMessageBytes - 27. A value of that
  // length gives a message of exactly the limit, and one more byte goes over it.
  const std::size_t room = kMaxMessageBytes - text_of(0).size();
  std::string at_limit = text_of(room);
  std::string over_by_one = text_of(room + 1);
  struct Case {
    std::string text;
    const char* error;
  };
  // Each text breaks one rule and must get that rule's own message. The \xc3 byte opens a two-byte
  // UTF-8 character, but a quote follows it.
  const Case cases[] = {
      {deep, "the message is nested too deeply"},
      {over_by_one, "the message is too large"},
      {wrap("{\"a\":\"\xc3\"}"), "the message is not valid UTF-8"},
      {wrap("[]"), "the message's arguments are not an object"},
      {R"({"cmd":["x"]})", "the message names no command"},
  };
  for (const auto& c : cases) {
    auto message = parse_page_message(c.text);
    ASSERT_FALSE(message) << c.error;
    EXPECT_EQ(message.error(), c.error);
  }
  // Arguments as deep as a command takes them, inside the envelope's one level.
  auto nested = wrap("{\"a\":" + std::string(kMaxMessageDepth - 2, '[') +
                     std::string(kMaxMessageDepth - 2, ']') + "}");
  // The envelope and the arguments object are two levels, so the kMaxMessageDepth - 2 arrays
  // inside them reach the limit exactly.
  EXPECT_TRUE(parse_page_message(nested)) << "the deepest message still taken";
  auto large = parse_page_message(at_limit);
  ASSERT_TRUE(large) << large.error();
  // The value comes back with its full length, so a message at the limit is not cut.
  EXPECT_EQ((*large->arguments)["a"].get_ref<const std::string&>().size(), room);
}

TEST(PageBridge, RepliesAndEventsHaveTheFixturesShape) {
  auto wire = wire_fixture();
  EXPECT_EQ(nlohmann::json::parse(reply_text(true, "null")), wire["command"]["reply"]);
  EXPECT_EQ(nlohmann::json::parse(
                reply_text(false, nlohmann::json("Command no_such_command not found").dump())),
            wire["unknown_command"]["reply"]);

  auto ordered = wire_fixture<Payload>();
  EventSubscriptions subscriptions;
  auto id = subscriptions.listen("main", "navigate", 1);
  ASSERT_TRUE(id);
  auto messages = subscriptions.event_messages("main", "navigate", "settings");
  ASSERT_EQ(messages.size(), 1u);
  auto expected = ordered["event"];
  expected["id"] = *id;
  EXPECT_EQ(messages[0], expected);

  for (const auto& message : ordered["channel"]["messages"]) {
    auto made = message.contains("end")
                    ? channel_end(message["channel"], message["index"])
                    : channel_message(message["channel"], message["index"], message["message"]);
    EXPECT_EQ(made, message);
  }
}

TEST(PageBridge, SubscriptionsBelongToTheirWindowAndEvent) {
  EventSubscriptions subscriptions;
  auto a = *subscriptions.listen("main", "navigate", 1);
  auto b = *subscriptions.listen("main", "navigate", 2);
  auto c = *subscriptions.listen("launcher", "launcher-opened", 1);
  // Listening twice for one event in one window makes two subscriptions, and each gets its own
  // event message below.
  EXPECT_NE(a, b);
  EXPECT_EQ(subscriptions.event_messages("main", "navigate", nullptr).size(), 2u);
  EXPECT_TRUE(subscriptions.event_messages("launcher", "navigate", nullptr).empty());
  EXPECT_TRUE(subscriptions.event_messages("main", "launcher-opened", nullptr).empty());
  subscriptions.unlisten("launcher", a);  // another window's id removes nothing
  subscriptions.unlisten("main", a);
  auto left = subscriptions.matching("main", "navigate");
  // Only b is left: the call with the wrong window changed nothing, and the right one removed a
  // alone.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, b);
  // Drops what is left of a window in one call, without needing the ids.
  subscriptions.forget("launcher");
  EXPECT_TRUE(subscriptions.matching("launcher", "launcher-opened").empty());
  (void)c;
  // Event names with spaces, quotes, other punctuation or letters outside ASCII are refused, as is
  // an empty one.
  for (const char* bad : {"", "a b", "nav\"igate", "x;alert(1)", "навигация"}) {
    EXPECT_FALSE(subscriptions.listen("main", bad, 1)) << bad;
  }
}

TEST(PageBridge, PayloadsReachThePageOnlyAsAStringLiteral) {
  // Holds what could break out of a script: a quote with a closing bracket, a closing script tag,
  // the line separator U+2028 and a plain line break.
  nlohmann::json payload = {{"name", "\");alert(1);//</script>\u2028\n"}};
  auto script = dispatch_script({{"kind", "event"}, {"payload", payload}});
  const std::string prefix = "window.__cutloomDispatch(\"";
  ASSERT_TRUE(script.starts_with(prefix));
  ASSERT_TRUE(script.ends_with("\")"));
  // The literal between the quotes holds no unescaped quote and no raw line break.
  auto literal = script.substr(prefix.size() - 1, script.size() - prefix.size());
  // Decoded twice, as the page would do it: the literal gives a string, and that string is the
  // JSON message. The prefix ends in the opening quote, so the cut begins one character before its
  // end and leaves out only the last bracket.
  auto text = nlohmann::json::parse(literal).get<std::string>();
  EXPECT_EQ(nlohmann::json::parse(text)["payload"], payload);
  EXPECT_EQ(script.find('\n'), std::string::npos);
  // JavaScript before ES2019 treats U+2028 as a line end inside a string literal, so it must
  // arrive escaped.
  EXPECT_EQ(script.find("\u2028"), std::string::npos);
}

TEST(PageBridge, OnlyTheProgramsOwnPagesAreOwnPages) {
  struct Case {
    const char* uri;
    const char* development;
    bool own;
  };
  const Case cases[] = {
      {"cutloom://localhost/index.html", "", true},
      {"cutloom://localhost/launcher.html?x=1#y", "", true},
      {"cutloom://localhost", "", false},
      {"cutloom://localhost.evil.com/index.html", "", false},
      {"cutloom://other/index.html", "", false},
      {"https://cutloom.com/", "", false},
      {"http://127.0.0.1:1420/index.html", "", false},
      {"http://127.0.0.1:1420/index.html", "http://127.0.0.1:1420/", true},
      {"http://127.0.0.1:14200/index.html", "http://127.0.0.1:1420/", false},
      {"file:///index.html", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_own_page_uri(c.uri, c.development), c.own) << c.uri;
  EXPECT_EQ(page_path_of("cutloom://localhost/assets/a.js?v=2#x"), "/assets/a.js");
  // An address without a path gives "/", although the table above does not count it as an own
  // page.
  EXPECT_EQ(page_path_of("cutloom://localhost"), "/");
}

TEST(PageBridge, ServesTheShellsOwnCommands) {
  testing::HeadlessApp app;
  EventSubscriptions subscriptions;
  auto version = serve_shell_command(app, subscriptions, "main", "plugin:app|version", {});
  ASSERT_TRUE(version);
  EXPECT_EQ(*version, "0.8.5");

  // The id in this answer is what unlisten takes as eventId below.
  auto id = serve_shell_command(app, subscriptions, "main", "plugin:event|listen",
                                {{"event", "navigate"}, {"handler", 3}});
  ASSERT_TRUE(id);
  EXPECT_EQ(subscriptions.matching("main", "navigate").size(), 1u);
  EXPECT_TRUE(serve_shell_command(app, subscriptions, "main", "plugin:event|unlisten",
                                  {{"event", "navigate"}, {"eventId", *id}}));
  EXPECT_TRUE(subscriptions.matching("main", "navigate").empty());

  auto chosen =
      serve_shell_command(app, subscriptions, "main", "plugin:dialog|save",
                          {{"options",
                            {{"defaultPath", "cutloom-2026-01-01.csv"},
                             {"filters", {{{"name", "CSV"}, {"extensions", {"csv"}}}}}}}});
  ASSERT_TRUE(chosen);
  // Cancelling is a success with a null value, so a page can tell it from a failed dialog.
  EXPECT_TRUE(chosen->is_null());  // the headless user cancels

  // In order: no handler, an event that is not a string, a negative id, a flag given as text, a
  // filter without extensions, and a command that does not exist.
  const std::pair<const char*, nlohmann::json> refused[] = {
      {"plugin:event|listen", {{"event", "navigate"}}},
      {"plugin:event|listen", {{"event", 5}, {"handler", 1}}},
      {"plugin:event|unlisten", {{"eventId", -1}}},
      {"plugin:dialog|open", {{"options", {{"directory", "yes"}}}}},
      {"plugin:dialog|open", {{"options", {{"filters", {{{"name", "x"}}}}}}}},
      {"plugin:app|quit", {}},
  };
  for (const auto& [command, args] : refused) {
    EXPECT_FALSE(serve_shell_command(app, subscriptions, "main", command, args)) << command << args;
  }
  // An unknown command is answered in the same words as the unknown_command reply in wire.json.
  EXPECT_EQ(serve_shell_command(app, subscriptions, "main", "plugin:app|quit", {}).error(),
            "Command plugin:app|quit not found");
}

}  // namespace
}  // namespace cutloom::shell

namespace cutloom::shell {
namespace {

// The rooms as a command table declares them: a report's bytes, and a small room under
// another argument name.
std::optional<BinaryRoom> rooms(std::string_view command) {
  if (command == "save_project_pdf") return BinaryRoom{"bytes", 64u << 20};
  if (command == "attach") return BinaryRoom{"data", 9u << 20};
  return std::nullopt;
}

// The binary argument of a command with a room becomes one binary value; what is not a
// plain array of byte values stays as the page sent it, for the argument reader to refuse.
TEST(PageBridge, ACommandsBinaryArgumentIsReadStraightIntoBytes) {
  struct Case {
    std::string message;
    std::string bytes;  // the value of args.bytes (or args.data) afterwards, as text
  };
  auto pdf = [](const std::string& args) {
    return R"({"cmd":"save_project_pdf","args":)" + args + "}";
  };
  const std::vector<Case> cases = {
      {pdf(R"({"path":"/a.pdf","bytes":[37, 80 ,0,255]})"), "binary:37,80,0,255"},
      {pdf(R"({"bytes":[],"path":"/a.pdf"})"), "binary:"},
      {pdf(R"({"path":"/x\"bytes\":[1]","bytes":[2]})"), "binary:2"},
      {pdf(R"({"path":"/a.pdf","bytes":[1,256]})"), "[1,256]"},
      {pdf(R"({"path":"/a.pdf","bytes":[1,-1]})"), "[1,-1]"},
      {pdf(R"({"path":"/a.pdf","bytes":[01]})"), "unparsed"},
      {pdf(R"({"path":"/a.pdf","bytes":[1,[2]]})"), "[1,[2]]"},
      // The later key is the one the argument reader sees, as the page sent it.
      {pdf(R"({"path":"/a.pdf","bytes":[1],"bytes":[3,4]})"), "[3,4]"},
      {pdf(R"({"path":"/a.pdf","bytes":"%PDF-"})"), "\"%PDF-\""},
      {pdf(R"({"other":{"bytes":[1]},"bytes":[5]})"), "binary:5"},
      // The room names its argument: another one of the same message stays an array.
      {R"({"cmd":"attach","args":{"bytes":[1],"data":[2,3]}})", "binary:2,3"},
      // Another command's message gets no such reading.
      {R"({"cmd":"backup_database","args":{"bytes":[1,2]}})", "[1,2]"},
  };
  for (const auto& c : cases) {
    auto message = parse_page_message(c.message, rooms);
    if (c.bytes == "unparsed") {
      EXPECT_FALSE(message) << c.message;
      continue;
    }
    ASSERT_TRUE(message) << c.message << ": " << message.error();
    const auto& args = *message->arguments;
    const auto& bytes = message->command == "attach" ? args.at("data") : args.at("bytes");
    std::string shown;
    if (bytes.is_binary()) {
      shown = "binary:";
      for (std::size_t i = 0; i < bytes.get_binary().size(); ++i) {
        shown += (i ? "," : "") + std::to_string(bytes.get_binary()[i]);
      }
    } else {
      shown = bytes.dump();
    }
    EXPECT_EQ(shown, c.bytes) << c.message;
  }
}

// A command's room is four characters per declared byte and the envelope's room, and it
// is there only for byte values read as bytes, for that command.
TEST(PageBridge, TheRoomIsForTheDeclaredBytesOfItsCommand) {
  const std::size_t limit = 4 * (9u << 20) + kBinaryEnvelopeBytes;
  ASSERT_GT(limit, kMaxMessageBytes);
  // {"cmd":"attach","args":{"data":[1     ]}} with the spaces that make it `size` long.
  auto sized = [](std::size_t size, const std::string& first, const std::string& after) {
    const std::string head = R"({"cmd":"attach","args":{"data":[)" + first;
    const std::string tail = "]}" + after + "}";
    return head + std::string(size - head.size() - tail.size(), ' ') + tail;
  };
  auto at_limit = parse_page_message(sized(limit, "1", ""), rooms);
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_TRUE(at_limit->arguments->at("data").is_binary());
  const std::string refused[] = {
      sized(limit + 1, "1", ""),
      sized(kMaxMessageBytes + 1, "256", ""),
      sized(kMaxMessageBytes + 1, "1", R"(,"cmd":"backup_database")"),
  };
  for (const auto& text : refused) {
    auto message = parse_page_message(text, rooms);
    ASSERT_FALSE(message) << text.substr(0, 40);
    EXPECT_EQ(message.error(), "the message is too large");
  }
  const std::string big =
      R"({"cmd":"backup_database","args":{"a":")" + std::string(kMaxMessageBytes, 'x') + R"("}})";
  EXPECT_EQ(parse_page_message(big, rooms).error(), "the message is too large");
}

}  // namespace
}  // namespace cutloom::shell
