// The GTK shell's global shortcuts: keybinder grabs on the root window, reported as
// presses to the handler registered for the shortcut's canonical text.
#include <keybinder.h>

#include "shell/gtk/gtk_app.h"
#include "shell/shortcut.h"

namespace cutloom::shell {
namespace {

// User data of one keybinder grab, deleted through free_binding. It carries the canonical text and
// not the handler, so each press looks up the handler registered at that moment.
struct ShortcutBinding {
  GtkApp* app;
  std::string canonical;
};

void on_keybinding(const char*, void* data) {
  auto* binding = static_cast<ShortcutBinding*>(data);
  binding->app->on_shortcut(binding->canonical);
}

void free_binding(void* data) { delete static_cast<ShortcutBinding*>(data); }

}  // namespace

bool GtkApp::is_shortcut_registered(std::string_view shortcut) {
  auto parsed = parse_shortcut(shortcut);
  // Text that does not parse counts as not registered, whereas registering or unregistering it is
  // an error.
  if (!parsed) return false;
  bool found = false;
  (void)run_on_loop([&] { found = shortcuts_.contains(canonical_text(*parsed)); });
  return found;
}

Status GtkApp::register_shortcut(std::string_view shortcut, ShortcutHandler handler) {
  auto parsed = parse_shortcut(shortcut);
  if (!parsed) return fail(parsed.error());
  Status result = ok();
  CUTLOOM_TRY(run_on_loop([&] {
    auto canonical = canonical_text(*parsed);
    // Checked before any grab is attempted, so a duplicate leaves the existing grab and handler as
    // they are.
    if (shortcuts_.contains(canonical)) {
      result = fail(canonical + " is already registered");
      return;
    }
    auto accelerator = accelerator_text(*parsed);
    if (!keybinder_bind_full(accelerator.c_str(), on_keybinding,
                             new ShortcutBinding{this, canonical}, free_binding)) {
      result = fail("the key combination " + canonical + " is grabbed by another client");
      return;
    }
    // Stored only once the grab has succeeded: a refused combination leaves no entry, and
    // is_shortcut_registered keeps answering false for it.
    shortcuts_.emplace(canonical, std::move(handler));
  }));
  return result;
}

Status GtkApp::unregister_shortcut(std::string_view shortcut) {
  auto parsed = parse_shortcut(shortcut);
  if (!parsed) return fail(parsed.error());
  return run_on_loop([&] {
    auto canonical = canonical_text(*parsed);
    // keybinder_unbind_all drops the bindings of the whole accelerator, so it is called only if
    // this shell had an entry. Unregistering a shortcut that is not registered changes nothing and
    // still succeeds.
    if (shortcuts_.erase(canonical) > 0) keybinder_unbind_all(accelerator_text(*parsed).c_str());
  });
}

void GtkApp::on_shortcut(const std::string& canonical) {
  auto found = shortcuts_.find(canonical);
  // A press can still arrive for a shortcut whose entry is gone; it is dropped.
  if (found == shortcuts_.end()) return;
  auto handler = found->second;  // the handler may replace its own registration
  // keybinder reports presses only.
  if (handler) handler(*this, canonical, ShortcutState::kPressed);
}

}  // namespace cutloom::shell
