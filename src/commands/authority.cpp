/*
 * Builds the table that says which window may call which command, and answers lookups from it. The
 * build reads the program's manifest and the shell manifests into one map of permissions, checks
 * the default sets against the complete map, then resolves the permissions each capability names
 * into commands and windows. Denials are gathered across all capabilities and applied last, so a
 * denied command is left out for every window whatever the file order. The result is a list sorted
 * by command, which the lookup searches by bisection. The first error ends the build, so no
 * partial table is returned.
 */
#include "commands/authority.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "json/record.h"

namespace cutloom::commands {

namespace {

// The key under which a reference without a colon is looked up.
constexpr std::string_view kAppManifestKey = "__app-acl__";
constexpr std::string_view kDefaultSet = "default";

// The configuration files as they are written in config/; read with the same record
// reader as every other JSON text of the program, so a broken file fails with the
// reader's own message and position.

struct AppPermissionSource {
  std::string identifier;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

// The program's own manifest spells out its permissions, unlike a shell manifest, whose
// permissions are derived from command names.
struct AppManifestSource {
  std::vector<AppPermissionSource> permissions;
};

// A permission whose identifier names another command than its own (dialog's ask and
// confirm, which the shell answers with its message box).
struct CommandAlias {
  std::string permission;
  std::string command;
};

// An absent default set differs from an empty one: another manifest may refer to an empty set, but
// not to one that is absent.
struct ShellManifestSource {
  std::string key;
  std::vector<std::string> commands;
  std::vector<CommandAlias> aliases;
  std::optional<std::vector<std::string>> default_set;
};

struct ShellManifestsSource {
  std::vector<ShellManifestSource> manifests;
};

struct CapabilitySource {
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
};

using json::field;
using json::Missing;
namespace kind = json::kind;

const json::RecordSpec<AppPermissionSource>& record_spec(json::Of<AppPermissionSource>) {
  // Only the identifier is required; a permission may allow, deny, do both, or neither.
  static const json::RecordSpec<AppPermissionSource> spec(
      "struct PermissionEntry",
      {field<&AppPermissionSource::identifier, kind::Text>("identifier", Missing::kRequired),
       field<&AppPermissionSource::allow, kind::TextArray>("allow"),
       field<&AppPermissionSource::deny, kind::TextArray>("deny")});
  return spec;
}

const json::RecordSpec<AppManifestSource>& record_spec(json::Of<AppManifestSource>) {
  static const json::RecordSpec<AppManifestSource> spec(
      "struct PermissionManifest",
      {field<&AppManifestSource::permissions, kind::RecordArray<AppPermissionSource>>(
          "permissions", Missing::kRequired)});
  return spec;
}

const json::RecordSpec<CommandAlias>& record_spec(json::Of<CommandAlias>) {
  static const json::RecordSpec<CommandAlias> spec(
      "struct CommandAlias",
      {field<&CommandAlias::permission, kind::Text>("permission", Missing::kRequired),
       field<&CommandAlias::command, kind::Text>("command", Missing::kRequired)});
  return spec;
}

const json::RecordSpec<ShellManifestSource>& record_spec(json::Of<ShellManifestSource>) {
  static const json::RecordSpec<ShellManifestSource> spec(
      "struct PermissionManifest",
      {field<&ShellManifestSource::key, kind::Text>("key", Missing::kRequired),
       field<&ShellManifestSource::commands, kind::TextArray>("commands"),
       field<&ShellManifestSource::aliases, kind::RecordArray<CommandAlias>>("aliases"),
       field<&ShellManifestSource::default_set, kind::Optional<kind::TextArray>>("default")});
  return spec;
}

const json::RecordSpec<ShellManifestsSource>& record_spec(json::Of<ShellManifestsSource>) {
  static const json::RecordSpec<ShellManifestsSource> spec(
      "struct ShellManifests",
      {field<&ShellManifestsSource::manifests, kind::RecordArray<ShellManifestSource>>(
          "manifests", Missing::kRequired)});
  return spec;
}

const json::RecordSpec<CapabilitySource>& record_spec(json::Of<CapabilitySource>) {
  // Both lists must be written out, so a capability that forgets its windows fails instead of
  // quietly granting nothing.
  static const json::RecordSpec<CapabilitySource> spec(
      "struct Capability",
      {field<&CapabilitySource::windows, kind::TextArray>("windows", Missing::kRequired),
       field<&CapabilitySource::permissions, kind::TextArray>("permissions", Missing::kRequired)});
  return spec;
}

// Configuration files are objects; the array form the record reader also takes would
// let a file bind its fields by position.
template <class R>
Result<R> read_config(std::string_view name, std::string_view text) {
  auto record = json::parse_record_text(text, json::RecordOf<R>::spec(), json::Form::kObjectOnly);
  if (!record) return fail(fmt::format("{}: {}", name, record.error()));
  return std::move(*record);
}

Status add_permission(PermissionManifest& manifest, PermissionEntry entry) {
  // The slot is created empty with a copy of the identifier, so the entry is still whole for the
  // error message and for the move below. On a duplicate the first permission stays as it was.
  auto [slot, added] = manifest.permissions.try_emplace(entry.identifier);
  if (!added) {
    return fail(fmt::format("{}: permission {} is listed twice", manifest.key, entry.identifier));
  }
  slot->second = std::move(entry);
  return ok();
}

Result<PermissionManifest> read_app_manifest(std::string_view text) {
  auto source = CUTLOOM_TRY(read_config<AppManifestSource>("app manifest", text));
  PermissionManifest manifest{std::string(kAppManifestKey), std::nullopt, {}};
  for (auto& permission : source.permissions) {
    CUTLOOM_TRY(
        add_permission(manifest, {std::move(permission.identifier), std::move(permission.allow),
                                  std::move(permission.deny)}));
  }
  return manifest;
}

// Applied to permission names only; the command itself keeps its underscores. Commands `a_b` and
// `a-b` would both become `allow-a-b` and fail as a permission listed twice.
std::string hyphenated(std::string command) {
  std::replace(command.begin(), command.end(), '_', '-');
  return command;
}

// The command a shell permission names: its own, unless an alias redirects it.
const std::string& aliased_command(const ShellManifestSource& source, const std::string& command) {
  // The first alias for a command wins and its target is not looked up again, so aliases do not
  // chain.
  for (const auto& alias : source.aliases) {
    if (alias.permission == command) return alias.command;
  }
  return command;
}

// A shell manifest lists its commands; each has an allow- and a deny- permission, and
// the command names that reach the check carry the plugin prefix ("core:" + X is the
// plugin X).
Result<PermissionManifest> shell_manifest(ShellManifestSource source) {
  std::string_view key = source.key;
  // `core:event` gives the plugin `event`, while a key without that prefix, `core` itself
  // included, is used unchanged. The views stay valid because the manifest below copies the key
  // and does not move it.
  std::string_view plugin = key.starts_with("core:") ? key.substr(5) : key;
  PermissionManifest manifest{source.key, std::move(source.default_set), {}};
  for (const auto& alias : source.aliases) {
    // The loop below walks the listed commands only, so an alias for an unlisted one would have no
    // effect; it is reported instead. The target of the alias is not checked.
    if (std::find(source.commands.begin(), source.commands.end(), alias.permission) ==
        source.commands.end()) {
      return fail(fmt::format("{}: alias for unknown command {}", key, alias.permission));
    }
  }
  for (const auto& command : source.commands) {
    // The permission keeps the name of the listed command while the grant names the alias target.
    // With key `dialog` and an alias from `ask` to `message`, `allow-ask` grants
    // `plugin:dialog|message`, and `deny-ask` denies that same command.
    std::string granted = fmt::format("plugin:{}|{}", plugin, aliased_command(source, command));
    std::string allow = "allow-" + hyphenated(command);
    std::string deny = "deny-" + hyphenated(command);
    // The allow entry copies the command name because the deny entry on the next line moves it
    // away.
    CUTLOOM_TRY(add_permission(manifest, {std::move(allow), {granted}, {}}));
    CUTLOOM_TRY(add_permission(manifest, {std::move(deny), {}, {std::move(granted)}}));
  }
  return manifest;
}

// A default set names permissions of its own manifest, or whole default sets of other
// manifests ("core:event:default"), which is how `core` gathers the core parts'.
Status check_default_set(const PermissionManifest& manifest,
                         const std::map<std::string, PermissionManifest>& manifests) {
  if (!manifest.default_set) return ok();
  for (const auto& member : *manifest.default_set) {
    bool known = manifest.permissions.contains(member);
    // Split at the last colon, since manifest keys may contain colons themselves:
    // `core:event:default` is the set `default` of the manifest `core:event`.
    auto split = member.rfind(':');
    if (!known && split != std::string::npos && member.substr(split + 1) == kDefaultSet) {
      auto other = manifests.find(member.substr(0, split));
      // A manifest may not take in its own default set. The other set's members are not followed
      // here, as each manifest is checked in its own turn.
      known = other != manifests.end() && other->first != manifest.key &&
              other->second.default_set.has_value();
    }
    if (!known) {
      return fail(fmt::format("{}: default set names unknown permission {}", manifest.key, member));
    }
  }
  return ok();
}

bool is_plain_label(std::string_view label) {
  // Windows are compared by exact equality in allows, so a label such as `main*` would match no
  // window meant by it; pattern characters are refused up front.
  return !label.empty() && label.find_first_of("*?[]{}!\\") == std::string_view::npos;
}

// The permission a capability names: plainly for the program's own manifest, else as
// manifest key, ':' and identifier.
const PermissionEntry* find_permission(const std::map<std::string, PermissionManifest>& manifests,
                                       std::string_view reference) {
  // `core:event:allow-listen` is looked up as `allow-listen` in `core:event`. Default sets are not
  // permissions, so a reference such as `core:default` finds nothing and fails the build. The
  // pointer returned leads into the map and holds while the map is unchanged.
  auto split = reference.rfind(':');
  std::string_view key =
      split == std::string_view::npos ? kAppManifestKey : reference.substr(0, split);
  std::string_view identifier =
      split == std::string_view::npos ? reference : reference.substr(split + 1);
  auto manifest = manifests.find(std::string(key));
  if (manifest == manifests.end()) return nullptr;
  auto found = manifest->second.permissions.find(std::string(identifier));
  return found == manifest->second.permissions.end() ? nullptr : &found->second;
}

}  // namespace

Result<CommandAuthority> CommandAuthority::build(const AclSources& sources) {
  CommandAuthority authority;
  auto app = CUTLOOM_TRY(read_app_manifest(sources.app_manifest));
  authority.manifests_[app.key] = std::move(app);

  auto shell =
      CUTLOOM_TRY(read_config<ShellManifestsSource>("shell manifests", sources.shell_manifests));
  for (auto& source : shell.manifests) {
    auto manifest = CUTLOOM_TRY(shell_manifest(std::move(source)));
    // Copied first because the manifest is moved into the map, while the key is still needed for
    // the insertion and the message.
    std::string key = manifest.key;
    // Also refuses a shell manifest that uses the key of the program's own manifest, which is
    // already in the map.
    if (!authority.manifests_.emplace(key, std::move(manifest)).second) {
      return fail(fmt::format("shell manifests: {} is listed twice", key));
    }
  }
  // Runs once all manifests are in the map, so a default set may refer to a manifest listed after
  // its own.
  for (const auto& [key, manifest] : authority.manifests_) {
    CUTLOOM_TRY(check_default_set(manifest, authority.manifests_));
  }

  std::map<std::string, std::vector<std::string>> granted;
  std::set<std::string> denied;
  for (const auto& file : sources.capabilities) {
    auto capability = CUTLOOM_TRY(read_config<CapabilitySource>(file.name, file.text));
    for (const auto& window : capability.windows) {
      if (!is_plain_label(window)) {
        return fail(fmt::format("{}: window pattern `{}` is not a plain label", file.name, window));
      }
    }
    // A set, so that two permissions of one capability that allow the same command add its windows
    // once.
    std::set<std::string> commands;  // this capability's union
    for (const auto& reference : capability.permissions) {
      const PermissionEntry* entry = find_permission(authority.manifests_, reference);
      if (!entry) return fail(fmt::format("{}: unknown permission {}", file.name, reference));
      commands.insert(entry->allowed.begin(), entry->allowed.end());
      // Shared by all capabilities and independent of the windows: a deny permission named for one
      // window takes the command from the others too.
      denied.insert(entry->denied.begin(), entry->denied.end());
    }
    for (const auto& command : commands) {
      auto& labels = granted[command];
      labels.insert(labels.end(), capability.windows.begin(), capability.windows.end());
    }
  }
  // The map yields commands in ascending order, which leaves grants_ sorted as the search in
  // allows requires.
  for (auto& [command, windows] : granted) {
    if (denied.contains(command)) continue;
    // Two capabilities that grant a command to the same window leave its label in the list twice,
    // which does not change the answer of allows.
    std::sort(windows.begin(), windows.end());
    authority.grants_.push_back({command, std::move(windows)});
  }
  return authority;
}
bool CommandAuthority::allows(std::string_view command, std::string_view window) const {
  // Gives the first grant not less than the command, which may be a different one, hence the
  // equality test that follows. A command without a grant is refused for every window.
  auto found = std::lower_bound(
      grants_.begin(), grants_.end(), command,
      [](const CommandGrant& grant, std::string_view name) { return grant.command < name; });
  if (found == grants_.end() || found->command != command) return false;
  return std::find(found->windows.begin(), found->windows.end(), window) != found->windows.end();
}

Status CommandAuthority::check(std::string_view command, std::string_view window) const {
  if (allows(command, window)) return ok();
  // The text is the same for a denied command, an unknown one and a wrong window, so the caller
  // cannot tell these cases apart.
  return fail(not_allowed_text(command));
}

std::string not_allowed_text(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", command);
}

std::string not_found_text(std::string_view command) {
  return fmt::format("Command {} not found", command);
}

Result<CommandAuthority> built_in_authority() {
  // The sources are parsed and checked anew on each call, so a caller should keep the authority it
  // gets.
  return CommandAuthority::build(built_in_acl_sources());
}

}  // namespace cutloom::commands
