#include "shell/win32/win32_app.h"

#include <algorithm>
#include <cmath>

#include "common/error_line.h"
#include "platform/win32/win32_util.h"
#include "shell/page_bridge.h"
#include "shell/win32/win32_tray.h"

namespace cutloom::shell {

using platform::win32::last_error;
using platform::win32::to_wide;

namespace {

// Work carried to the loop: lParam holds a std::function<void()>* the loop owns.
constexpr UINT kRunMessage = WM_APP + 1;
// exit() from another thread: wParam holds the code.
constexpr UINT kExitMessage = WM_APP + 2;

constexpr wchar_t kLoopClass[] = L"CutloomShellLoop";
constexpr wchar_t kWindowClass[] = L"CutloomWindow";

double system_scale() { return static_cast<double>(GetDpiForSystem()) / 96.0; }

std::int32_t to_physical(double logical, double scale) {
  return static_cast<std::int32_t>(std::lround(logical * scale));
}

RECT primary_work_area() {
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return area;
}

}  // namespace

WindowStyle window_style(const config::WindowConfig& config) {
  WindowStyle made;
  if (config.decorations) {
    made.style = WS_OVERLAPPEDWINDOW;
    if (!config.resizable) made.style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  } else {
    made.style = WS_POPUP;
    if (config.resizable) made.style |= WS_THICKFRAME;
  }
  made.style |= WS_CLIPCHILDREN;
  if (config.always_on_top) made.ex_style |= WS_EX_TOPMOST;
  // A tool window has no taskbar button; the others get theirs as usual.
  made.ex_style |= config.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
  return made;
}

// ---- the application ----

Win32App::Win32App(Win32ShellOptions options)
    : options_(std::move(options)),
      instance_(GetModuleHandleW(nullptr)),
      dispatcher_([this](std::function<void()> fn) {
        auto* work = new std::function<void()>(std::move(fn));
        // A loop that is gone takes no more work: the waiter is released by mark_ended.
        if (!PostMessageW(loop_window_, kRunMessage, 0, reinterpret_cast<LPARAM>(work)))
          delete work;
      }) {
  dispatcher_.attach_current_thread();
}

Win32App::~Win32App() {
  tray_.reset();
  // Directly, not through the loop, which may have ended: a window left behind would
  // still send its messages to the object about to go.
  for (auto& [label, window] : windows_) window->destroy_now();
  if (loop_window_ != nullptr) DestroyWindow(loop_window_);
  UnregisterClassW(kWindowClass, instance_);
  UnregisterClassW(kLoopClass, instance_);
}

Result<std::unique_ptr<Win32App>> Win32App::create(Win32ShellOptions options) {
  if (options.opener == nullptr) return fail("no opener for the default handlers");
  std::unique_ptr<Win32App> app(new Win32App(std::move(options)));
  CUTLOOM_TRY(app->build());
  return app;
}

Status Win32App::build() {
  const int resource = options_.icon_resource;
  large_icon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(resource), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXICON),
                                              GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  small_icon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(resource), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON),
                                              GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  if (large_icon_ == nullptr || small_icon_ == nullptr) {
    // The windows and the tray still work with the system's icon.
    write_error_line("", "the program's icon could not be loaded: " + last_error());
    if (large_icon_ == nullptr) large_icon_ = LoadIconW(nullptr, IDI_APPLICATION);
    if (small_icon_ == nullptr) small_icon_ = LoadIconW(nullptr, IDI_APPLICATION);
  }

  WNDCLASSEXW loop_class{};
  loop_class.cbSize = sizeof(loop_class);
  loop_class.lpfnWndProc = loop_procedure;
  loop_class.hInstance = instance_;
  loop_class.lpszClassName = kLoopClass;
  if (!RegisterClassExW(&loop_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return fail("the loop window class could not be registered: " + last_error());
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = Win32Window::procedure;
  window_class.hInstance = instance_;
  window_class.hIcon = large_icon_;
  window_class.hIconSm = small_icon_;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return fail("the window class could not be registered: " + last_error());

  // A top-level window that is never shown, not a message-only one: the end of the
  // user's session is announced to top-level windows only. It also owns the tray icon,
  // the hot keys and the popup menu.
  loop_window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kLoopClass, L"Cutloom Desktop", WS_POPUP, 0, 0,
                                 0, 0, nullptr, nullptr, instance_, this);
  if (loop_window_ == nullptr) return fail("the loop window could not be made: " + last_error());

  for (const auto& config : options_.context.config.windows) {
    auto window = std::make_shared<Win32Window>(*this, config);
    CUTLOOM_TRY(window->build());
    windows_.emplace(config.label, std::move(window));
  }
  return ok();
}

