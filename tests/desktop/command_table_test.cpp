// The program's own table on the whole road: built-in permissions, the registered
// tracker of a real store, the bodies that have landed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "catalog/catalog.h"
#include "commands/bridge.h"
#include "config/app_config.h"
#include "desktop/command_entry.h"
#include "desktop/command_table.h"
#include "json/writer.h"
#include "library_ops/detection.h"
#include "net/http_client.h"
#include "platform/linux/folder_walk_linux.h"
#include "platform/linux/installed_sources_linux.h"
#include "projects/export.h"
#include "shell/page_bridge.h"
#include "support/headless_shell.h"
#include "support/site_bridge.h"
#include "support/temp_dir.h"
#include "tracker/settings_changes.h"
#include "tracker/tracker_harness.h"
#include "updates/installation.h"
#include "updates/startup_flow.h"
#include "updates/update_check.h"

namespace cutloom::commands {
namespace {

// A bridge over the real permissions and command table but with no app, hence the null pointer.
// The registry starts empty, so a test decides for itself when the tracker appears by calling
// register_tracker.
class CommandTableTest : public ::testing::Test {
 protected:
  CommandTableTest()
      : authority(std::move(built_in_authority().value())),
        table(desktop::built_in_commands()),
        bridge(authority, table, runtime, nullptr, registry) {}

  // Must run before any command that needs the tracker's state; until then such a command is
  // rejected as having unregistered state.
  void register_tracker() {
    tracker::TrackerMutex& shared = harness.share();
    // The registry owns what it holds; the harness keeps its own mutex, so this test
    // registers that one through a non-owning pointer.
    registry.manage(std::shared_ptr<tracker::TrackerMutex>(&shared, [](auto*) {}));
  }

  // Calls as the main window. Commands that are tried from the launcher or the switcher go to the
  // bridge directly.
  Answer call(std::string_view command, std::string_view args) {
    return bridge.call("main", command, args);
  }

