#include "commands/bridge.h"

#include <atomic>
#include <future>
#include <regex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "common/poison_mutex.h"
#include "support/headless_shell.h"

namespace cutloom::commands {
namespace {

using json::kind::Bool;
using json::kind::I64;
using json::kind::OptionalI64;
using json::kind::OptionalText;
using json::kind::Text;

constexpr const char* kLockText = "Хранилище трекера временно недоступно.";
const std::string kAccountGuard(kAccountGuardText);

// Stands in for the tracker: what the bodies below saw and did.
struct StandIn {
  std::vector<std::string> calls;
};
using Tracked = PoisonMutex<StandIn>;

Result<std::vector<std::string>> with_lock(Tracked& tracked, std::string call) {
  auto guard = tracked.lock();
  if (!guard) return fail(kLockText);
  (*guard)->calls.push_back(std::move(call));
  return (*guard)->calls;
}

Answer resolved(std::string json) { return {true, std::move(json)}; }
Answer rejected(std::string message) { return rejection(message); }

// A table of stand-in bodies on the real road: built-in permissions, a runtime, a
// headless shell with its registry.
class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() {
    auto built = built_in_authority();
    EXPECT_TRUE(built) << built.error();
    authority = std::move(*built);
    app.state().emplace<Tracked>();
    table.add(sync_command(
        "edit_session",
        [](Tracked& tracked, std::int64_t id, std::optional<std::int64_t> expected,
           std::string edit) {
          return with_lock(tracked, fmt::format("edit {} {} {}", id, expected.value_or(-1), edit));
        },
        state<Tracked>(), arg<I64>("id"), arg<OptionalI64>("expectedEditId"), arg<Text>("edit")));
    table.add(sync_command(
        "remove_workset",
        [](Tracked& tracked, std::string id) -> Status {
          auto done = with_lock(tracked, "remove " + id);
          if (!done) return fail(done.error());
          return ok();
        },
        state<Tracked>(), arg<Text>("id")));
    table.add(sync_command(
        "launch_application", [](std::string id) { return id; }, arg<Text>("id")));
    table.add(sync_command("categories", [] { return std::vector<std::string>{"video", "3d"}; }));
    table.add(
        task_command(
            "account_open_browser",
            [](CallingWindow window, bool profile) { return window.label + (profile ? "+" : "-"); },
            window(), arg<Bool>("profile"))
            .guarded("main", kAccountGuard));
    table.add(blocking_command(
        "backup_database",
        [](shell::App& shell, std::string path) { return shell.version() + " " + path; },
        commands::app(), path_arg<Text>("path")));
    table.add(blocking_command(
        "restore_backup",
        [](std::optional<std::string> id, std::optional<std::string> path) {
          return id.value_or("-") + path.value_or("-");
        },
        arg<OptionalText>("id"), path_arg<OptionalText>("path")));
  }

  Answer call(std::string_view window, std::string_view command, std::string_view args) {
    return bridge().call(window, command, args);
  }

  CommandBridge bridge() { return CommandBridge(authority, table, runtime, &app, app.state()); }

  Tracked& tracked() { return *app.state().try_get<Tracked>(); }

