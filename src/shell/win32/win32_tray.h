// The Win32 shell's tray: menu items and submenus, the notification-area icon with its
// popup menu, and the icon's balloons as notifications.
//
// Items keep their text, state and children themselves (under a mutex of their own); the
// popup menu is built from them each time it opens and destroyed once it closes, so a
// submenu rebuilt by the tracker thread never leaves a stale native menu behind. While
// the menu is open, text and state changes also reach the open menu, on the loop. The icon
// is the executable's icon group (as the windows'), not the PNG that `TrayIconSpec`
// carries. Made by Win32App's create_menu_item, create_submenu and create_tray
// (src/shell/win32/win32_app.h).
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/win32/win32_app.h"

namespace cutloom::shell {

class Win32MenuItem final : public Submenu {
 public:
  Win32MenuItem(Win32App& app, std::string id, std::string text, bool enabled, bool submenu,
                UINT command)
      : app_(app),
        id_(std::move(id)),
        text_(std::move(text)),
        enabled_(enabled),
        submenu_(submenu),
        command_(command) {}

  const std::string& id() const override { return id_; }
  Status set_text(std::string text) override;
  Status set_enabled(bool enabled) override;
  Result<std::vector<std::shared_ptr<MenuItem>>> items() override;
  Status remove(const std::shared_ptr<MenuItem>& item) override;
  Status append(const std::shared_ptr<MenuItem>& item) override;

  // Loop thread: appends this item (and its children) to `menu`, noting each command.
  void append_to(HMENU menu, std::map<UINT, std::string>& commands);
  // Loop thread: the open menu is gone.
  void forget_open_menu();

 private:
  // Loop thread: carries the current text and state to the open menu, if any.
  void refresh_open_menu();

  Win32App& app_;
  const std::string id_;
  std::mutex mutex_;
  std::string text_;
  bool enabled_;
  const bool submenu_;
  const UINT command_;
  std::vector<std::shared_ptr<MenuItem>> children_;
  HMENU open_parent_ = nullptr;  // loop thread only
};

class Win32Tray {
 public:
  Win32Tray(Win32App& app, TrayIconSpec spec);
  ~Win32Tray();

  Status build();
  // Loop thread: the loop window's messages for the icon; nothing for other messages.
  std::optional<LRESULT> on_message(UINT message, WPARAM wparam, LPARAM lparam);
  Status show_balloon(const Notification& notification);

 private:
  bool add_icon();
  void open_menu();

  Win32App& app_;
  TrayIconSpec spec_;
  UINT taskbar_created_ = 0;
  bool added_ = false;
  bool menu_open_ = false;
  // The extra data of the balloon on show; a click on it hands that over.
  std::optional<nlohmann::json> balloon_extra_;
};

// The text of a menu entry as the menu shows it: "&" stands for itself, not a mnemonic.
std::wstring menu_text(const std::string& text);

}  // namespace cutloom::shell
