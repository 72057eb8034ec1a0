#include "shell/win32/win32_tray.h"

#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cwchar>

#include "platform/win32/win32_util.h"

namespace cutloom::shell {

using platform::win32::last_error;
using platform::win32::to_wide;

namespace {

// The icon's mouse and balloon events arrive as this message to the loop window.
constexpr UINT kTrayMessage = WM_APP + 3;
constexpr UINT kTrayIconId = 1;

// Menu commands are numbered from 1 (0 is what TrackPopupMenu gives for "nothing").
std::atomic<UINT> next_command{1};

template <std::size_t N>
void copy_text(wchar_t (&target)[N], const std::string& text) {
  auto wide = to_wide(text);
  std::size_t length = std::min(wide.size(), N - 1);
  // Never end on the first half of a surrogate pair.
  if (length > 0 && length < wide.size() && wide[length - 1] >= 0xD800 &&
      wide[length - 1] <= 0xDBFF)
    --length;
  std::wmemcpy(target, wide.data(), length);
  target[length] = L'\0';
}

void apply_item(HMENU parent, UINT command, const std::string& text, bool enabled) {
  auto shown = menu_text(text);
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_STRING | MIIM_STATE;
  info.dwTypeData = shown.data();
  info.fState = enabled ? MFS_ENABLED : MFS_DISABLED;
  SetMenuItemInfoW(parent, command, FALSE, &info);
}

}  // namespace

std::wstring menu_text(const std::string& text) {
  std::wstring shown;
  for (wchar_t unit : to_wide(text)) {
    if (unit == L'&') shown += L'&';
    shown += unit;
  }
  return shown;
}

// ---- menu items ----

Status Win32MenuItem::set_text(std::string text) {
  {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }
  return app_.run_on_loop([this] { refresh_open_menu(); });
}

Status Win32MenuItem::set_enabled(bool enabled) {
  {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
  }
  return app_.run_on_loop([this] { refresh_open_menu(); });
}

Result<std::vector<std::shared_ptr<MenuItem>>> Win32MenuItem::items() {
  if (!submenu_) return fail("the menu item " + id_ + " has no submenu");
  std::lock_guard lock(mutex_);
  return children_;
}

Status Win32MenuItem::remove(const std::shared_ptr<MenuItem>& item) {
  if (!submenu_ || dynamic_cast<Win32MenuItem*>(item.get()) == nullptr)
    return fail("not a menu item of this submenu");
  std::lock_guard lock(mutex_);
  std::erase(children_, item);
  return ok();
}

Status Win32MenuItem::append(const std::shared_ptr<MenuItem>& item) {
  if (!submenu_ || dynamic_cast<Win32MenuItem*>(item.get()) == nullptr)
    return fail("not a menu item of this shell");
  std::lock_guard lock(mutex_);
  children_.push_back(item);
  return ok();
}

void Win32MenuItem::append_to(HMENU menu, std::map<UINT, std::string>& commands) {
  std::string text;
  bool enabled = false;
  std::vector<std::shared_ptr<MenuItem>> children;
  {
    std::lock_guard lock(mutex_);
    text = text_;
    enabled = enabled_;
    children = children_;
  }
  auto shown = menu_text(text);
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_STRING | MIIM_STATE | MIIM_ID;
  info.wID = command_;
  info.dwTypeData = shown.data();
  info.fState = enabled ? MFS_ENABLED : MFS_DISABLED;
  if (submenu_) {
    HMENU popup = CreatePopupMenu();
    for (const auto& child : children) {
      static_cast<Win32MenuItem*>(child.get())->append_to(popup, commands);
    }
    info.fMask |= MIIM_SUBMENU;
    info.hSubMenu = popup;  // destroyed with its parent
  } else {
    commands.emplace(command_, id_);
  }
  InsertMenuItemW(menu, GetMenuItemCount(menu), TRUE, &info);
  open_parent_ = menu;
}

void Win32MenuItem::forget_open_menu() {
  open_parent_ = nullptr;
  std::vector<std::shared_ptr<MenuItem>> children;
  {
    std::lock_guard lock(mutex_);
    children = children_;
  }
  for (const auto& child : children) static_cast<Win32MenuItem*>(child.get())->forget_open_menu();
}

void Win32MenuItem::refresh_open_menu() {
  if (open_parent_ == nullptr) return;
  std::string text;
  bool enabled = false;
  {
    std::lock_guard lock(mutex_);
    text = text_;
    enabled = enabled_;
  }
  apply_item(open_parent_, command_, text, enabled);
}

Result<std::shared_ptr<MenuItem>> Win32App::create_menu_item(std::string id, std::string text,
                                                             bool enabled) {
  return std::shared_ptr<MenuItem>(std::make_shared<Win32MenuItem>(
      *this, std::move(id), std::move(text), enabled, false, next_command++));
}

Result<std::shared_ptr<Submenu>> Win32App::create_submenu(
    std::string id, std::string text, bool enabled, std::vector<std::shared_ptr<MenuItem>> items) {
  auto submenu = std::make_shared<Win32MenuItem>(*this, std::move(id), std::move(text), enabled,
                                                 true, next_command++);
  for (const auto& item : items) CUTLOOM_TRY(submenu->append(item));
  return std::shared_ptr<Submenu>(submenu);
}

// ---- the icon ----

Win32Tray::Win32Tray(Win32App& app, TrayIconSpec spec) : app_(app), spec_(std::move(spec)) {}

Win32Tray::~Win32Tray() {
  if (!added_) return;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = app_.loop_window();
  data.uID = kTrayIconId;
  Shell_NotifyIconW(NIM_DELETE, &data);
}

Status Win32Tray::build() {
  for (const auto& entry : spec_.menu) {
    if (entry && dynamic_cast<Win32MenuItem*>(entry.get()) == nullptr)
      return fail("the tray menu holds an entry of another shell");
  }
  // Announced to every top-level window when the taskbar is made again (the shell was
  // restarted); the icon has to be added anew then.
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  if (!add_icon()) return fail("the tray icon could not be added: " + last_error());
  return ok();
}

bool Win32Tray::add_icon() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = app_.loop_window();
  data.uID = kTrayIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kTrayMessage;
  data.hIcon = app_.icon(true);
  copy_text(data.szTip, spec_.tooltip);
  added_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  return added_;
}

