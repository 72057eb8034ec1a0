// The default window icon: the program's own icon group, loaded at the system's icon
// size and handed to the shell as RGBA pixels, so every window shows it.
//
// The Context is built with it at start-up (on the construction thread); a failure is
// only a warning, after which the windows have no default icon. The size rule and the
// warning are platform-free (common/window_icon.h); the loading is the Windows build's
// (platform/win32/window_icon_win32.cpp). Stateless; any thread.
#pragma once

#include "common/result.h"
#include "common/window_icon.h"

namespace cutloom::platform {

// The platform-free part, under the names its callers here use.
using icons::default_icon_warning;
using icons::icon_size_for_metric;
using icons::kDefaultIconResource;
using icons::kDefaultIconWarning;
using icons::WindowIcon;

// The icon group `resource` of the running executable at width x height; the system's
// error text when it is missing or cannot be converted.
Result<WindowIcon> load_icon_resource(int resource, int width, int height);

// The default icon at the system's icon size (SM_CXICON, SM_CYICON).
Result<WindowIcon> load_default_window_icon();

}  // namespace cutloom::platform
