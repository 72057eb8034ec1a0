// The default window icon: the program's own icon group, loaded at the system's icon
// size and handed to the shell as RGBA pixels, so every window shows it.
//
// The Context is built with it at start-up (on the construction thread); a failure is
// only a warning, after which the windows have no default icon. The size rule and the
// warning are platform-free; the loading is the Windows build's
// (platform/win32/window_icon_win32.cpp). Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace cutloom::platform {

// The icon group the executable's resources carry.
inline constexpr int kDefaultIconResource = 32512;
inline constexpr std::string_view kDefaultIconWarning =
    "failed to load the default window icon from the application icon resource: ";

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel

  bool operator==(const WindowIcon&) const = default;
};

// The pixel size for a system icon metric: a metric below 1 counts as 32.
inline int icon_size_for_metric(int metric) { return metric < 1 ? 32 : metric; }

// The line written when the icon cannot be had.
inline std::string default_icon_warning(std::string_view error) {
  return std::string(kDefaultIconWarning) + std::string(error);
}

// The icon group `resource` of the running executable at width x height; the system's
// error text when it is missing or cannot be converted.
Result<WindowIcon> load_icon_resource(int resource, int width, int height);

// The default icon at the system's icon size (SM_CXICON, SM_CYICON).
Result<WindowIcon> load_default_window_icon();

}  // namespace cutloom::platform
