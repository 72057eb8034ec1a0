#include "support/headless_shell.h"

#include <algorithm>

#include "shell/page_bridge.h"
#include "shell/shortcut.h"

namespace cutloom::testing {

HeadlessWindow::HeadlessWindow(std::string label, shell::PhysicalSize size, double scale)
    : size(size), scale(scale), label_(std::move(label)) {}

// The gate that window calls pass before they change or report state. `name` is the key a test
// puts into `failing`, and it can differ from the method name: "focus" for set_focus, "visible"
// for is_visible. A destroyed window fails whatever the key.
Status HeadlessWindow::step(const std::string& name) {
  if (destroyed) return fail("window destroyed");
  if (failing.contains(name)) return fail(name + " failed");
  return ok();
}

Status HeadlessWindow::show() {
  // Logged before the gate, so `calls` also shows attempts that failed; a failure leaves `visible`
  // unchanged. The other window changes follow the same order.
  calls.push_back("show");
  CUTLOOM_TRY(step("show"));
  visible = true;
  return ok();
}

Status HeadlessWindow::hide() {
  calls.push_back("hide");
  CUTLOOM_TRY(step("hide"));
  visible = false;
  // A hidden window cannot keep the focus, while show() does not give it back: that takes a
  // set_focus call.
  focused = false;
  return ok();
}

Status HeadlessWindow::unminimize() {
  calls.push_back("unminimize");
  CUTLOOM_TRY(step("unminimize"));
  minimized = false;
  return ok();
}

Status HeadlessWindow::set_focus() {
  calls.push_back("focus");
  CUTLOOM_TRY(step("focus"));
  focused = true;
  return ok();
}

// The queries can be made to fail through the gate but are not logged, so `calls` holds only
// changes in their order.
Result<bool> HeadlessWindow::is_visible() {
  CUTLOOM_TRY(step("visible"));
  return visible;
}

Result<bool> HeadlessWindow::is_focused() {
  CUTLOOM_TRY(step("focused"));
  return focused;
}

Result<shell::PhysicalSize> HeadlessWindow::outer_size() {
  CUTLOOM_TRY(step("size"));
  return size;
}

Result<double> HeadlessWindow::scale_factor() {
  CUTLOOM_TRY(step("scale"));
  return scale;
}

Status HeadlessWindow::set_outer_position(shell::PhysicalPosition value) {
  calls.push_back("move");
  CUTLOOM_TRY(step("move"));
  position = value;
  return ok();
}

// Does not go through the gate, so it cannot be made to fail and may be repeated. Afterwards each
// gated call fails, and HeadlessApp::window no longer finds the window.
Status HeadlessWindow::destroy() {
  destroyed = true;
  visible = false;
  return ok();
}

Status HeadlessWindow::emit(std::string_view event, const shell::Payload& payload) {
  CUTLOOM_TRY(step("emit"));
  if (event_log) event_log->push_back({label_, std::string(event), payload, payload.dump()});
  return ok();
}

Status HeadlessMenuItem::set_text(std::string value) {
  if (fail_changes) return fail("menu item change failed");
  text = std::move(value);
  return ok();
}

Status HeadlessMenuItem::set_enabled(bool value) {
  if (fail_changes) return fail("menu item change failed");
  enabled = value;
  return ok();
}

Status HeadlessSubmenu::set_text(std::string value) {
  text = std::move(value);
  return ok();
}

Status HeadlessSubmenu::set_enabled(bool value) {
  enabled = value;
  return ok();
}

Result<std::vector<std::shared_ptr<shell::MenuItem>>> HeadlessSubmenu::items() {
  if (fail_items) return fail("menu items failed");
  // Hands out a copy of the list, so a caller can loop over it while removing the same items from
  // the submenu.
  return children;
}

Status HeadlessSubmenu::remove(const std::shared_ptr<shell::MenuItem>& item) {
  if (fail_remove) return fail("menu remove failed");
  // Matches by pointer identity, not by id or text. Removing an item that is not in the list
  // succeeds.
  std::erase(children, item);
  return ok();
}

Status HeadlessSubmenu::append(const std::shared_ptr<shell::MenuItem>& item) {
  // Counts down the appends still allowed: 2 lets two through, reaches 0 and then refuses each
  // further one. A negative value passes both tests untouched and never fails, which lets a test
  // break a menu rebuild halfway.
  if (fail_append_after == 0) return fail("menu append failed");
  if (fail_append_after > 0) --fail_append_after;
  children.push_back(item);
  return ok();
}

// Lists direct children in menu order; a nested submenu gives its own text, not those of its
// items.
std::vector<std::string> HeadlessSubmenu::texts() const {
  std::vector<std::string> out;
  for (const auto& child : children) {
    if (auto* item = dynamic_cast<HeadlessMenuItem*>(child.get())) out.push_back(item->text);
    if (auto* sub = dynamic_cast<HeadlessSubmenu*>(child.get())) out.push_back(sub->text);
  }
  return out;
}

HeadlessApp::HeadlessApp() {
  const std::pair<const char*, shell::PhysicalSize> sizes[] = {{"main", {1380, 880}},
                                                               {"startup", {420, 210}},
                                                               {"switcher", {540, 448}},
                                                               {"launcher", {585, 365}}};
  for (const auto& [label, size] : sizes) {
    auto made = std::make_shared<HeadlessWindow>(label, size);
    // The windows write into this app's own `events`, so window and app-wide events share one
    // ordered log. The pointer also means the app must stay at its address for as long as its
    // windows emit.
    made->event_log = &events;
    windows.emplace(label, made);
  }
}

std::shared_ptr<shell::Window> HeadlessApp::window(std::string_view label) {
  auto found = windows.find(std::string(label));
  // A destroyed window stays in the map, so a test can still inspect it, but lookups answer null
  // as for an unknown label.
  if (found == windows.end() || found->second->destroyed) return nullptr;
  return found->second;
}

Status HeadlessApp::emit(std::string_view event, const shell::Payload& payload) {
  events.push_back({"*", std::string(event), payload, payload.dump()});
  return ok();
}

Status HeadlessApp::send_channel_message(std::string_view window, std::uint64_t channel,
                                         std::uint64_t index, const shell::Payload* message) {
  std::string label(window);
  auto found = windows.find(label);
  if (found == windows.end() || found->second->destroyed || channel_fails.contains(label)) {
    return fail("the window " + label + " is gone");
  }
  const shell::Payload delivered = message ? shell::channel_message(channel, index, *message)
                                           : shell::channel_end(channel, index);
  channel_messages.push_back({std::move(label), delivered, delivered.dump()});
  return ok();
}

Result<std::shared_ptr<shell::MenuItem>> HeadlessApp::create_menu_item(std::string id,
                                                                       std::string text,
                                                                       bool enabled) {
  if (fail_menu_creation) return fail("menu item creation failed");
  return std::make_shared<HeadlessMenuItem>(std::move(id), std::move(text), enabled);
}

Result<std::shared_ptr<shell::Submenu>> HeadlessApp::create_submenu(
    std::string id, std::string text, bool enabled,
    std::vector<std::shared_ptr<shell::MenuItem>> items) {
  if (fail_menu_creation) return fail("submenu creation failed");
  return std::make_shared<HeadlessSubmenu>(std::move(id), std::move(text), enabled,
                                           std::move(items));
}

Status HeadlessApp::create_tray(shell::TrayIconSpec spec) {
  if (fail_tray) return fail("tray creation failed");
  // The length test comes first because it keeps the two index reads in range. Those bytes begin
  // the PNG signature; the rest of the image is not checked. A refused icon leaves any earlier
  // tray in place.
  if (spec.icon_png.size() < 8 || spec.icon_png[0] != 0x89 || spec.icon_png[1] != 'P') {
    return fail("the tray icon is not a PNG image");
  }
  tray = std::move(spec);
  return ok();
}

bool HeadlessApp::is_shortcut_registered(std::string_view shortcut) {
  auto parsed = shell::parse_shortcut(shortcut);
  // Shortcuts are keyed by their canonical text, so registering, unregistering, asking and
  // pressing must all convert the same way to meet at one entry. Text that does not parse counts
  // as not registered.
  return parsed && shortcuts.contains(shell::canonical_text(*parsed));
}

Status HeadlessApp::register_shortcut(std::string_view shortcut, shell::ShortcutHandler handler) {
  auto parsed = shell::parse_shortcut(shortcut);
  if (!parsed) return fail(parsed.error());
  auto key = shell::canonical_text(*parsed);
  // The injected grab is tested before the duplicate, so it decides the error when both apply.
  // Neither replaces the handler already stored.
  if (shortcut_register_fails.contains(key)) return fail("the key is grabbed by another client");
  if (shortcuts.contains(key)) return fail("already registered");
  shortcuts.emplace(key, std::move(handler));
  return ok();
}

Status HeadlessApp::unregister_shortcut(std::string_view shortcut) {
  auto parsed = shell::parse_shortcut(shortcut);
  if (!parsed) return fail(parsed.error());
  auto key = shell::canonical_text(*parsed);
  if (shortcut_unregister_fails.contains(key)) return fail("unregistering failed");
  // Unregistering a shortcut that was never registered succeeds.
  shortcuts.erase(key);
  return ok();
}

Status HeadlessApp::notify(const shell::Notification& notification) {
  notifications.push_back(notification);
  return ok();
}

void HeadlessApp::set_notification_action_listener(shell::NotificationActionListener listener) {
  action_listener = std::move(listener);
}

Result<shell::PhysicalPosition> HeadlessApp::cursor_position() {
  if (!cursor) return fail("no pointer");
  return *cursor;
}

Result<std::optional<shell::Monitor>> HeadlessApp::monitor_at(shell::PhysicalPosition point) {
  // The first monitor containing the point wins. Right and bottom edges are exclusive: with origin
  // 0 and width 1920, x = 1919 is inside and x = 1920 belongs to a neighbour starting there. The
  // casts keep the sums signed, so monitors at negative origins compare correctly.
  for (const auto& monitor : monitors) {
    // The whole monitor is taken as its work area here.
    if (point.x >= monitor.origin.x && point.y >= monitor.origin.y &&
        point.x < monitor.origin.x + static_cast<std::int64_t>(monitor.size.width) &&
        point.y < monitor.origin.y + static_cast<std::int64_t>(monitor.size.height)) {
      return std::optional<shell::Monitor>(monitor);
    }
  }
  return std::optional<shell::Monitor>();
}

Result<std::optional<std::string>> HeadlessApp::open_dialog(const shell::OpenDialogOptions&) {
  // Answers at once with no path chosen, which is a success rather than an error.
  return std::optional<std::string>();
}

Result<std::optional<std::string>> HeadlessApp::save_dialog(const shell::SaveDialogOptions&) {
  return std::optional<std::string>();
}

Status HeadlessApp::open_with_default(std::string_view path_or_uri) {
  std::string text(path_or_uri);
  // Compares the exact text passed in; a refused one does not appear in `opened`.
  if (open_fails.contains(text)) return fail("no handler");
  opened.push_back(text);
  return ok();
}

Status HeadlessApp::run_on_loop(std::function<void()> fn) {
  // Runs fn before returning, on the calling thread, and counts how often the code under test
  // would have waited for the loop.
  ++loop_waits;
  fn();
  return ok();
}

void HeadlessApp::post_to_loop(std::function<void()> fn) {
  // Posts run at once unless the test holds them, in which case they wait in order for
  // run_posted().
  if (hold_posts) {
    posted.push_back(std::move(fn));
  } else {
    fn();
  }
}

void HeadlessApp::run_posted() {
  // The queue is moved out before anything runs, so a function that posts again while posts are
  // held joins the next batch instead of growing the vector being walked.
  auto queued = std::move(posted);
  posted.clear();
  for (auto& fn : queued) fn();
}

void HeadlessApp::exit(int code) { exit_code = code; }

// Ignores text that does not parse or is not registered. The handler receives the shortcut as the
// test wrote it, not its canonical form.
void HeadlessApp::press(const std::string& shortcut, shell::ShortcutState state) {
  auto parsed = shell::parse_shortcut(shortcut);
  if (!parsed) return;
  auto found = shortcuts.find(shell::canonical_text(*parsed));
  if (found == shortcuts.end()) return;
  auto handler = found->second;  // the handler may replace its own registration
  handler(*this, shortcut, state);
}

void HeadlessApp::click_menu(const std::string& id) {
  // Does nothing before create_tray has succeeded or when the tray came without a menu handler.
  if (tray && tray->on_menu) tray->on_menu(*this, id);
}

void HeadlessApp::tray_event(const shell::TrayEvent& event) {
  if (tray && tray->on_icon) tray->on_icon(*this, event);
}

void HeadlessApp::notification_action(const shell::NotificationAction& action) {
  if (action_listener) action_listener(*this, action);
}

}  // namespace cutloom::testing
