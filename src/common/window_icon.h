// The default window icon's platform-free part: its pixels, the size rule for a system
// icon metric and the warning written when it cannot be had.
//
// platform/window_icon.h loads it (the Windows build from the executable's icon group);
// the application context (config/app_config.h) holds it and the Linux shell writes the
// same warning. Pure values and functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cutloom::icons {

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

}  // namespace cutloom::icons
