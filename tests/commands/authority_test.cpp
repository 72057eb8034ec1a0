/*
 * Tests the table that decides which window may call which command. CommandAuthority::build joins
 * the shell's manifests, which define permissions, with capabilities, which hand permissions to
 * windows, and either returns the finished table or the text of the first problem. Most tests
 * share one table built from the built-in sources and check its grants and manifests. The last
 * ones alter a copy of those sources and build again, to fix the error messages and to show that a
 * deny entry overrides a grant.
 */
#include "commands/authority.h"

#include <algorithm>
#include <optional>
#include <set>

#include <gtest/gtest.h>

namespace cutloom::commands {
namespace {

const CommandAuthority& authority() {
  // Built on first use and then shared by the tests that only read it. ASSERT can't be used in a
  // function that returns a value, so a failed build is recorded by EXPECT and an empty authority
  // takes its place.
  static const CommandAuthority built = [] {
    auto made = built_in_authority();
    EXPECT_TRUE(made) << made.error();
    return made ? std::move(*made) : CommandAuthority{};
  }();
  return built;
}

// One row per command; the flags follow in the order main, launcher, switcher, startup.
struct Row {
  const char* command;
  bool main, launcher, switcher, startup;
};

// Every command of the table and the shell's own five, over the four windows.
constexpr Row kMatrix[] = {
    {"overview", 1, 0, 0, 0},
    {"library", 1, 0, 0, 0},
    {"categories", 1, 0, 0, 0},
    {"session_history", 1, 0, 0, 0},
    {"save_settings", 1, 0, 0, 0},
    {"set_global_shortcut", 1, 0, 0, 0},
    {"toggle_pause", 1, 0, 0, 0},
    {"pause_for", 1, 0, 0, 0},
    {"launcher_state", 0, 1, 0, 0},
    {"switcher_state", 0, 0, 1, 0},
    {"open_switcher", 1, 0, 0, 0},
    {"close_switcher", 0, 0, 1, 0},
    {"open_launcher", 1, 0, 0, 0},
    {"close_launcher", 0, 1, 0, 0},
    {"activate_application", 1, 1, 0, 0},
    {"repair_from_launcher", 0, 1, 0, 0},
    {"launch_application", 0, 0, 0, 0},
    {"save_application", 1, 0, 0, 0},
    {"remove_application", 1, 0, 0, 0},
    {"repair_application", 1, 0, 0, 0},
    {"pin_application", 0, 1, 0, 0},
    {"complete_onboarding", 1, 0, 0, 0},
    {"add_detected", 1, 0, 0, 0},
    {"scan_applications", 1, 0, 0, 0},
    {"find_replacement", 1, 0, 0, 0},
    {"save_workset", 1, 0, 0, 0},
    {"remove_workset", 1, 0, 0, 0},
    {"run_workset", 1, 1, 1, 0},
    {"edit_session", 1, 0, 0, 0},
    {"session_project_spans", 1, 0, 0, 0},
    {"transfer_session_time", 1, 0, 0, 0},
    {"prepare_unassigned_session", 1, 0, 0, 0},
    {"dismiss_unassigned_session", 1, 0, 0, 0},
    {"save_project", 1, 0, 0, 0},
    {"select_project", 1, 1, 1, 0},
    {"set_project_archived", 1, 0, 0, 0},
    {"save_project_workspace", 1, 0, 0, 0},
    {"continue_project", 1, 1, 0, 0},
    {"open_project_folder", 1, 0, 0, 0},
    {"project_report", 1, 0, 0, 0},
    {"export_project", 1, 0, 0, 0},
    {"save_project_pdf", 1, 0, 0, 0},
    {"backup_database", 1, 0, 0, 0},
    {"backup_status", 1, 0, 0, 0},
    {"restore_backup", 1, 0, 0, 0},
    {"desktop_update_status", 1, 0, 0, 0},
    {"startup_update_progress", 0, 0, 0, 1},
    {"check_desktop_update", 1, 0, 0, 0},
    {"install_desktop_update", 1, 0, 0, 0},
    {"account_status", 1, 0, 0, 0},
    {"account_begin", 1, 0, 0, 0},
    {"account_connection", 1, 0, 0, 0},
    {"account_sign_out", 1, 0, 0, 0},
    {"account_open_browser", 1, 0, 0, 0},
    {"open_slopeforge_download", 1, 0, 0, 0},
    {"plugin:app|version", 1, 0, 0, 0},
    {"plugin:dialog|open", 1, 0, 0, 0},
    {"plugin:dialog|save", 1, 0, 0, 0},
    {"plugin:event|listen", 1, 1, 1, 1},
    {"plugin:event|unlisten", 1, 1, 1, 0},
};

TEST(CommandAuthorityTest, PermissionMatrix) {
  // Stops compilation when a row is lost or added without the count being changed: 55 commands of
  // the application and 5 of the shell.
  static_assert(std::size(kMatrix) == 55 + 5);
  std::size_t granted = 0;
  for (const auto& row : kMatrix) {
    const std::pair<const char*, bool> windows[] = {{"main", row.main},
                                                    {"launcher", row.launcher},
                                                    {"switcher", row.switcher},
                                                    {"startup", row.startup}};
    for (const auto& [window, allowed] : windows) {
      EXPECT_EQ(authority().allows(row.command, window), allowed)
          << row.command << " from " << window;
      auto checked = authority().check(row.command, window);
      // The refusal names the command but not the window, so the same text is expected for each
      // window that is refused.
      if (!allowed) {
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), std::string("Command ") + row.command + " not allowed by ACL");
      }
      // The flag adds 1 when true, so this sums the expected grants.
      granted += allowed;
    }
  }
  // The sum is per window: 52 for main, 10 for launcher, 6 for switcher and 2 for startup. It
  // catches a flag changed in the matrix together with the capabilities but not here.
  EXPECT_EQ(granted, 52u + 10 + 6 + 2);
}

