// PageView: the web view that shows one window's page, as the shells see it.
//
// A shell's window owns at most one; the window hands it the page to load and the
// messages (events, channel messages) for the page, and the view reports the page's
// own messages through the shell's page road. The GTK shell's windows implement it with
// WebKitGTK (src/shell/gtk/gtk_window.h). The Win32 shell has no web engine it can use:
// its windows are made without a view, and what would go to a page is dropped there.
//
// Every call is made on the shell's event-loop thread; no lock is taken.
#pragma once

#include <string_view>

#include "shell/app.h"

namespace cutloom::shell {

class PageView {
 public:
  virtual ~PageView() = default;
  // Starts loading the window's page (again, after its page process ended).
  virtual void load_page() = 0;
  // One message of the bridge (an event or a channel message) for the loaded page.
  virtual void deliver(const Payload& message) = 0;
};

}  // namespace cutloom::shell
