#include "commands/authority.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace cutloom::commands {
namespace {

const CommandAuthority& authority() {
  static const CommandAuthority built = [] {
    auto made = built_in_authority();
    EXPECT_TRUE(made) << made.error();
    return made ? std::move(*made) : CommandAuthority{};
  }();
  return built;
}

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
      if (!allowed) {
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), std::string("Command ") + row.command + " not allowed by ACL");
      }
      granted += allowed;
    }
  }
  EXPECT_EQ(granted, 52u + 10 + 6 + 2);
}

TEST(CommandAuthorityTest, GrantsAreOrderedByNameWithWindowsInLabelOrder) {
  const auto& grants = authority().grants();
  ASSERT_EQ(grants.size(), 59u);
  for (std::size_t i = 1; i < grants.size(); ++i)
    EXPECT_LT(grants[i - 1].command, grants[i].command);
  auto select = std::find_if(grants.begin(), grants.end(),
                             [](const auto& g) { return g.command == "select_project"; });
  ASSERT_NE(select, grants.end());
  EXPECT_EQ(select->windows, (std::vector<std::string>{"launcher", "main", "switcher"}));
}

TEST(CommandAuthorityTest, OnlyExactNamesAndLabelsPass) {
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

TEST(CommandAuthorityTest, ShellManifestsFollowTheAllowDenyPattern) {
  const auto& manifests = authority().manifests();
  ASSERT_TRUE(manifests.contains("dialog"));
  const auto& dialog = manifests.at("dialog");
  EXPECT_EQ(dialog.permissions.at("allow-ask").allowed,
            std::vector<std::string>{"plugin:dialog|message"});
  EXPECT_EQ(dialog.permissions.at("deny-open").denied,
            std::vector<std::string>{"plugin:dialog|open"});
  EXPECT_EQ(manifests.at("core:event").permissions.at("allow-emit-to").allowed,
            std::vector<std::string>{"plugin:event|emit_to"});
  EXPECT_FALSE(manifests.at("__app-acl__").default_set);
}

TEST(CommandAuthorityTest, BadCapabilitiesFailTheBuild) {
  auto sources = built_in_acl_sources();
  struct Case {
    const char* capability;
    const char* error;
  };
  const Case cases[] = {
      {R"({"windows":["main"],"permissions":["allow-everything"]})",
       "test.json: unknown permission allow-everything"},
      {R"({"windows":["main"],"permissions":["core:window:allow-close"]})",
       "test.json: unknown permission core:window:allow-close"},
      {R"({"windows":["ma*"],"permissions":[]})",
       "test.json: window pattern `ma*` is not a plain label"},
      {R"({"windows":"main"})", "test.json: `windows` must be a list"},
      {R"([1,)", "test.json: not valid JSON"},
  };
  for (const auto& c : cases) {
    auto changed = sources;
    changed.capabilities.push_back({"test.json", c.capability});
    auto built = CommandAuthority::build(changed);
    ASSERT_FALSE(built) << c.capability;
    EXPECT_EQ(built.error(), c.error);
  }
}

TEST(CommandAuthorityTest, DenyEntriesWin) {
  auto sources = built_in_acl_sources();
  sources.capabilities.push_back(
      {"deny.json", R"({"windows":["main"],"permissions":["dialog:deny-open"]})"});
  auto built = CommandAuthority::build(sources);
  ASSERT_TRUE(built) << built.error();
  EXPECT_FALSE(built->allows("plugin:dialog|open", "main"));
  EXPECT_TRUE(built->allows("plugin:dialog|save", "main"));
}

}  // namespace
}  // namespace cutloom::commands
