#include "commands/authority.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace cutloom::commands {

namespace {

using nlohmann::json;

constexpr std::string_view kAppManifestKey = "__app-acl__";

Result<json> parse_config(std::string_view name, std::string_view text) {
  json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail(fmt::format("{}: not valid JSON", name));
  if (!value.is_object()) return fail(fmt::format("{}: expected an object", name));
  return value;
}

Result<std::vector<std::string>> string_list(std::string_view name, const json& object,
                                             const char* key) {
  std::vector<std::string> list;
  auto found = object.find(key);
  if (found == object.end()) return list;
  if (!found->is_array()) return fail(fmt::format("{}: `{}` must be a list", name, key));
  for (const auto& item : *found) {
    if (!item.is_string()) return fail(fmt::format("{}: `{}` must hold texts", name, key));
    list.push_back(item.get<std::string>());
  }
  return list;
}

Result<std::string> string_field(std::string_view name, const json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) {
    return fail(fmt::format("{}: `{}` must be a text", name, key));
  }
  return found->get<std::string>();
}

Result<PermissionManifest> read_app_manifest(std::string_view text) {
  auto root = CUTLOOM_TRY(parse_config("app manifest", text));
  PermissionManifest manifest{std::string(kAppManifestKey), std::nullopt, {}};
  auto list = root.find("permissions");
  if (list == root.end() || !list->is_array()) {
    return fail("app manifest: `permissions` must be a list");
  }
  for (const auto& item : *list) {
    if (!item.is_object()) return fail("app manifest: a permission must be an object");
    auto identifier = CUTLOOM_TRY(string_field("app manifest", item, "identifier"));
    auto allowed = CUTLOOM_TRY(string_list(identifier, item, "allow"));
    auto denied = CUTLOOM_TRY(string_list(identifier, item, "deny"));
    manifest.permissions[identifier] = {identifier, std::move(allowed), std::move(denied)};
  }
  return manifest;
}

std::string hyphenated(std::string command) {
  std::replace(command.begin(), command.end(), '_', '-');
  return command;
}

// A shell manifest lists its commands; each has an allow- and a deny- permission, and
// the command names that reach the check carry the plugin prefix.
Result<PermissionManifest> read_shell_manifest(const json& item) {
  if (!item.is_object()) return fail("shell manifests: a manifest must be an object");
  auto key = CUTLOOM_TRY(string_field("shell manifests", item, "key"));
  auto commands = CUTLOOM_TRY(string_list(key, item, "commands"));
  std::string plugin = key.starts_with("core:") ? key.substr(5) : key;
  PermissionManifest manifest{key, std::nullopt, {}};
  auto aliases = item.find("aliases");
  for (const auto& command : commands) {
    std::string target = command;
    if (aliases != item.end() && aliases->is_object()) {
      auto alias = aliases->find(command);
      if (alias != aliases->end() && alias->is_string()) target = alias->get<std::string>();
    }
    std::string granted = fmt::format("plugin:{}|{}", plugin, target);
    std::string allow = "allow-" + hyphenated(command);
    std::string deny = "deny-" + hyphenated(command);
    manifest.permissions[allow] = {allow, {granted}, {}};
    manifest.permissions[deny] = {deny, {}, {granted}};
  }
  if (item.contains("default")) {
    auto members = CUTLOOM_TRY(string_list(key, item, "default"));
    for (const auto& member : members) {
      if (!manifest.permissions.contains(member)) {
        return fail(fmt::format("{}: default set names unknown permission {}", key, member));
      }
    }
    manifest.default_set = std::move(members);
  }
  return manifest;
}

bool is_plain_label(std::string_view label) {
  return !label.empty() && label.find_first_of("*?[]{}!\\") == std::string_view::npos;
}

}  // namespace

Result<CommandAuthority> CommandAuthority::build(const AclSources& sources) {
  CommandAuthority authority;
  auto app = CUTLOOM_TRY(read_app_manifest(sources.app_manifest));
  authority.manifests_[app.key] = std::move(app);

  auto shell = CUTLOOM_TRY(parse_config("shell manifests", sources.shell_manifests));
  auto list = shell.find("manifests");
  if (list == shell.end() || !list->is_array()) {
    return fail("shell manifests: `manifests` must be a list");
  }
  for (const auto& item : *list) {
    auto manifest = CUTLOOM_TRY(read_shell_manifest(item));
    std::string key = manifest.key;
    if (!authority.manifests_.emplace(key, std::move(manifest)).second) {
      return fail(fmt::format("shell manifests: {} is listed twice", key));
    }
  }

  std::map<std::string, std::vector<std::string>> granted;
  std::set<std::string> denied;
  for (const auto& file : sources.capabilities) {
    auto capability = CUTLOOM_TRY(parse_config(file.name, file.text));
    auto windows = CUTLOOM_TRY(string_list(file.name, capability, "windows"));
    auto permissions = CUTLOOM_TRY(string_list(file.name, capability, "permissions"));
    for (const auto& window : windows) {
      if (!is_plain_label(window)) {
        return fail(fmt::format("{}: window pattern `{}` is not a plain label", file.name, window));
      }
    }
    std::set<std::string> commands;  // this capability's union
    for (const auto& reference : permissions) {
      auto split = reference.rfind(':');
      std::string key =
          split == std::string::npos ? std::string(kAppManifestKey) : reference.substr(0, split);
      std::string identifier = split == std::string::npos ? reference : reference.substr(split + 1);
      auto manifest = authority.manifests_.find(key);
      const PermissionEntry* entry = nullptr;
      if (manifest != authority.manifests_.end()) {
        auto found = manifest->second.permissions.find(identifier);
        if (found != manifest->second.permissions.end()) entry = &found->second;
      }
      if (!entry) return fail(fmt::format("{}: unknown permission {}", file.name, reference));
      commands.insert(entry->allowed.begin(), entry->allowed.end());
      denied.insert(entry->denied.begin(), entry->denied.end());
    }
    for (const auto& command : commands) {
      auto& labels = granted[command];
      labels.insert(labels.end(), windows.begin(), windows.end());
    }
  }
  for (auto& [command, windows] : granted) {
    if (denied.contains(command)) continue;
    std::sort(windows.begin(), windows.end());
    authority.grants_.push_back({command, std::move(windows)});
  }
  return authority;
}

bool CommandAuthority::allows(std::string_view command, std::string_view window) const {
  auto found = std::lower_bound(
      grants_.begin(), grants_.end(), command,
      [](const CommandGrant& grant, std::string_view name) { return grant.command < name; });
  if (found == grants_.end() || found->command != command) return false;
  return std::find(found->windows.begin(), found->windows.end(), window) != found->windows.end();
}

Status CommandAuthority::check(std::string_view command, std::string_view window) const {
  if (allows(command, window)) return ok();
  return fail(not_allowed_text(command));
}

std::string not_allowed_text(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", command);
}

std::string not_found_text(std::string_view command) {
  return fmt::format("Command {} not found", command);
}

Result<CommandAuthority> built_in_authority() {
  return CommandAuthority::build(built_in_acl_sources());
}

}  // namespace cutloom::commands