  // Declared ahead of the registry so that it is destroyed after it: the registry holds a bare
  // pointer to the harness's mutex.
  testing::TrackerHarness harness;
  shell::StateRegistry registry;
  CommandAuthority authority;
  CommandTable table;
  TaskRuntime runtime;
  CommandBridge bridge;
};

TEST_F(CommandTableTest, CategoriesNeedNoTracker) {
  // Taken from the catalog itself, so a change to the categories does not break the test; what is
  // checked is that the command returns them unaltered.
  const std::string expected = json::write_json(json::OrderedValue(catalog::catalog_categories()));
  EXPECT_EQ(call("categories", "{}"), (Answer{true, expected}));
  register_tracker();
  harness.share().poison();
  // Same answer with a poisoned tracker and with an argument the command does not know, which is
  // ignored. The toggle_pause call after it shows that the poisoning took effect.
  EXPECT_EQ(call("categories", R"({"unused":1})"), (Answer{true, expected}));
  EXPECT_EQ(call("toggle_pause", "{}"), rejection(tracker::kTrackerUnavailable));
}

// With an empty registry the rejection has to name the command that was called, so the expected
// text is formatted anew for each one.
TEST_F(CommandTableTest, TrackerCommandsWithoutARegisteredTracker) {
  for (const char* command : {"library", "toggle_pause", "session_history"}) {
    EXPECT_EQ(call(command, "{}"),
              rejection(fmt::format("state not registered for field `state` on command `{}`: "
                                    "the state object of this command is not registered",
                                    command)));
  }
}

// Two layers can refuse a call: the argument reader, whose text starts with "invalid args" and
// names the argument, and the command's body, with its own message.
TEST_F(CommandTableTest, ArgumentsOfTheTrackerCommands) {
  register_tracker();
  struct Case {
    const char* command;
    const char* args;
    Answer answer;
  };
  // For pause_for, -1 cannot be a u32 and stops at the reader, while 20 is a valid u32 and is
  // turned down by the body as a pause length. An empty filter is accepted both as an object and
  // as an array, and an unknown key beside it is ignored. A missing key is worded differently from
  // a key of the wrong type.
  const Case cases[] = {
      {"pause_for", R"({"minutes":-1})",
       rejection("invalid args `minutes` for command `pause_for`: invalid value: integer `-1`, "
                 "expected u32")},
      {"pause_for", R"({"minutes":20})", rejection(tracker::kPauseLengthMessage)},
      {"session_history", R"({"filter":7})",
       rejection("invalid args `filter` for command `session_history`: invalid type: integer "
                 "`7`, expected struct SessionFilter")},
      {"session_history", R"({"filter":{"from":1.5}})",
       rejection("invalid args `filter` for command `session_history`: invalid type: floating "
                 "point `1.5`, expected i64")},
      {"session_history", R"({"filter":{},"more":true})", {true, "[]"}},
      {"session_history", R"({"filter":[]})", {true, "[]"}},
      {"dismiss_unassigned_session", R"({"id":"3"})",
       rejection("invalid args `id` for command `dismiss_unassigned_session`: invalid type: "
                 "string \"3\", expected i64")},
      {"prepare_unassigned_session", "{}",
       rejection("invalid args `id` for command `prepare_unassigned_session`: command "
                 "prepare_unassigned_session missing required key id")},
      {"library", "{}", {true, "[]"}},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.answer) << c.command << c.args;
}

TEST_F(CommandTableTest, SettingsComeBackAsTheirRecord) {
  register_tracker();
  auto paused = call("toggle_pause", "{}");
  ASSERT_TRUE(paused.resolved) << paused.json;
  // The ordered type is needed for the next check: plain nlohmann::json sorts keys, which would
  // put "paused" before "tracking" whatever the command wrote.
  auto record = nlohmann::ordered_json::parse(paused.json);
  EXPECT_EQ(record.begin().key(), "tracking");
  EXPECT_EQ(record["paused"], true);
  // An empty record takes the defaults for every field and reaches the body.
  auto saved = call("save_settings", R"({"settings":{}})");
  EXPECT_TRUE(saved.resolved) << saved.json;
}

// Records may arrive as objects or as positional arrays, and the two fail differently: an object
// reports the missing field, an array its wrong length.
TEST_F(CommandTableTest, ArgumentsOfTheLibraryAndWorksetCommands) {
  register_tracker();
  struct Case {
    const char* command;
    const char* args;
    Answer answer;
  };
  // The array given to save_application has 8 of 9 elements, and the candidate 3 of 4. A fault
  // deep inside, such as the 1 within "args", is still reported under the outer argument's name.
  // Empty work is not an error: an empty candidate list and the removal of a workset from a store
  // that has none both resolve to null.
  const Case cases[] = {
      {"save_application", R"({"input":{"name":"A","developer":"","categoryId":"other"}})",
       rejection("invalid args `input` for command `save_application`: missing field `args`")},
      {"save_application", R"({"input":[null,"A","","other",null,[],null,null]})",
       rejection("invalid args `input` for command `save_application`: invalid length 8, "
                 "expected struct ApplicationInput with 9 elements")},
      {"save_application",
       R"({"input":{"name":"A","developer":"","categoryId":"other","args":[1],"tracking":true}})",
       rejection("invalid args `input` for command `save_application`: invalid type: integer "
                 "`1`, expected a string")},
      {"add_detected", R"({"candidates":[["blender","Blender","3d"]]})",
       rejection("invalid args `candidates` for command `add_detected`: invalid length 3, "
                 "expected struct Candidate with 4 elements")},
      {"add_detected", R"({"candidates":[{"appId":"blender"}]})",
       rejection("invalid args `candidates` for command `add_detected`: missing field `name`")},
      {"add_detected", R"({"candidates":[]})", {true, "null"}},
      {"save_workset", R"({"input":{"name":"A"}})",
       rejection("invalid args `input` for command `save_workset`: missing field "
                 "`applicationIds`")},
      {"save_workset", R"({"input":"A"})",
       rejection("invalid args `input` for command `save_workset`: invalid type: string \"A\", "
                 "expected struct Input")},
      {"repair_application", "{\"id\":\"blender\",\"path\":\"/a\\u0000.exe\"}",
       rejection("invalid args `path` for command `repair_application`: the path holds a NUL "
                 "character")},
      {"remove_workset", R"({"id":"w","more":1})", {true, "null"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.command, c.args), c.answer) << c.command << c.args;
  }
  // The launcher passes the permission check here, so the refusal is the body's own: nothing has
  // been added to the library.
  EXPECT_EQ(bridge.call("launcher", "pin_application", R"({"id":"blender","pinned":true})"),
            rejection("Программа недоступна."));
  EXPECT_EQ(bridge.call("switcher", "switcher_state", "{}"),
            (Answer{true, R"({"projects":[],"activeProject":null,"worksets":[]})"}));
  const Answer launcher = bridge.call("launcher", "launcher_state", "{}");
  EXPECT_TRUE(launcher.resolved) << launcher.json;
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // fields after "worksets" are left unchecked.
  EXPECT_EQ(launcher.json.rfind(R"({"apps":[],"running":[],"projects":[],"worksets":[],)", 0), 0U)
      << launcher.json;
}

TEST_F(CommandTableTest, AChosenFolderScanAnswersItsCandidatesAlsoTwiceAtOnce) {
  register_tracker();
  // Static because the registry is handed their addresses; they have to outlive the fixture's
  // registry, which is destroyed after this body returns.
  static const platform::linux_folders::LinuxFolderSystem folders;
  static const platform::linux_folders::LinuxInstalledSources sources;
  registry.emplace<library::DetectionPorts>(&folders, &sources);
  const auto root = harness.dir.path() / "Programs";
  std::filesystem::create_directories(root / "Blender Foundation" / "Blender 4.2");
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before the scan begins.
  std::ofstream(root / "Blender Foundation" / "Blender 4.2" / "blender.exe") << "MZ";
  // The answer carries the resolved path, so a symlink in the temporary directory's own path would
  // otherwise make the comparison fail.
  const std::string canonical =
      std::filesystem::canonical(root / "Blender Foundation" / "Blender 4.2" / "blender.exe");
  const std::string args = json::write_json(json::OrderedValue({{"directory", root.string()}}));
  const Answer expected{true, R"({"candidates":[{"appId":"blender","name":"Blender",)"
                              R"("categoryId":"3d","path":)" +
                                  json::write_json(json::OrderedValue(canonical)) +
                                  R"(}],"limited":false})"};
  // The async policy forces a thread for each call. With the default policy both could be deferred
  // and run one after the other inside get(), never overlapping.
  auto first = std::async(std::launch::async, [&] { return call("scan_applications", args); });
  auto second = std::async(std::launch::async, [&] { return call("scan_applications", args); });
  EXPECT_EQ(first.get(), expected);
  EXPECT_EQ(second.get(), expected);
  EXPECT_EQ(call("scan_applications", R"({"directory":"relative"})"),
            rejection("Выберите доступную локальную папку."));
  // A null directory gets past the argument reader; the refusal is the body's, with the same text
  // pin_application gives for this id.
  EXPECT_EQ(call("find_replacement", R"({"id":"blender","directory":null})"),
            rejection("Программа недоступна."));
}

namespace cutloom::commands {
namespace {

// What the shell does with a page's message: the page road's parse, then the entry.
Answer deliver(const CommandTable& table, const CommandBridge& bridge, std::string_view text) {
  auto message = shell::parse_page_message(text, desktop::binary_rooms_of(table));
  if (!message) return rejection(message.error());
  std::promise<Answer> answered;
  bridge.invoke_parsed("main", message->command, message->arguments,
                       Reply([&](Answer answer) { answered.set_value(std::move(answer)); }));
  return answered.get_future().get();
}

// The page's message for a PDF of `size` bytes, each written as wide as a byte gets.
std::string pdf_message(const std::string& path, std::size_t size) {
  // The prefix already holds five bytes, "%PDF-", so the loop starts at 5 and the array has
  // exactly `size` entries when size is at least 5. A size of 6 adds a single ",255".
  std::string text = R"({"cmd":"save_project_pdf","args":{"path":)" +
                     json::write_json(json::OrderedValue(path)) + R"(,"bytes":[37,80,68,70,45)";
  // Four characters per byte, plus room for the closing brackets, reserved at once so that a text
  // of hundreds of megabytes is not reallocated as it grows.
  text.reserve(text.size() + size * 4 + 8);
  for (std::size_t i = 5; i < size; ++i) text += ",255";
  text += "]}}";
  return text;
}

TEST_F(CommandTableTest, AReportPdfOf64MiBTravelsThePageRoad) {
  testing::TempDir dir;
  const std::string full = dir.file("report.pdf");
  EXPECT_EQ(deliver(table, bridge, pdf_message(full, projects::kMaxPdfBytes)),
            (Answer{true, "null"}));
  ASSERT_EQ(std::filesystem::file_size(full), projects::kMaxPdfBytes);
  std::ifstream written(full, std::ios::binary);
  std::string head(6, '\0');
  written.read(head.data(), 6);
  EXPECT_EQ(head, "%PDF-\xFF");

  const std::string over = dir.file("over.pdf");
  EXPECT_EQ(deliver(table, bridge, pdf_message(over, projects::kMaxPdfBytes + 1)),
            rejection(projects::kPdfMessage));
  EXPECT_FALSE(std::filesystem::exists(over));
  // A byte value out of range is the argument reader's refusal, as for any array.
  EXPECT_EQ(deliver(table, bridge,
                    R"({"cmd":"save_project_pdf","args":{"path":"/tmp/x.pdf",)"
                    R"("bytes":[37,80,256]}})"),
            rejection("invalid args `bytes` for command `save_project_pdf`: invalid value: "
                      "integer `256`, expected u8"));
}

}  // namespace
}  // namespace cutloom::commands

// The settings page's installation through the table on the headless shell: the reports
// of the download reach the calling page's channel in order, closed by the end marker.
class InstallUpdateCommandTest : public ::testing::Test {
 protected:
  // The app comes first among the members because the bridge is built from it and from its state
  // registry.
  InstallUpdateCommandTest()
      : authority(std::move(built_in_authority().value())),
        table(desktop::built_in_commands()),
        bridge(authority, table, runtime, &app, app.state()) {
    app.state().emplace<updates::Installation>();
    // Offers the same version that kArgs asks for, with no network involved.
    flow.check = [](std::optional<std::chrono::milliseconds>)
        -> Result<std::optional<updates::OfferedRelease>> {
      return updates::OfferedRelease{"0.9.0", std::nullopt, std::nullopt, "u", "s"};
    };
    // Reports three steps and then returns an error text, so a call that gets this far ends in a
    // rejection with that text. The second report has no total, which the page sees as null.
    flow.install = [](const updates::OfferedRelease&, const updates::ProgressReport& report) {
      report(updates::DownloadProgress::downloading(4, 10));
      report(updates::DownloadProgress::downloading(10, std::nullopt));
      report(updates::DownloadProgress::installing());
      return std::string("invalid updater binary format");
    };
    app.state().emplace<updates::UpdateFlow>(flow);
  }