std::optional<LRESULT> Win32Tray::on_message(UINT message, WPARAM, LPARAM lparam) {
  if (taskbar_created_ != 0 && message == taskbar_created_) {
    add_icon();
    return 0;
  }
  if (message != kTrayMessage) return std::nullopt;
  const UINT event = LOWORD(lparam);
  TrayEvent tray_event;
  switch (event) {
    case NIN_BALLOONUSERCLICK:
      app_.on_notification_action({"tap", balloon_extra_});
      balloon_extra_.reset();
      return 0;
    case NIN_BALLOONTIMEOUT:
    case NIN_BALLOONHIDE:
      balloon_extra_.reset();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
      tray_event.button = MouseButton::kLeft;
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
      tray_event.button = MouseButton::kRight;
      break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
      tray_event.button = MouseButton::kMiddle;
      break;
    case WM_MOUSEMOVE:
      tray_event.kind = TrayEvent::Kind::kMove;
      if (spec_.on_icon) spec_.on_icon(app_, tray_event);
      return 0;
    default:
      return 0;
  }
  const bool up = event == WM_LBUTTONUP || event == WM_RBUTTONUP || event == WM_MBUTTONUP;
  const bool twice =
      event == WM_LBUTTONDBLCLK || event == WM_RBUTTONDBLCLK || event == WM_MBUTTONDBLCLK;
  tray_event.kind = twice ? TrayEvent::Kind::kDoubleClick : TrayEvent::Kind::kClick;
  tray_event.state = up ? ButtonState::kUp : ButtonState::kDown;
  const bool opens_menu =
      up && (tray_event.button == MouseButton::kRight ||
             (spec_.menu_on_left_click && tray_event.button == MouseButton::kLeft));
  if (opens_menu) {
    open_menu();
    return 0;
  }
  if (spec_.on_icon) spec_.on_icon(app_, tray_event);
  return 0;
}

void Win32Tray::open_menu() {
  // A second press while the menu's own loop runs would open one inside the other.
  if (menu_open_) return;
  menu_open_ = true;
  HMENU menu = CreatePopupMenu();
  std::map<UINT, std::string> commands;
  for (const auto& entry : spec_.menu) {
    if (entry) {
      static_cast<Win32MenuItem*>(entry.get())->append_to(menu, commands);
    } else {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    }
  }
  POINT at{};
  GetCursorPos(&at);
  HWND owner = app_.loop_window();
  // Without the foreground the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(owner);
  UINT chosen = static_cast<UINT>(TrackPopupMenuEx(
      menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, owner, nullptr));
  PostMessageW(owner, WM_NULL, 0, 0);
  for (const auto& entry : spec_.menu) {
    if (entry) static_cast<Win32MenuItem*>(entry.get())->forget_open_menu();
  }
  DestroyMenu(menu);
  menu_open_ = false;
  if (auto found = commands.find(chosen); chosen != 0 && found != commands.end()) {
    if (spec_.on_menu) spec_.on_menu(app_, found->second);
  }
}

Status Win32Tray::show_balloon(const Notification& notification) {
  if (!added_) return fail("there is no tray icon to show the notification at");
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = app_.loop_window();
  data.uID = kTrayIconId;
  data.uFlags = NIF_INFO;
  data.dwInfoFlags = NIIF_INFO;
  copy_text(data.szInfoTitle, notification.title);
  copy_text(data.szInfo, notification.body);
  if (!Shell_NotifyIconW(NIM_MODIFY, &data))
    return fail("the notification could not be shown: " + last_error());
  balloon_extra_ = notification.extra;
  return ok();
}

Status Win32App::create_tray(TrayIconSpec spec) {
  Status built = ok();
  CUTLOOM_TRY(run_on_loop([&] {
    auto tray = std::make_unique<Win32Tray>(*this, std::move(spec));
    built = tray->build();
    if (built) tray_ = std::move(tray);
  }));
  return built;
}

Status Win32App::notify(const Notification& notification) {
  Status shown = ok();
  CUTLOOM_TRY(run_on_loop([&] {
    shown = tray_ ? tray_->show_balloon(notification)
                  : fail("there is no tray icon to show the notification at");
  }));
  return shown;
}

}  // namespace cutloom::shell
