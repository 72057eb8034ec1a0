// The two palettes (launcher and switcher): opening one centred in the work area of the
// monitor under the cursor, hiding it, toggling it from its global shortcut, and
// replacing the shortcut that calls it with one of the palette's fixed choices.
//
// Called on the shell's event-loop thread by the palette commands, the tray, the
// shortcut handler and setup. Nothing here takes the tracker lock; the caller of
// change_quick_shortcut holds it (the settings write needs it).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/app.h"

namespace cutloom::desktop {

// A palette, chosen by the launcher flag.
struct QuickWindow {
  std::string_view label;         // window label and error-line label
  std::string_view opened_event;  // sent after it was shown and focused
  std::array<std::string_view, 3> shortcuts;
};

const QuickWindow& quick_window(bool launcher);

inline constexpr std::string_view kQuickWindowMissing = "Панель быстрого доступа недоступна.";
inline constexpr std::string_view kShortcutNotOffered = "Выберите сочетание из списка.";

// The outer size converted from the window's scale factor to the monitor's, rounded
// half away from zero and clamped to the unsigned 32-bit range.
std::uint32_t scale_length(std::uint32_t length, double window_scale, double monitor_scale);

// The outer position that centres a window of outer size `size` (physical pixels at
// `window_scale`) in a work area; a work area smaller than the window puts the window
// at the area's edge.
shell::PhysicalPosition centred_position(const shell::Monitor& work_area, shell::PhysicalSize size,
                                         double window_scale);

Status open_quick_window(shell::App& app, bool launcher);
Status hide_quick_window(shell::App& app, bool launcher);
void toggle_quick_window(bool launcher, shell::App& app, const std::string& shortcut,
                         shell::ShortcutState state);

Status replace_quick_shortcut(shell::App& app, bool launcher, const std::string& old_shortcut,
                              const std::string& new_shortcut);

bool is_shortcut_registered(shell::App& app, const std::string& shortcut);

// The body of the shortcut setting change, for a caller that holds the tracker lock:
// replaces the registration of `current` by `requested`, then stores the setting with
// `store`; when storing fails, the previous registration is put back (a failure of that
// is written as a "Shortcut rollback: " line) and the store's message is returned.
Status change_quick_shortcut(shell::App& app, bool launcher, const std::string& current,
                             const std::string& requested,
                             const std::function<Status(const std::string&)>& store);

}  // namespace cutloom::desktop