  CommandAuthority authority;
  CommandTable table;
  testing::HeadlessApp app;
  TaskRuntime runtime;
};

TEST_F(BridgeTest, ValuesAreReadInOrderAndTheFirstFailureAnswers) {
  struct Case {
    const char* args;
    Answer answer;
  };
  const Case cases[] = {
      {R"({"id":"12","edit":5})",
       rejected("invalid args `id` for command `edit_session`: invalid type: string \"12\", "
                "expected i64")},
      {R"({"id":12,"expectedEditId":"x","edit":5})",
       rejected("invalid args `expectedEditId` for command `edit_session`: invalid type: "
                "string \"x\", expected i64")},
      {R"({"id":12})",
       rejected("invalid args `edit` for command `edit_session`: command edit_session missing "
                "required key edit")},
      {R"([12, 3, "trim"])",
       rejected("invalid args `id` for command `edit_session`: command edit_session missing "
                "required key id")},
      {R"({"edit":"trim","id":12})", resolved(R"(["edit 12 -1 trim"])")},
  };
  for (const auto& c : cases) EXPECT_EQ(call("main", "edit_session", c.args), c.answer) << c.args;
}

TEST_F(BridgeTest, AMissingStateComesBeforeTheArguments) {
  testing::HeadlessApp bare;
  CommandBridge without(authority, table, runtime, &bare, bare.state());
  EXPECT_EQ(without.call("main", "remove_workset", "{}"),
            rejected("state not registered for field `state` on command `remove_workset`: the "
                     "state object of this command is not registered"));
}

TEST_F(BridgeTest, ExtraKeysAreIgnored) {
  EXPECT_EQ(call("main", "remove_workset", R"({"id":"w1","force":true,"id2":[1]})"),
            resolved("null"));
  auto guard = tracked().lock();
  EXPECT_EQ((*guard)->calls, std::vector<std::string>{"remove w1"});
}

TEST_F(BridgeTest, TheGuardFollowsTheArguments) {
  // Granted beyond the built-in sets, so that the body's own guard is what refuses.
  auto sources = built_in_acl_sources();
  sources.capabilities.push_back(
      {"extra.json", R"({"windows":["launcher"],"permissions":["allow-main-commands"]})"});
  authority = std::move(*CommandAuthority::build(sources));
  struct Case {
    const char* window;
    const char* args;
    Answer answer;
  };
  const Case cases[] = {
      {"launcher", R"({"profile":1})",
       rejected("invalid args `profile` for command `account_open_browser`: invalid type: "
                "integer `1`, expected a boolean")},
      {"launcher", R"({"profile":true})", rejected(kAccountGuard)},
      {"main", R"({"profile":true})", resolved(R"("main+")")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.window, "account_open_browser", c.args), c.answer) << c.window << c.args;
  }
}

TEST_F(BridgeTest, PermissionAndNameRefusals) {
  struct Case {
    const char* window;
    const char* command;
    Answer answer;
  };
  const Case cases[] = {
      // In the table, but no window is granted it.
      {"main", "launch_application", rejected("Command launch_application not allowed by ACL")},
      {"launcher", "categories", rejected("Command categories not allowed by ACL")},
      {"main", "Categories", rejected("Command Categories not allowed by ACL")},
      {"main", "categories ", rejected("Command categories  not allowed by ACL")},
      {"nowhere", "categories", rejected("Command categories not allowed by ACL")},
      // Granted, but its body is not in the table.
      {"main", "library", rejected("Command library not found")},
      {"main", "categories", resolved(R"(["video","3d"])")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.window, c.command, "{}"), c.answer) << c.window << " " << c.command;
  }
}

TEST_F(BridgeTest, ArgumentTextsThatDoNotParse) {
  struct Case {
    std::string args;
    std::string detail;
  };
  const Case cases[] = {
      {"{",
       "parse error at line 1, column 2: syntax error while parsing object key - "
       "unexpected end of input; expected string literal"},
      {"{\"id\": \"\xff\"}", "the text is not valid UTF-8"},
      {std::string(129, '[') + std::string(129, ']'),
       "arrays and objects are nested deeper than 128 levels"},
      {std::string(kMaxArgumentsBytes + 1, ' '), "the text is longer than 33554432 bytes"},
  };
  for (const auto& c : cases) {
    auto answer = call("main", "remove_workset", c.args);
    EXPECT_EQ(answer, rejected("invalid arguments for command `remove_workset`: " + c.detail))
        << c.args.substr(0, 20);
  }
  // Deep nesting inside a string is only text; an empty text is an empty object.
  EXPECT_EQ(call("main", "remove_workset", R"({"id":")" + std::string(1000, '[') + R"("})"),
            resolved("null"));
  EXPECT_EQ(call("main", "categories", " "), resolved(R"(["video","3d"])"));
  auto guard = tracked().lock();
  EXPECT_EQ((*guard)->calls.size(), 1u);
}