LRESULT CALLBACK Win32App::loop_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* app = reinterpret_cast<Win32App*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (app == nullptr || app->loop_window_ != hwnd) {
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  return app->on_loop_message(message, wparam, lparam);
}

LRESULT Win32App::on_loop_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kRunMessage: {
      std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
      (*work)();
      return 0;
    }
    case kExitMessage:
      finish(static_cast<int>(wparam));
      return 0;
    case WM_HOTKEY:
      on_hotkey(static_cast<int>(wparam));
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // The process may be ended as soon as this returns: the exit callback (which closes
      // the open sessions) runs before that.
      if (wparam != FALSE) finish(0);
      return 0;
    default:
      break;
  }
  if (tray_) {
    if (auto handled = tray_->on_message(message, wparam, lparam)) return *handled;
  }
  return DefWindowProcW(loop_window_, message, wparam, lparam);
}

void Win32App::on_window_event(Win32Window& window, WindowEvent& event) {
  if (options_.window_event_rule) options_.window_event_rule(window, event);
}

std::shared_ptr<Window> Win32App::window(std::string_view label) {
  std::shared_ptr<Window> found;
  (void)run_on_loop([&] {
    auto it = windows_.find(label);
    if (it != windows_.end() && it->second->handle() != nullptr) found = it->second;
  });
  return found;
}

Status Win32App::emit(std::string_view, const Payload&) {
  // Events go to pages, and no window has one here; the call still waits for the loop
  // as it would with pages, and fails the same way once the loop has ended.
  return run_on_loop([] {});
}

Status Win32App::send_channel_message(std::string_view window, std::uint64_t channel,
                                      std::uint64_t index, const Payload* message) {
  Status delivered = ok();
  CUTLOOM_TRY(run_on_loop([&] {
    auto it = windows_.find(window);
    if (it == windows_.end() || it->second->handle() == nullptr) {
      delivered = fail("the window " + std::string(window) + " is gone");
      return;
    }
    if (!it->second->has_page()) {
      delivered = fail("the window " + std::string(window) + " has no page");
      return;
    }
    it->second->deliver(message ? channel_message(channel, index, *message)
                                : channel_end(channel, index));
  }));
  return delivered;
}

HWND Win32App::focused_window() const {
  HWND foreground = GetForegroundWindow();
  for (const auto& [label, window] : windows_) {
    if (window->handle() != nullptr && window->handle() == foreground) return foreground;
  }
  return nullptr;
}

Result<PhysicalPosition> Win32App::cursor_position() {
  Result<PhysicalPosition> position = fail("no pointer device");
  CUTLOOM_TRY(run_on_loop([&] {
    POINT point{};
    if (GetCursorPos(&point)) position = PhysicalPosition{point.x, point.y};
  }));
  return position;
}