  // The channel number 5 is chosen by the page and comes back in every message, telling the page
  // which call a report belongs to.
  static constexpr std::string_view kArgs =
      R"({"version":"0.9.0","progress":{"__cutloomChannel":5}})";

  testing::HeadlessApp app;
  updates::UpdateFlow flow;
  CommandAuthority authority;
  CommandTable table;
  TaskRuntime runtime;
  CommandBridge bridge;
};

TEST_F(InstallUpdateCommandTest, ReportsReachThePageInOrderThenTheEndMarker) {
  EXPECT_EQ(bridge.call("main", "install_desktop_update", kArgs),
            rejection("invalid updater binary format"));
  // Indexes count from 0 without gaps, and the end marker takes the next one: three reports use 0
  // to 2, the marker 3. It is sent although the installation failed. Parsed values are compared,
  // so key order does not matter.
  const std::vector<nlohmann::json> expected = {
      nlohmann::json::parse(R"({"kind":"channel","channel":5,"index":0,
          "message":{"phase":"downloading","downloaded":4,"total":10}})"),
      nlohmann::json::parse(R"({"kind":"channel","channel":5,"index":1,
          "message":{"phase":"downloading","downloaded":10,"total":null}})"),
      nlohmann::json::parse(
          R"({"kind":"channel","channel":5,"index":2,"message":{"phase":"installing"}})"),
      nlohmann::json::parse(R"({"kind":"channel","channel":5,"index":3,"end":true})"),
  };
  std::vector<nlohmann::json> delivered;
  for (const auto& sent : app.channel_messages) {
    EXPECT_EQ(sent.window, "main");
    delivered.push_back(sent.message);
  }
  EXPECT_EQ(delivered, expected);
}