TEST_F(BridgeTest, PathsWithANulAreRefusedBeforeTheBody) {
  EXPECT_EQ(call("main", "backup_database", R"({"path":"/tmp/a\u0000.sqlite3"})"),
            rejected("invalid args `path` for command `backup_database`: the path holds a NUL "
                     "character"));
  EXPECT_EQ(call("main", "restore_backup", R"({"path":"x\u0000"})"),
            rejected("invalid args `path` for command `restore_backup`: the path holds a NUL "
                     "character"));
  EXPECT_EQ(call("main", "backup_database", R"({"path":"/tmp/b.sqlite3"})"),
            resolved(R"("0.8.5 /tmp/b.sqlite3")"));
  EXPECT_EQ(call("main", "restore_backup", R"({"id":null})"), resolved(R"("--")"));
  EXPECT_EQ(call("main", "backup_database", "{}"),
            rejected("invalid args `path` for command `backup_database`: command "
                     "backup_database missing required key path"));
}

TEST_F(BridgeTest, ShellCommandsGoToTheShell) {
  auto routed = bridge();
  EXPECT_EQ(routed.call("main", "plugin:app|version", "{}"),
            rejected("Command plugin:app|version not found"));
  routed.set_shell_commands(
      [](std::string_view window, std::string_view command, const json::Value& args, Reply reply) {
        reply.resolve(
            json_string(std::string(window) + " " + std::string(command) + " " + args.dump()));
      });
  EXPECT_EQ(routed.call("main", "plugin:event|listen", R"({"event":"navigate"})"),
            resolved(R"("main plugin:event|listen {\"event\":\"navigate\"}")"));
  EXPECT_EQ(routed.call("startup", "plugin:event|unlisten", "{}"),
            rejected("Command plugin:event|unlisten not allowed by ACL"));
  EXPECT_EQ(routed.call("launcher", "plugin:dialog|open", "{}"),
            rejected("Command plugin:dialog|open not allowed by ACL"));
}

// What a body throws is answered with the fault text; the program, the runtime and the
// other commands go on, and a lock held at the time stays poisoned.
TEST_F(BridgeTest, AThrowingBodyIsAnsweredAndTheRestGoesOn) {
  table.add(sync_command(
      "save_settings",
      [](Tracked& tracked) -> Status {
        auto guard = tracked.lock();
        throw std::runtime_error("settings \"broken\"");
      },
      state<Tracked>()));
  table.add(blocking_command("scan_applications",
                             []() -> Status { throw std::out_of_range("folder\tlist"); }));
  table.add(blocking_command("export_project", []() -> Status { throw 7; }));
  table.add(task_command("account_status", []() -> Status { throw std::logic_error("state"); }));

  EXPECT_EQ(call("main", "save_settings", "{}"),
            rejected(R"(command save_settings panicked with message "settings \"broken\"")"));
  struct Case {
    const char* command;
    const char* pattern;
  };
  const Case cases[] = {
      {"scan_applications", R"("task [0-9]+ panicked with message \\"folder\\\\tlist\\"")"},
      {"export_project", R"("task [0-9]+ panicked")"},
      {"account_status", R"("task [0-9]+ panicked with message \\"state\\"")"},
  };
  for (const auto& c : cases) {
    auto answer = call("main", c.command, "{}");
    EXPECT_FALSE(answer.resolved);
    EXPECT_TRUE(std::regex_match(answer.json, std::regex(c.pattern))) << answer.json;
  }
  EXPECT_TRUE(tracked().is_poisoned());
  EXPECT_EQ(call("main", "remove_workset", R"({"id":"w"})"), rejected(kLockText));
  // It takes no state, so it answers whatever happened to the tracker.
  EXPECT_EQ(call("main", "categories", "{}"), resolved(R"(["video","3d"])"));
  EXPECT_EQ(call("main", "backup_database", R"({"path":"p"})"), resolved(R"("0.8.5 p")"));
}

TEST_F(BridgeTest, EveryCallIsAnsweredExactlyOnce) {
  std::atomic<int> answers = 0;
  std::atomic<int> calls = 0;
  std::promise<void> release;
  auto released = release.get_future().share();
  table.add(blocking_command("find_replacement", [released] {
    released.wait();
    return 1;
  }));
  {
    TaskRuntime small(RuntimeOptions{1, 1});
    CommandBridge busy(authority, table, small, &app, app.state());
    std::vector<std::thread> threads;
    const char* commands[][2] = {{"categories", "{}"},
                                 {"remove_workset", R"({"id":"a"})"},
                                 {"account_open_browser", R"({"profile":false})"},
                                 {"backup_database", R"({"path":"x"})"},
                                 {"find_replacement", "{}"},
                                 {"library", "{}"},
                                 {"overview", "{"}};
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 20; ++i) {
          for (const auto& [command, args] : commands) {
            ++calls;
            busy.invoke("main", command, args, Reply([&](Answer) { ++answers; }));
          }
        }
      });
    }
    for (auto& thread : threads) thread.join();
    // The pool's only thread waits in find_replacement; the jobs behind it are dropped
    // by the shutdown, and each of their calls still gets its one answer.
    std::thread releaser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      release.set_value();
    });
    small.shutdown();
    releaser.join();
  }
  EXPECT_EQ(answers.load(), calls.load());
}