Result<std::optional<Monitor>> Win32App::monitor_at(PhysicalPosition point) {
  std::optional<Monitor> found;
  CUTLOOM_TRY(run_on_loop([&] {
    HMONITOR monitor = MonitorFromPoint(POINT{point.x, point.y}, MONITOR_DEFAULTTONULL);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return;
    const RECT& area = info.rcWork;
    // The system's scale; a program that declares no per-monitor awareness sees one.
    HDC screen = GetDC(nullptr);
    double scale = screen ? GetDeviceCaps(screen, LOGPIXELSX) / 96.0 : 1.0;
    if (screen) ReleaseDC(nullptr, screen);
    found = Monitor{{area.left, area.top},
                    {static_cast<std::uint32_t>(area.right - area.left),
                     static_cast<std::uint32_t>(area.bottom - area.top)},
                    scale > 0 ? scale : 1.0};
  }));
  return found;
}

Status Win32App::open_with_default(std::string_view path_or_uri) {
  return options_.opener->shell_open_path(path_or_uri);
}

Status Win32App::run_on_loop(std::function<void()> fn) { return dispatcher_.run(std::move(fn)); }

void Win32App::post_to_loop(std::function<void()> fn) {
  if (dispatcher_.ended()) return;
  auto* work = new std::function<void()>([this, fn = std::move(fn)] {
    if (!dispatcher_.ended()) fn();
  });
  if (!PostMessageW(loop_window_, kRunMessage, 0, reinterpret_cast<LPARAM>(work))) delete work;
}

int Win32App::run(RunEventCallback on_exit) {
  on_exit_ = std::move(on_exit);
  MSG message{};
  while (!exiting_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return exit_code_;
}

void Win32App::finish(int code) {
  if (exiting_) return;
  exiting_ = true;
  exit_code_ = code;
  // Waiting callers are released first: the exit callback may wait for the tracker lock,
  // whose holder must not be left waiting for the loop.
  dispatcher_.mark_ended();
  if (on_exit_) on_exit_(*this, true);
  // The notification area would otherwise show the icon until the pointer passes over it.
  tray_.reset();
  PostQuitMessage(code);
}

void Win32App::exit(int code) {
  if (dispatcher_.on_loop_thread()) {
    finish(code);
  } else {
    PostMessageW(loop_window_, kExitMessage, static_cast<WPARAM>(code), 0);
  }
}

void Win32App::on_notification_action(const NotificationAction& action) {
  if (action_listener_) action_listener_(*this, action);
}

void Win32App::set_notification_action_listener(NotificationActionListener listener) {
  (void)run_on_loop([&] { action_listener_ = std::move(listener); });
}

// ---- the windows ----

Status Win32Window::build() {
  const double scale = system_scale();
  const WindowStyle style = window_style(config_);
  RECT frame{0, 0, to_physical(config_.width, scale), to_physical(config_.height, scale)};
  // The configured size is the page's (the client area's); the frame comes around it.
  AdjustWindowRectEx(&frame, style.style, FALSE, style.ex_style);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  if (config_.center) {
    RECT area = primary_work_area();
    x = area.left + std::max(0, static_cast<int>((area.right - area.left - width) / 2));
    y = area.top + std::max(0, static_cast<int>((area.bottom - area.top - height) / 2));
  }
  const auto& colour = config_.background;
  background_ = CreateSolidBrush(RGB(colour.red, colour.green, colour.blue));
  auto title = to_wide(config_.title);
  hwnd_ = CreateWindowExW(style.ex_style, kWindowClass, title.c_str(), style.style, x, y, width,
                          height, nullptr, nullptr, app_.instance(), this);
  if (hwnd_ == nullptr)
    return fail("the window " + config_.label + " could not be made: " + last_error());
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(app_.icon(false)));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(app_.icon(true)));
  return ok();
}

LRESULT CALLBACK Win32Window::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* window = static_cast<Win32Window*>(create->lpCreateParams);
    window->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  }
  auto* window = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (window == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return window->on_message(message, wparam, lparam);
}