TEST_F(InstallUpdateCommandTest, AGonePageNeitherFailsNorStallsTheInstallation) {
  // Every delivery to the page now fails, yet the answer must still be the installer's own error
  // and not one about the channel.
  app.channel_fails.insert("main");
  EXPECT_EQ(bridge.call("main", "install_desktop_update", kArgs),
            rejection("invalid updater binary format"));
  EXPECT_TRUE(app.channel_messages.empty());
}

TEST_F(InstallUpdateCommandTest, ARefusedCallWritesNothingToThePage) {
  struct Case {
    std::string_view window;
    std::string_view args;
    std::string expected;
  };
  // The first case has faultless arguments, so only the window can be the reason. The last has a
  // usable channel but no version, and even then not so much as an end marker may be sent.
  const std::vector<Case> cases = {
      {"launcher", kArgs, std::string(kUpdateGuardText)},
      {"main", R"({"version":"0.9.0","progress":5})",
       "invalid args `progress` for command `install_desktop_update`: invalid type: integer `5`, "
       "expected a channel reference"},
      {"main", R"({"version":"0.9.0","progress":{"__cutloomChannel":0}})",
       "invalid args `progress` for command `install_desktop_update`: invalid value: integer "
       "`0`, expected a channel reference"},
      {"main", R"({"progress":{"__cutloomChannel":5}})",
       "invalid args `version` for command `install_desktop_update`: command "
       "install_desktop_update missing required key version"},
  };
  for (const auto& c : cases) {
    // Past the permission check, straight to the table: the window guard is the table's.
    auto arguments = std::make_shared<const json::Value>(nlohmann::json::parse(c.args));
    std::promise<Answer> answered;
    Call call{"install_desktop_update",
              std::string(c.window),
              &app,
              &app.state(),
              arguments,
              Reply([&answered](Answer answer) { answered.set_value(std::move(answer)); })};
    // Stops the test if no handler took the call, since the wait on the next line might then never
    // end.
    ASSERT_TRUE(invoke_handler(table, runtime, call));
    EXPECT_EQ(answered.get_future().get(), rejection(c.expected)) << c.window << " " << c.args;
    EXPECT_TRUE(app.channel_messages.empty()) << c.args;
  }
}

