// CommandAuthority: which window may call which command, built from the permission
// manifests and the capability sets in config/ (compiled into the program).
//
// The context building at start-up makes one and hands it to the shell; the command
// bridge (src/commands/bridge.h) asks it for every call a page sends, before anything
// else happens. A capability lists the windows it applies to and the permissions it
// grants; a permission is named plainly for the program's own manifest (`allow-main-
// commands`) or as manifest key, ':' and identifier for the shell's (`core:event:allow-
// listen`, granting `plugin:event|listen`). The resolved grants are fixed once built; the
// object is immutable, so any thread may consult it without a lock.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace cutloom::commands {

struct PermissionEntry {
  std::string identifier;
  std::vector<std::string> allowed;  // command names as the grants use them
  std::vector<std::string> denied;
};

// The program's own (`__app-acl__`) or one of the shell's and its plugins', carried whole
// although the capabilities name only a few of their permissions. A default set lists
// permissions of the same manifest, or other manifests' default sets ("core:event:default",
// as `core` does); an empty set is still a set.
struct PermissionManifest {
  std::string key;
  std::optional<std::vector<std::string>> default_set;
  std::map<std::string, PermissionEntry> permissions;
};

// The windows one command is granted to, in label order, one entry per capability.
struct CommandGrant {
  std::string command;
  std::vector<std::string> windows;
};

// One configuration file: its name (for error texts) and content.
struct ConfigFile {
  std::string_view name;
  std::string_view text;
};

struct AclSources {
  std::string_view app_manifest;     // the program's own permissions
  std::string_view shell_manifests;  // the shell's and its plugins' permissions
  std::vector<ConfigFile> capabilities;
};

class CommandAuthority {
 public:
  static Result<CommandAuthority> build(const AclSources& sources);

  // Whether a page of the window labelled `window` may call `command` (exact bytes).
  bool allows(std::string_view command, std::string_view window) const;

  // ok(), or the refusal "Command {command} not allowed by ACL".
  Status check(std::string_view command, std::string_view window) const;

  // Ordered by command name, bytewise.
  const std::vector<CommandGrant>& grants() const { return grants_; }
  const std::map<std::string, PermissionManifest>& manifests() const { return manifests_; }

 private:
  std::map<std::string, PermissionManifest> manifests_;
  std::vector<CommandGrant> grants_;
};

// The sources compiled into the program from config/.
AclSources built_in_acl_sources();

// The authority of the built-in capability sets.
Result<CommandAuthority> built_in_authority();

// The shell's refusal texts.
std::string not_allowed_text(std::string_view command);
std::string not_found_text(std::string_view command);

}  // namespace cutloom::commands