LRESULT Win32Window::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND hwnd = hwnd_;
  switch (message) {
    case WM_CLOSE: {
      WindowEvent event{WindowEvent::Kind::kCloseRequested};
      app_.on_window_event(*this, event);
      if (!event.close_prevented) DestroyWindow(hwnd);
      return 0;
    }
    case WM_ACTIVATE: {
      WindowEvent event{WindowEvent::Kind::kFocused, LOWORD(wparam) != WA_INACTIVE};
      app_.on_window_event(*this, event);
      break;
    }
    case WM_GETMINMAXINFO: {
      if (!config_.min_width && !config_.min_height) break;
      const double scale = hwnd ? GetDpiForWindow(hwnd) / 96.0 : system_scale();
      const WindowStyle style = window_style(config_);
      RECT frame{0, 0, to_physical(config_.min_width.value_or(0), scale),
                 to_physical(config_.min_height.value_or(0), scale)};
      AdjustWindowRectEx(&frame, style.style, FALSE, style.ex_style);
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      limits->ptMinTrackSize.x = frame.right - frame.left;
      limits->ptMinTrackSize.y = frame.bottom - frame.top;
      return 0;
    }
    case WM_ERASEBKGND: {
      // The background shows until a page would paint over it.
      RECT client{};
      GetClientRect(hwnd, &client);
      FillRect(reinterpret_cast<HDC>(wparam), &client, background_);
      return 1;
    }
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      if (background_) DeleteObject(background_);
      background_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

Status Win32Window::on_loop(const std::function<Status()>& fn) {
  Status result = ok();
  auto ran = app_.run_on_loop([&] {
    if (hwnd_ == nullptr) {
      result = fail("the window " + config_.label + " was destroyed");
      return;
    }
    result = fn();
  });
  if (!ran) return ran;
  return result;
}

Status Win32Window::show() {
  return on_loop([&]() -> Status {
    ShowWindow(hwnd_, config_.focus ? SW_SHOW : SW_SHOWNOACTIVATE);
    return ok();
  });
}

Status Win32Window::hide() {
  return on_loop([&]() -> Status {
    ShowWindow(hwnd_, SW_HIDE);
    return ok();
  });
}

Status Win32Window::unminimize() {
  return on_loop([&]() -> Status {
    if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    return ok();
  });
}

Status Win32Window::set_focus() {
  return on_loop([&]() -> Status {
    SetForegroundWindow(hwnd_);
    SetFocus(hwnd_);
    return ok();
  });
}

Result<bool> Win32Window::is_visible() {
  return value_on_loop<bool>([&] { return IsWindowVisible(hwnd_) != FALSE; });
}

Result<bool> Win32Window::is_focused() {
  return value_on_loop<bool>([&] { return GetForegroundWindow() == hwnd_; });
}

Result<PhysicalSize> Win32Window::outer_size() {
  return value_on_loop<PhysicalSize>([&] {
    RECT frame{};
    GetWindowRect(hwnd_, &frame);
    return PhysicalSize{static_cast<std::uint32_t>(std::max<LONG>(0, frame.right - frame.left)),
                        static_cast<std::uint32_t>(std::max<LONG>(0, frame.bottom - frame.top))};
  });
}

Result<double> Win32Window::scale_factor() {
  return value_on_loop<double>([&] { return GetDpiForWindow(hwnd_) / 96.0; });
}

Status Win32Window::set_outer_position(PhysicalPosition position) {
  return on_loop([&]() -> Status {
    if (!SetWindowPos(hwnd_, nullptr, position.x, position.y, 0, 0,
                      SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) {
      return fail("the window " + config_.label + " could not be moved: " + last_error());
    }
    return ok();
  });
}

Status Win32Window::destroy() {
  auto self = shared_from_this();
  return app_.run_on_loop([this, self] { destroy_now(); });
}

void Win32Window::destroy_now() {
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

Status Win32Window::emit(std::string_view, const Payload&) {
  // The event would go to this window's page, which this build has none of.
  return on_loop([] { return ok(); });
}

}  // namespace cutloom::shell