// A call that has passed the permission check, straight to the table, as from `window`
// (empty: a caller that is not a window).
Answer call_table(const CommandTable& table, TaskRuntime& runtime, shell::App& app,
                  std::string_view window, std::string_view command, std::string_view args) {
  auto arguments = std::make_shared<const json::Value>(nlohmann::json::parse(args));
  std::promise<Answer> answered;
  Call call{std::string(command),
            std::string(window),
            &app,
            &app.state(),
            arguments,
            Reply([&answered](Answer answer) { answered.set_value(std::move(answer)); })};
  EXPECT_TRUE(invoke_handler(table, runtime, call)) << command;
  return answered.get_future().get();
}

TEST_F(InstallUpdateCommandTest, GuardedCommandsTakeTheCallingWindow) {
  struct Case {
    std::string_view command;
    std::string_view args;
    std::string_view guard;
  };
  const Case cases[] = {
      {"open_slopeforge_download", "{}", kAccountGuardText},
      {"desktop_update_status", "{}", kUpdateGuardText},
      {"startup_update_progress", "{}", kStartupGuardText},
      {"check_desktop_update", "{}", kUpdateGuardText},
      {"install_desktop_update", kArgs, kUpdateGuardText},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call_table(table, runtime, app, "", c.command, c.args),
              rejection("current webview is not a window"))
        << c.command;
    EXPECT_EQ(call_table(table, runtime, app, "launcher", c.command, c.args),
              rejection(std::string(c.guard)))
        << c.command;
  }
  EXPECT_TRUE(app.opened.empty()) << "nothing is opened for a refused call";
  EXPECT_EQ(call_table(table, runtime, app, "main", "open_slopeforge_download", "{}"),
            (Answer{true, "null"}));
  EXPECT_EQ(app.opened.size(), 1U);
}