TEST_F(BridgeTest, ACallDroppedAtShutdownIsCancelled) {
  std::promise<void> release;
  auto released = release.get_future().share();
  auto started = std::make_shared<std::atomic<bool>>(false);
  table.add(blocking_command("find_replacement", [released, started] {
    *started = true;
    released.wait();
    return 1;
  }));
  std::vector<Answer> answers;
  {
    TaskRuntime small(RuntimeOptions{1, 1});
    CommandBridge busy(authority, table, small, &app, app.state());
    busy.invoke("main", "find_replacement", "{}",
                Reply([&](Answer given) { answers.push_back(given); }));
    // The first job holds the pool's only thread; the second waits behind it.
    while (!*started) std::this_thread::yield();
    busy.invoke("main", "find_replacement", "{}",
                Reply([&](Answer given) { answers.push_back(given); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::thread releaser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      release.set_value();
    });
    small.shutdown();
    releaser.join();
  }
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], resolved("1"));
  EXPECT_FALSE(answers[1].resolved);
  EXPECT_TRUE(std::regex_match(answers[1].json, std::regex(R"("task [0-9]+ was cancelled")")))
      << answers[1].json;
}

// The calling thread only starts an asynchronous call: its values, body and answer come
// from the runtime's threads, and synchronous calls go on being answered meanwhile.
TEST_F(BridgeTest, AsynchronousCallsLeaveTheCallingThreadFree) {
  std::promise<void> release;
  auto released = release.get_future().share();
  auto body_threads = std::make_shared<std::vector<std::thread::id>>();
  auto guard = std::make_shared<std::mutex>();
  auto record = [body_threads, guard] {
    std::lock_guard lock(*guard);
    body_threads->push_back(std::this_thread::get_id());
  };
  table.add(blocking_command(
      "scan_applications",
      [released, record](std::optional<std::string>) {
        record();
        released.wait();
        return 0;
      },
      arg<OptionalText>("directory")));
  table.add(task_command("account_status", [record] {
    record();
    return 1;
  }));
  std::promise<Answer> scanned;
  std::promise<Answer> status;
  bridge().invoke("main", "scan_applications", "{}",
                  Reply([&](Answer given) { scanned.set_value(given); }));
  bridge().invoke("main", "account_status", "{}",
                  Reply([&](Answer given) { status.set_value(given); }));
  EXPECT_EQ(status.get_future().get(), resolved("1"));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(call("main", "categories", "{}").resolved);
  auto pending = scanned.get_future();
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(pending.get(), resolved("0"));
  std::lock_guard lock(*guard);
  ASSERT_EQ(body_threads->size(), 2u);
  for (auto id : *body_threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(ReplyTest, AnswersOnceAndOnDrop) {
  std::vector<Answer> seen;
  {
    Reply reply([&](Answer given) { seen.push_back(given); });
    reply.resolve("1");
    reply.reject("late");
    EXPECT_FALSE(reply.pending());
  }
  {
    Reply dropped([&](Answer given) { seen.push_back(given); });
    dropped.set_drop_text("gone");
    Reply moved = std::move(dropped);
  }
  EXPECT_EQ(seen, (std::vector<Answer>{{true, "1"}, rejection("gone")}));
  EXPECT_EQ(json_string("a\"\xff"), "\"a\\\"\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace cutloom::commands