TEST(CommandAuthorityTest, GrantsAreOrderedByNameWithWindowsInLabelOrder) {
  const auto& grants = authority().grants();
  // One fewer than the 60 rows of the matrix, because launch_application is granted to no window
  // and so has no entry.
  ASSERT_EQ(grants.size(), 59u);
  // Strictly less, so this proves that no command is listed twice as well as that the list is
  // sorted.
  for (std::size_t i = 1; i < grants.size(); ++i)
    EXPECT_LT(grants[i - 1].command, grants[i].command);
  auto select = std::find_if(grants.begin(), grants.end(),
                             [](const auto& g) { return g.command == "select_project"; });
  ASSERT_NE(select, grants.end());
  // The windows are sorted by label, which puts launcher before main although the matrix lists
  // main first.
  EXPECT_EQ(select->windows, (std::vector<std::string>{"launcher", "main", "switcher"}));
}

TEST(CommandAuthorityTest, OnlyExactNamesAndLabelsPass) {
  // Names and labels are compared as they stand, with no trimming, case folding or prefix match.
  // The emit and message commands do exist in the manifests; they are refused because no
  // capability grants them.
  const char* refused[][2] = {
      {"Overview", "main"},
      {"overview ", "main"},
      {"over", "main"},
      {"overview", "Main"},
      {"overview", ""},
      {"overview", "main "},
      {"plugin:event|emit", "main"},
      {"plugin:event|emit_to", "launcher"},
      {"plugin:dialog|message", "main"},
      {"", "main"},
  };
  for (const auto& [command, window] : refused) {
    EXPECT_FALSE(authority().allows(command, window)) << command << " from " << window;
  }
}

