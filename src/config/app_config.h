// The built-in application configuration: identity, the four window definitions, the
// development address, the settings of the updater and the default window icon. There is
// no configuration file; build_app_context assembles one immutable Context at start-up
// (on a thread of its own) and the shell is built from it. Read-only afterwards; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "common/window_icon.h"

namespace cutloom::config {

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

struct WindowConfig {
  std::string label;
  std::string url;  // relative to the root of the embedded pages
  std::string title;
  double width = 0;  // logical pixels
  double height = 0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool visible = false;
  bool center = true;
  bool resizable = true;
  bool decorations = true;
  bool focus = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool dark_theme = true;
  Rgba background{16, 14, 17, 255};
};

struct ApplicationConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;  // main, startup, switcher, launcher
  std::string development_url;        // served only by development builds
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  nlohmann::ordered_json plugins;  // {"updater": {...}}
};

struct PackageIdentity {
  std::string name;
  std::string package_name;
  int major = 0, minor = 0, patch = 0;
};

struct Context {
  ApplicationConfig config;
  PackageIdentity package;
  // The icon every window takes as its default; none when it could not be loaded, and
  // then the windows go without. The Windows build fills it from the executable's icon
  // group; the Linux shell sets the same icon itself from the page files.
  std::optional<icons::WindowIcon> default_window_icon;
};

#if !defined(CUTLOOM_SITE_ORIGIN) || !defined(CUTLOOM_SITE_HOST)
#error "the build sets SITE (CUTLOOM_SITE in cmake/site.cmake)"
#endif
// The service's web site, set when the build is configured (CUTLOOM_SITE): "https://"
// and a lower-case host, no port, path or trailing slash; and that host alone, which
// names the stored credentials.
inline constexpr std::string_view kSite = CUTLOOM_SITE_ORIGIN;
inline constexpr std::string_view kSiteHost = CUTLOOM_SITE_HOST;
#ifndef CUTLOOM_UPDATE_PUBKEY
#error "the build sets the update key (CUTLOOM_UPDATE_PUBKEY in cmake/update_key.cmake)"
#endif
// base64 of the minisign public-key file that signs update installers.
inline constexpr std::string_view kUpdatePublicKey = CUTLOOM_UPDATE_PUBKEY;
// The running version: shown by the main window, sent to the release endpoint, and
// part of the User-Agent of every request to SITE.
inline constexpr std::string_view kVersion = "0.8.5";
inline constexpr std::string_view kIdentifier = "com.cutloom.desktop.app";

Result<Context> build_app_context();

// Stores the loaded default window icon in the context; a load that failed writes the
// warning line with its error and leaves the context without one (start-up goes on).
// Called while the context is built, before the shell has it.
void attach_default_window_icon(Context& context, Result<icons::WindowIcon> loaded);

// The per-user local data folder ($XDG_DATA_HOME, else ~/.local/share) joined with the
// identifier; the stand-in for LocalAppData.
Result<std::filesystem::path> local_data_folder(std::string_view identifier);

}  // namespace cutloom::config
