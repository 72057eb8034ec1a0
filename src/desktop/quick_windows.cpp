/*
 * Drives two palette windows that differ only in a constant table row, picked by a boolean: label,
 * event and permitted shortcuts. A global shortcut press reaches the toggle, which hides a focused
 * palette or places, shows and focuses it and then emits its event. Shortcut changes register the
 * new combination before dropping the old one, and undo the registration when a later step fails.
 * No state is kept here; what is registered is asked of the shell each time.
 */
#include "desktop/quick_windows.h"

#include <algorithm>
#include <cmath>

#include "common/error_line.h"
#include "shell/shortcut.h"

namespace cutloom::desktop {
namespace {

constexpr QuickWindow kLauncher{
    "launcher", "launcher-opened", {"Ctrl+K", "Ctrl+Shift+K", "Ctrl+Alt+L"}};
constexpr QuickWindow kSwitcher{
    "switcher", "switcher-opened", {"Ctrl+Alt+K", "Ctrl+Alt+Space", "Ctrl+Alt+F9"}};

// The offset is half the free space, rounded down: origin 1920, area 1000 and size 401 leave 599,
// so the result is 1920 + 299 = 2219. A window larger than the area gets offset 0. The 64-bit sum
// keeps the sign of a negative origin, as on a monitor left of the primary one.
std::int32_t centre_axis(std::int32_t origin, std::uint32_t area, std::uint32_t size) {
  std::uint32_t free = area > size ? area - size : 0;
  return static_cast<std::int32_t>(static_cast<std::int64_t>(origin) + free / 2);
}

// Placement never reports: a failed or empty step leaves the window where it was.
void place_quick_window(shell::App& app, shell::Window& window) {
  auto cursor = app.cursor_position();
  if (!cursor) return;
  auto monitor = app.monitor_at(*cursor);
  // The lookup can fail or find no monitor under the cursor; both end the placement.
  if (!monitor || !*monitor) return;
  auto size = window.outer_size();
  if (!size) return;
  auto scale = window.scale_factor();
  if (!scale) return;
  (void)window.set_outer_position(centred_position(**monitor, *size, *scale));
}

}  // namespace

const QuickWindow& quick_window(bool launcher) { return launcher ? kLauncher : kSwitcher; }

// For example, 401 at window scale 2.0 is 200.5 at monitor scale 1.0 and becomes 201. A zero
// window scale gives infinity, or NaN for length 0, and the two checks catch these before the
// cast, which is undefined for values out of range.
std::uint32_t scale_length(std::uint32_t length, double window_scale, double monitor_scale) {
  double scaled = std::round(static_cast<double>(length) / window_scale * monitor_scale);
  if (!(scaled > 0)) return 0;  // also NaN
  if (scaled >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(scaled);
}

// The size is rescaled first because the window may come from a monitor with another scale. A 1200
// x 800 window at scale 2.0 counts as 600 x 400 on a 1920 x 1080 area at scale 1.0 with origin 0,
// 0, and lands at 660, 340.
shell::PhysicalPosition centred_position(const shell::Monitor& work_area, shell::PhysicalSize size,
                                         double window_scale) {
  std::uint32_t width = scale_length(size.width, window_scale, work_area.scale_factor);
  std::uint32_t height = scale_length(size.height, window_scale, work_area.scale_factor);
  return {centre_axis(work_area.origin.x, work_area.size.width, width),
          centre_axis(work_area.origin.y, work_area.size.height, height)};
}

// Placement comes before showing, so the palette does not appear at its old position first. The
// event goes out last; if showing or focusing fails, it is not sent.
Status open_quick_window(shell::App& app, bool launcher) {
  const auto& palette = quick_window(launcher);
  auto window = app.window(palette.label);
  if (!window) return fail(std::string(kQuickWindowMissing));
  place_quick_window(app, *window);
  CUTLOOM_TRY(window->show());
  CUTLOOM_TRY(window->set_focus());
  return app.emit(palette.opened_event, nullptr);
}

Status hide_quick_window(shell::App& app, bool launcher) {
  auto window = app.window(quick_window(launcher).label);
  // A missing window counts as hidden already, whereas opening one is an error.
  if (!window) return ok();
  return window->hide();
}

void toggle_quick_window(bool launcher, shell::App& app, const std::string&,
                         shell::ShortcutState state) {
  // The release of the keys is ignored; acting on it too would undo the toggle made by the press.
  if (state != shell::ShortcutState::kPressed) return;
  auto window = app.window(quick_window(launcher).label);
  if (!window) return;
  auto focused = window->is_focused();
  // A palette that is visible but not focused is opened again and so brought forward. A failed
  // focus query is treated the same way.
  if (focused && *focused) {
    (void)window->hide();
    return;
  }
  if (auto opened = open_quick_window(app, launcher); !opened) {
    write_error_line(std::string(quick_window(launcher).label) + ": ", opened.error());
  }
}

// An empty new shortcut only removes the old one, and an empty old one only adds the new.
// Registering first means that a refused combination leaves the old one working.
Status replace_quick_shortcut(shell::App& app, bool launcher, const std::string& old_shortcut,
                              const std::string& new_shortcut) {
  const auto& palette = quick_window(launcher);
  bool registered_now = false;
  if (!new_shortcut.empty()) {
    if (std::ranges::find(palette.shortcuts, new_shortcut) == palette.shortcuts.end()) {
      return fail(std::string(kShortcutNotOffered));
    }
    // A combination that is already registered is kept as it is, and the flag stays false so that
    // the undo below does not remove a registration this call did not make.
    if (!app.is_shortcut_registered(new_shortcut)) {
      auto registered = app.register_shortcut(
          new_shortcut,
          [launcher](shell::App& handle, const std::string& shortcut, shell::ShortcutState state) {
            toggle_quick_window(launcher, handle, shortcut, state);
          });
      if (!registered) {
        return fail("Не удалось зарегистрировать " + new_shortcut +
                    ". Возможно, сочетание уже занято. " + registered.error());
      }
      registered_now = true;
    }
  }
  if (old_shortcut.empty() || old_shortcut == new_shortcut) return ok();
  if (!app.is_shortcut_registered(old_shortcut)) return ok();
  auto removed = app.unregister_shortcut(old_shortcut);
  if (removed) return ok();
  if (registered_now) (void)app.unregister_shortcut(new_shortcut);
  return removed;
}

bool is_shortcut_registered(shell::App& app, const std::string& shortcut) {
  if (shortcut.empty() || !shell::parse_shortcut(shortcut)) return false;
  return app.is_shortcut_registered(shortcut);
}

Status change_quick_shortcut(shell::App& app, bool launcher, const std::string& current,
                             const std::string& requested,
                             const std::function<Status(const std::string&)>& store) {
  // Read before the replacement, which removes this registration.
  bool was_registered = is_shortcut_registered(app, current);
  CUTLOOM_TRY(replace_quick_shortcut(app, launcher, current, requested));
  auto stored = store(requested);
  if (stored) return ok();
  // The same exchange with the arguments swapped. If the current shortcut was not registered
  // before, for instance because it was taken at start-up, an empty string is passed, so the
  // requested one is removed and nothing is put in its place.
  auto undone =
      replace_quick_shortcut(app, launcher, requested, was_registered ? current : std::string());
  if (!undone) write_error_line("Shortcut rollback: ", undone.error());
  return stored;
}

}  // namespace cutloom::desktop