// The shell's and its plugins' manifests, carried whole: how many commands each has (an
// allow- and a deny- permission for each) and how large its default set is.
TEST(CommandAuthorityTest, ShellManifestsAreCarriedWhole) {
  struct Manifest {
    const char* key;
    std::size_t permissions;
    std::optional<std::size_t> default_set;
  };
  // The permission count is twice the number of commands, so core:event with 8 has 4 commands. An
  // absent default set differs from an empty one: __app-acl__ has none, global-shortcut has one
  // with no members. core has no permissions of its own, and its 9 members are the default sets of
  // the other core manifests.
  const Manifest expected[] = {
      {"__app-acl__", 6, std::nullopt},
      {"core", 0, 9},
      {"core:app", 36, 8},
      {"core:event", 8, 4},
      {"core:image", 10, 5},
      {"core:menu", 44, 22},
      {"core:path", 18, 9},
      {"core:resources", 2, 1},
      {"core:tray", 32, 16},
      {"core:webview", 36, 4},
      {"core:window", 158, 28},
      {"dialog", 10, 3},
      {"global-shortcut", 10, 0},
      {"notification", 34, 17},
      {"updater", 8, 4},
  };
  const auto& manifests = authority().manifests();
  // Has to stop the test on a mismatch, since the loop advances `held` once per expected row and
  // could otherwise run past the end.
  ASSERT_EQ(manifests.size(), std::size(expected));
  auto held = manifests.begin();
  for (const auto& want : expected) {
    // Once one key is out of step, the later rows would be compared with the wrong manifests, so
    // the test ends here.
    ASSERT_EQ(held->first, want.key);  // byte order of the keys
    const auto& manifest = held->second;
    EXPECT_EQ(manifest.permissions.size(), want.permissions) << want.key;
    // Checked with ASSERT so that the size below is read only when the manifest has a default set
    // too.
    ASSERT_EQ(manifest.default_set.has_value(), want.default_set.has_value()) << want.key;
    if (want.default_set) {
      EXPECT_EQ(manifest.default_set->size(), *want.default_set) << want.key;
    }
    ++held;
  }
  // Compared as a vector, so the order of the members counts. It is the order of the source, not
  // alphabetical.
  EXPECT_EQ(*manifests.at("core").default_set,
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(*manifests.at("dialog").default_set,
            (std::vector<std::string>{"allow-message", "allow-save", "allow-open"}));
  EXPECT_EQ(manifests.at("updater").permissions.at("allow-download-and-install").allowed,
            std::vector<std::string>{"plugin:updater|download_and_install"});
  // The command is named after the part behind core:, so core:resources gives plugin:resources.
  EXPECT_EQ(manifests.at("core:resources").permissions.at("allow-close").allowed,
            std::vector<std::string>{"plugin:resources|close"});
}

// "allow-" + X allows X alone and "deny-" + X denies X alone, X hyphenated in the
// identifier and with underscores in the command; only dialog's ask and confirm name
// another command (message).
TEST(CommandAuthorityTest, ShellManifestsFollowTheAllowDenyPattern) {
  const auto& manifests = authority().manifests();
  for (const auto& [key, manifest] : manifests) {
    // Besides being outside the pattern, this is the one manifest without a default set, so
    // skipping it keeps the dereference further down valid.
    if (key == "__app-acl__") continue;
    std::string plugin = key.starts_with("core:") ? key.substr(5) : key;
    for (const auto& [identifier, entry] : manifest.permissions) {
      EXPECT_EQ(entry.identifier, identifier);
      bool allow = identifier.starts_with("allow-");
      ASSERT_TRUE(allow || identifier.starts_with("deny-")) << key << " " << identifier;
      // 6 and 5 are the lengths of allow- and deny-. In core:event, allow-emit-to becomes emit-to,
      // then emit_to, and the expected command is plugin:event|emit_to.
      std::string command = identifier.substr(allow ? 6 : 5);
      std::replace(command.begin(), command.end(), '-', '_');
      if (key == "dialog" && (command == "ask" || command == "confirm")) command = "message";
      std::vector<std::string> named{"plugin:" + plugin + "|" + command};
      // An allow permission fills only the allowed list and a deny permission only the denied one;
      // the next line checks that the opposite list is empty.
      EXPECT_EQ(allow ? entry.allowed : entry.denied, named) << key << " " << identifier;
      EXPECT_TRUE((allow ? entry.denied : entry.allowed).empty()) << key << " " << identifier;
      // Every allow- has its deny- and the other way round.
      EXPECT_TRUE(manifest.permissions.contains((allow ? "deny-" : "allow-") +
                                                identifier.substr(allow ? 6 : 5)))
          << key << " " << identifier;
    }
    // The members of core's set are names such as core:path:default, which belong to other
    // manifests, so the check against its own permissions does not apply.
    if (key == "core") continue;
    // A default set may only grant: each member has to be an allow permission of the same
    // manifest.
    for (const auto& member : *manifest.default_set) {
      EXPECT_TRUE(member.starts_with("allow-") && manifest.permissions.contains(member))
          << key << " default " << member;
    }
  }
  // From here on the names are spelled out in full, so they do not depend on the conversion in the
  // loop. In this one all five hyphens of the command part become underscores.
  EXPECT_EQ(manifests.at("core:tray").permissions.at("allow-set-show-menu-on-left-click").allowed,
            std::vector<std::string>{"plugin:tray|set_show_menu_on_left_click"});
  const auto& dialog = manifests.at("dialog");
  // Three identifiers lead to one command, so granting any of them opens plugin:dialog|message.
  for (const char* identifier : {"allow-ask", "allow-confirm", "allow-message"}) {
    EXPECT_EQ(dialog.permissions.at(identifier).allowed,
              std::vector<std::string>{"plugin:dialog|message"});
  }
  // The same holds for denial: refusing ask or confirm refuses message as a whole.
  for (const char* identifier : {"deny-ask", "deny-confirm"}) {
    EXPECT_EQ(dialog.permissions.at(identifier).denied,
              std::vector<std::string>{"plugin:dialog|message"});
  }
  EXPECT_EQ(dialog.permissions.at("deny-open").denied,
            std::vector<std::string>{"plugin:dialog|open"});
  EXPECT_EQ(manifests.at("core:event").permissions.at("allow-emit-to").allowed,
            std::vector<std::string>{"plugin:event|emit_to"});
  EXPECT_FALSE(manifests.at("__app-acl__").default_set);
}

// Carrying the manifests grants nothing more: of all the shell's commands only the five
// the capabilities name pass, and every other one is refused in every window.
TEST(CommandAuthorityTest, UngrantedShellCommandsAreRefusedEverywhere) {
  const std::set<std::string> granted = {"plugin:app|version", "plugin:dialog|open",
                                         "plugin:dialog|save", "plugin:event|listen",
                                         "plugin:event|unlisten"};
  // A set, because dialog's message is named by three permissions and would otherwise be tried
  // three times.
  std::set<std::string> commands;
  for (const auto& [key, manifest] : authority().manifests()) {
    if (key == "__app-acl__") continue;
    for (const auto& [identifier, entry] : manifest.permissions) {
      // The allowed lists are enough, as the pattern test shows that each deny permission names
      // the same command as its allow counterpart.
      commands.insert(entry.allowed.begin(), entry.allowed.end());
    }
  }
  // These two known commands prove that the collection worked; with an empty set the loop below
  // would pass without testing anything.
  ASSERT_TRUE(commands.contains("plugin:window|close"));
  ASSERT_TRUE(commands.contains("plugin:event|emit"));
  for (const auto& command : commands) {
    if (granted.contains(command)) continue;
    for (const char* window : {"main", "launcher", "switcher", "startup"}) {
      auto checked = authority().check(command, window);
      ASSERT_FALSE(checked) << command << " from " << window;
      EXPECT_EQ(checked.error(), "Command " + command + " not allowed by ACL");
    }
  }
}

TEST(CommandAuthorityTest, BadShellManifestsFailTheBuild) {
  struct Case {
    const char* manifests;
    const char* error;
  };
  // A member of core's default set has to be the default set of another manifest, and that
  // manifest has to declare one: core:x existing without it fails as if it were missing, and core
  // can't name itself. go_on and go-on collide because both become allow-go-on. An alias redirects
  // a permission to another command, and its own name has to be among the manifest's commands,
  // which is why ask is refused here.
  const Case cases[] = {
      {R"({"manifests":[{"key":"x","commands":["go"],"default":["allow-stop"]}]})",
       "x: default set names unknown permission allow-stop"},
      {R"({"manifests":[{"key":"core","default":["core:x:default"]}]})",
       "core: default set names unknown permission core:x:default"},
      {R"({"manifests":[{"key":"core","default":["core:x:default"]},{"key":"core:x"}]})",
       "core: default set names unknown permission core:x:default"},
      {R"({"manifests":[{"key":"core","default":["core:default"]}]})",
       "core: default set names unknown permission core:default"},
      {R"({"manifests":[{"key":"x","commands":["go_on","go-on"]}]})",
       "x: permission allow-go-on is listed twice"},
      {R"({"manifests":[{"key":"x","aliases":[{"permission":"ask","command":"message"}]}]})",
       "x: alias for unknown command ask"},
      {R"({"manifests":[{"key":"x"},{"key":"x"}]})", "shell manifests: x is listed twice"},
  };
  for (const auto& c : cases) {
    auto sources = built_in_acl_sources();
    sources.shell_manifests = c.manifests;
    // The built-in capabilities refer to permissions of the manifests just replaced, so leaving
    // them in would bring unknown permissions into a build that is meant to test the manifests
    // alone.
    sources.capabilities.clear();
    auto built = CommandAuthority::build(sources);
    ASSERT_FALSE(built) << c.manifests;
    EXPECT_EQ(built.error(), c.error);
  }
  // The third case again, with one difference: core:x now declares a default set. An empty one is
  // enough for the reference to hold.
  auto sources = built_in_acl_sources();
  sources.shell_manifests =
      R"({"manifests":[{"key":"core","default":["core:x:default"]},{"key":"core:x","default":[]}]})";
  sources.capabilities.clear();
  EXPECT_TRUE(CommandAuthority::build(sources));
}

TEST(CommandAuthorityTest, BadCapabilitiesFailTheBuild) {
  auto sources = built_in_acl_sources();
  struct Case {
    const char* capability;
    const char* error;
  };
  // A permission is looked up by its full name, and a window has to be a plain label, with no
  // wildcards. The JSON errors carry the reader's position: the missing permissions are noticed at
  // the closing brace, column 20, and the string "main" is reported at its closing quote, column
  // 17.
  const Case cases[] = {
      {R"({"windows":["main"],"permissions":["allow-everything"]})",
       "test.json: unknown permission allow-everything"},
      {R"({"windows":["main"],"permissions":["core:window:allow-fly"]})",
       "test.json: unknown permission core:window:allow-fly"},
      {R"({"windows":["ma*"],"permissions":[]})",
       "test.json: window pattern `ma*` is not a plain label"},
      {R"({"windows":"main"})",
       "test.json: invalid type: string \"main\", expected a sequence at line 1 column 17"},
      {R"({"windows":["main"]})", "test.json: missing field `permissions` at line 1 column 20"},
      {R"({"windows":["main"],)", "test.json: EOF while parsing a value at line 1 column 20"},
      {R"([1,)",
       "test.json: invalid type: sequence, expected struct Capability at line 1 column 1"},
  };
  for (const auto& c : cases) {
    // Each case works on its own copy, so that an earlier bad capability can't be the one that
    // fails the build.
    auto changed = sources;
    // The name given here becomes the prefix of the error, which tells which capability is at
    // fault.
    changed.capabilities.push_back({"test.json", c.capability});
    auto built = CommandAuthority::build(changed);
    ASSERT_FALSE(built) << c.capability;
    EXPECT_EQ(built.error(), c.error);
  }
}

TEST(CommandAuthorityTest, DenyEntriesWin) {
  auto sources = built_in_acl_sources();
  // The built-in capabilities still grant open to main, so the added entry puts a grant and a
  // denial of the same command side by side.
  sources.capabilities.push_back(
      {"deny.json", R"({"windows":["main"],"permissions":["dialog:deny-open"]})"});
  auto built = CommandAuthority::build(sources);
  ASSERT_TRUE(built) << built.error();
  EXPECT_FALSE(built->allows("plugin:dialog|open", "main"));
  // The denial reaches only the command it names; save from the same plugin stays granted.
  EXPECT_TRUE(built->allows("plugin:dialog|save", "main"));
}

}  // namespace
}  // namespace cutloom::commands
