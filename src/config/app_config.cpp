/*
 * Assembles the start-up Context from built-in constants, stores the default window icon in it and
 * works out the per-user data folder. A refused site origin or an unreadable version ends the
 * build with an error and no Context, while an icon that failed to load costs only a warning line.
 */
#include "config/app_config.h"

#include <charconv>
#include <cstdlib>

#include "common/error_line.h"
#include "config/site.h"

namespace cutloom::config {
namespace {

std::vector<WindowConfig> window_definitions() {
  auto window = [](const char* label, const char* url, const char* title, double width,
                   double height) {
    WindowConfig made;
    made.label = label;
    made.url = url;
    made.title = title;
    made.width = width;
    made.height = height;
    return made;
  };
  WindowConfig main = window("main", "index.html", "Cutloom Desktop", 1380, 880);
  main.min_width = 940;
  main.min_height = 620;
  WindowConfig startup = window("startup", "startup.html", "Запуск Cutloom", 420, 210);
  WindowConfig switcher = window("switcher", "switcher.html", "Быстрый доступ Cutloom", 540, 448);
  WindowConfig launcher = window("launcher", "launcher.html", "Быстрый запуск Cutloom", 585, 365);
  // These loops change the local windows through pointers, so they must run before the return
  // copies the four into the vector.
  for (WindowConfig* frameless : {&startup, &switcher, &launcher}) {
    frameless->resizable = false;
    frameless->decorations = false;
    frameless->focus = false;
  }
  for (WindowConfig* palette : {&switcher, &launcher}) {
    palette->always_on_top = true;
    palette->skip_taskbar = true;
  }
  return {main, startup, switcher, launcher};
}

// Reads exactly three dot-separated numbers: "0.8.5" gives 0, 8 and 5. The names stay empty for
// the caller to fill.
Result<PackageIdentity> parse_version(std::string_view text) {
  PackageIdentity identity;
  int* parts[] = {&identity.major, &identity.minor, &identity.patch};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    // from_chars skips no white space and reports a number too large for int as an error, so both
    // are refused.
    auto [next, error] = std::from_chars(at, end, *parts[i]);
    if (error != std::errc() || next == at)
      return fail("invalid version `" + std::string(text) + "`");
    at = next;
    if (i < 2) {
      if (at == end || *at != '.') return fail("invalid version `" + std::string(text) + "`");
      ++at;
    }
  }
  // Anything after the third number is refused: "1.2.3-beta" stops at the dash.
  if (at != end) return fail("invalid version `" + std::string(text) + "`");
  return identity;
}

}  // namespace

Result<Context> build_app_context() {
  if (auto site = check_site_origin(kSite); !site) return fail(site.error());
  Context context;
  auto& config = context.config;
  config.product_name = "Cutloom Desktop";
  config.version = std::string(kVersion);
  config.identifier = std::string(kIdentifier);
  config.windows = window_definitions();
  config.development_url = "http://127.0.0.1:1420/";
  config.frontend_dist = "../dist";
  config.bundle_icons = {"icons/icon.png", "icons/icon.ico"};
  nlohmann::ordered_json updater;
  updater["endpoints"] = {release_endpoint_url()};
  updater["pubkey"] = std::string(kUpdatePublicKey);
  updater["requireSignedVersion"] = true;
  // nlohmann reads a list of pairs that start with a string as an object, here {"installMode":
  // "passive"}.
  updater["windows"] = {{"installMode", "passive"}};
  config.plugins["updater"] = std::move(updater);

  auto identity = parse_version(config.version);
  if (!identity) return fail(identity.error());
  // Replaces the whole package identity, so the two names must be set after it.
  context.package = *identity;
  context.package.name = "Cutloom Desktop";
  context.package.package_name = "cutloom-desktop";
  return context;
}

void attach_default_window_icon(Context& context, Result<icons::WindowIcon> loaded) {
  if (!loaded) {
    write_error_line("", icons::default_icon_warning(loaded.error()));
    context.default_window_icon.reset();
    return;
  }
  context.default_window_icon = std::move(*loaded);
}

Result<std::filesystem::path> local_data_folder(std::string_view identifier) {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // A relative or empty XDG_DATA_HOME is passed over like an unset one, and HOME decides.
  if (data_home != nullptr && data_home[0] == '/') {
    return std::filesystem::path(data_home) / identifier;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    return fail("the local data folder is unknown: neither XDG_DATA_HOME nor HOME is set");
  }
  // The path is only composed, not created: HOME=/home/u gives /home/u/.local/share/ followed by
  // the identifier.
  return std::filesystem::path(home) / ".local" / "share" / identifier;
}

}  // namespace cutloom::config