TEST_F(InstallUpdateCommandTest, ChannelMessagesKeepTheirKeysInTheirOrder) {
  EXPECT_EQ(bridge.call("main", "install_desktop_update", kArgs),
            rejection("invalid updater binary format"));
  std::vector<std::string> delivered;
  for (const auto& sent : app.channel_messages) delivered.push_back(sent.text);
  EXPECT_EQ(
      delivered,
      (std::vector<std::string>{
          R"({"kind":"channel","channel":5,"index":0,"message":{"phase":"downloading","downloaded":4,"total":10}})",
          R"({"kind":"channel","channel":5,"index":1,"message":{"phase":"downloading","downloaded":10,"total":null}})",
          R"({"kind":"channel","channel":5,"index":2,"message":{"phase":"installing"}})",
          R"({"kind":"channel","channel":5,"index":3,"end":true})",
      }));
}

// The update commands with the program's own check against a site that holds every
// answer: the checks and the installation's re-check wait on it, and other asynchronous
// commands still answer at once.
class HeldUpdateSiteTest : public ::cutloom::testing::SiteBridgeTest {
 protected:
  void SetUp() override {
    SiteBridgeTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto client = net::HttpClient::build(
        {"Cutloom-Desktop/test", std::chrono::milliseconds(5000), updates::kRequestLimit});
    ASSERT_TRUE(client.has_value()) << client.error();
    updates::UpdateFlow flow;
    flow.check = [client = *client](std::optional<std::chrono::milliseconds> limit) {
      return updates::check_for_update(*client, updates::configured_updater(), limit);
    };
    flow.install = [](const updates::OfferedRelease&, const updates::ProgressReport&) {
      return std::string("not installed in a test");
    };
    app.state().emplace<updates::Installation>();
    app.state().emplace<updates::UpdateFlow>(flow);
    static const platform::linux_folders::LinuxFolderSystem folders;
    static const platform::linux_folders::LinuxInstalledSources sources;
    app.state().emplace<library::DetectionPorts>(&folders, &sources);
  }
};

TEST_F(HeldUpdateSiteTest, WaitingChecksAndAnInstallationHoldNoTaskWorker) {
  using namespace std::chrono_literals;
  const std::string endpoint =
      "/api/desktop/releases/windows/x86_64/" + std::string(config::kVersion);
  ::cutloom::testing::SiteReply held;
  held.status = 204;
  held.hold = true;
  site->on("GET", endpoint, held);
  // The first check and the installation's re-check wait on the site, the second check
  // on the check lock behind the first.
  auto first = send("check_desktop_update");
  auto install =
      send("install_desktop_update", R"({"version":"0.9.0","progress":{"__cutloomChannel":3}})");
  ASSERT_TRUE(site->wait_held(2, 5s));
  auto second = send("check_desktop_update");
  EXPECT_EQ(second.wait_for(200ms), std::future_status::timeout);

  testing::TempDir empty;
  const std::string args = json::write_json(json::OrderedValue({{"directory", empty.path()}}));
  auto scan = send("scan_applications", args);
  ASSERT_EQ(scan.wait_for(5s), std::future_status::ready) << "the scan waited for the checks";
  EXPECT_EQ(scan.get(), (Answer{true, R"({"candidates":[],"limited":false})"}));
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);

  site->release();
  EXPECT_TRUE(first.get().resolved);
  EXPECT_TRUE(second.get().resolved);
  EXPECT_EQ(install.get(),
            rejection("На сервере уже другая версия. Проверьте обновления ещё раз."));
}

}  // namespace
}  // namespace cutloom::commands
