#include "platform/linux/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <unordered_map>

namespace cutloom::platform::linux_host {
namespace {

// Xlib has one error handler for the whole process. Ours answers for our own connections
// and hands every other display's errors to whoever was installed before (GDK ignores
// errors of displays it did not open, so the chain works in both orders).
std::mutex g_registry_mutex;
std::map<Display*, bool*> g_our_displays;
XErrorHandler g_previous_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
  {
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    auto it = g_our_displays.find(display);
    if (it != g_our_displays.end()) {
      *it->second = true;
      return 0;
    }
  }
  return g_previous_handler ? g_previous_handler(display, event) : 0;
}

void install_error_handler() {
  static std::once_flag once;
  std::call_once(once, [] { g_previous_handler = XSetErrorHandler(on_x_error); });
}

constexpr long kWithdrawnState = 0;
constexpr long kIconicState = 3;

}  // namespace

struct XSession::State {
  Display* display = nullptr;
  Window root = 0;
  bool error = false;  // set by the error handler for the current call
  bool has_screensaver = false;
  XScreenSaverInfo* saver_info = nullptr;
  Atom active_window, wm_pid, client_list, client_list_stacking, wm_state_ewmh, state_hidden,
      state_skip_taskbar, window_type, wm_state_icccm, cardinal_atom;
  std::vector<Atom> tool_types;

  // What the server said of each window and of the root, kept until a PropertyNotify (or
  // the window's DestroyNotify) says it changed: a reading then costs one round trip
  // instead of five per window.
  struct Known {
    uint32_t pid = 0;
    std::optional<long> icccm;
    std::optional<std::vector<unsigned long>> net_state;
    std::optional<std::vector<unsigned long>> types;
    Window owner = 0;
  };
  std::unordered_map<Window, Known> known;
  std::optional<std::optional<std::vector<unsigned long>>> known_clients;
  std::optional<Window> known_active;
  bool watching_root = false;

  // Reads the events the server sent up to now (XSync: every change made before this
  // call has its event queued) and forgets what they say changed.
  void catch_up() {
    if (!watching_root) {
      error = false;
      XSelectInput(display, root, PropertyChangeMask);
      watching_root = true;
    }
    XSync(display, False);
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == DestroyNotify) {
        known.erase(event.xdestroywindow.window);
      } else if (event.type == PropertyNotify && event.xproperty.window == root) {
        if (event.xproperty.atom == active_window) known_active.reset();
        if (event.xproperty.atom == client_list || event.xproperty.atom == client_list_stacking) {
          known_clients.reset();
        }
      } else if (event.type == PropertyNotify) {
        known.erase(event.xproperty.window);
      }
    }
  }

  // The window's properties, read once after the window is watched; a read that met an
  // error (a window that went) is given but not kept.
  Known window_known(Window window) {
    if (auto found = known.find(window); found != known.end()) return found->second;
    error = false;
    XSelectInput(display, window, PropertyChangeMask | StructureNotifyMask);
    bool failed = error;
    Known read;
    read.pid = pid_of(window);
    failed = failed || error;
    read.icccm = icccm_state(window);
    failed = failed || error;
    read.net_state = longs(window, wm_state_ewmh, XA_ATOM);
    failed = failed || error;
    read.types = longs(window, window_type, XA_ATOM);
    failed = failed || error;
    read.owner = transient_for(window);
    failed = failed || error;
    if (!failed) known.emplace(window, read);
    return read;
  }

  std::optional<std::vector<unsigned long>> known_client_list() {
    if (!known_clients) {
      auto list = clients();
      const bool failed = error;
      if (failed) return list;
      known_clients = std::move(list);
      // Windows no longer listed are not asked about again; forget them.
      std::erase_if(known, [&](const auto& entry) {
        return !*known_clients ||
               std::ranges::find(**known_clients, entry.first) == (*known_clients)->end();
      });
    }
    return *known_clients;
  }

  Window known_active_window() {
    if (!known_active) {
      Window window = active();
      if (error) return window;
      known_active = window;
    }
    return *known_active;
  }

  ~State() {
    if (saver_info) XFree(saver_info);
    if (display) {
      {
        std::lock_guard<std::mutex> lock(g_registry_mutex);
        g_our_displays.erase(display);
      }
      XCloseDisplay(display);
    }
  }

  // 32-bit items of a property (returned by Xlib as longs), or nothing on any failure.
  std::optional<std::vector<unsigned long>> longs(Window window, Atom property, Atom type) {
    Atom actual_type = 0;
    int actual_format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    error = false;
    int status = XGetWindowProperty(display, window, property, 0, 1 << 16, False, type,
                                    &actual_type, &actual_format, &count, &after, &data);
    std::optional<std::vector<unsigned long>> out;
    if (status == Success && !error && data && actual_format == 32 &&
        (type == AnyPropertyType || actual_type == type)) {
      auto* items = reinterpret_cast<unsigned long*>(data);
      out.emplace(items, items + count);
    }
    if (data) XFree(data);
    return out;
  }

  std::optional<unsigned long> first(Window window, Atom property, Atom type) {
    auto items = longs(window, property, type);
    if (!items || items->empty()) return std::nullopt;
    return items->front();
  }

  uint32_t pid_of(Window window) {
    auto pid = first(window, wm_pid, XA_CARDINAL);
    return pid ? static_cast<uint32_t>(*pid) : 0;
  }

  std::optional<long> icccm_state(Window window) {
    auto state = first(window, wm_state_icccm, wm_state_icccm);
    if (!state) return std::nullopt;
    return static_cast<long>(*state);
  }

  Window transient_for(Window window) {
    Window owner = 0;
    error = false;
    if (!XGetTransientForHint(display, window, &owner) || error) return 0;
    return owner;
  }

  // Client windows front to back: the stacking list is bottom to top.
  std::optional<std::vector<unsigned long>> clients() {
    if (auto stacking = longs(root, client_list_stacking, XA_WINDOW)) {
      std::reverse(stacking->begin(), stacking->end());
      return stacking;
    }
    return longs(root, client_list, XA_WINDOW);
  }

  Window active() {
    auto window = first(root, active_window, XA_WINDOW);
    return window ? static_cast<Window>(*window) : 0;
  }
};

XSession::XSession(std::optional<std::string> display_name)
    : display_name_(std::move(display_name)) {}

XSession::~XSession() = default;

bool XSession::open_locked() {
  if (state_) return true;
  const char* name = display_name_ ? display_name_->c_str() : nullptr;
  if (!name && !std::getenv("DISPLAY")) return false;
  // A display that could not be reached is tried again only now and then, so that readings
  // without X do not each pay for failed connection attempts.
  auto now = std::chrono::steady_clock::now();
  if (last_failed_open_ && now - *last_failed_open_ < std::chrono::seconds(5)) return false;
  install_error_handler();
  Display* display = XOpenDisplay(name);
  if (!display) {
    last_failed_open_ = now;
    return false;
  }
  last_failed_open_.reset();
  auto state = std::make_unique<State>();
  state->display = display;
  {
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    g_our_displays[display] = &state->error;
  }
  state->root = DefaultRootWindow(display);
  auto atom = [display](const char* atom_name) { return XInternAtom(display, atom_name, False); };
  state->active_window = atom("_NET_ACTIVE_WINDOW");
  state->wm_pid = atom("_NET_WM_PID");
  state->client_list = atom("_NET_CLIENT_LIST");
  state->client_list_stacking = atom("_NET_CLIENT_LIST_STACKING");
  state->wm_state_ewmh = atom("_NET_WM_STATE");
  state->state_hidden = atom("_NET_WM_STATE_HIDDEN");
  state->state_skip_taskbar = atom("_NET_WM_STATE_SKIP_TASKBAR");
  state->window_type = atom("_NET_WM_WINDOW_TYPE");
  state->wm_state_icccm = atom("WM_STATE");
  for (const char* type :
       {"_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_MENU",
        "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_SPLASH",
        "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
        "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION"}) {
    state->tool_types.push_back(atom(type));
  }
  int event_base = 0, error_base = 0;
  state->has_screensaver = XScreenSaverQueryExtension(display, &event_base, &error_base);
  if (state->has_screensaver) state->saver_info = XScreenSaverAllocInfo();
  state_ = std::move(state);
  return true;
}

bool XSession::available() {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_locked();
}

uint32_t XSession::foreground_pid() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_locked()) return 0;
  state_->catch_up();
  Window window = state_->known_active_window();
  return window ? state_->window_known(window).pid : 0;
}

std::optional<uint64_t> XSession::idle_millis() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_locked() || !state_->saver_info) return std::nullopt;
  state_->error = false;
  if (!XScreenSaverQueryInfo(state_->display, state_->root, state_->saver_info) || state_->error) {
    return std::nullopt;
  }
  return state_->saver_info->idle;
}

Result<std::vector<WindowInfo>> XSession::windows() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_locked()) return fail("no X display");
  state_->catch_up();
  auto clients = state_->known_client_list();
  if (!clients) return fail("the window manager publishes no client list");
  std::vector<WindowInfo> out;
  out.reserve(clients->size());
  for (unsigned long client : *clients) {
    Window window = static_cast<Window>(client);
    const State::Known known = state_->window_known(window);
    WindowInfo info;
    info.handle = window;
    info.owner_pid = known.pid;
    info.visible = !known.icccm || *known.icccm != kWithdrawnState;
    info.iconic = known.icccm == kIconicState;
    if (known.net_state) {
      for (unsigned long s : *known.net_state) {
        if (s == state_->state_hidden) info.iconic = true;
        if (s == state_->state_skip_taskbar) info.tool_window = true;
      }
    }
    if (known.types) {
      for (unsigned long t : *known.types) {
        if (std::ranges::find(state_->tool_types, t) != state_->tool_types.end()) {
          info.tool_window = true;
        }
      }
    }
    info.has_owner = known.owner != 0;
    out.push_back(info);
  }
  return out;
}

void XSession::restore(WindowHandle window) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_locked()) return;
  // Mapping an iconic client asks the window manager to show it normally again.
  XMapWindow(state_->display, static_cast<Window>(window));
  XSync(state_->display, False);
}

WindowHandle XSession::last_active_popup(WindowHandle window) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_locked()) return window;
  auto clients = state_->clients();
  if (!clients) return window;
  for (unsigned long client : *clients) {
    if (client != window && state_->transient_for(static_cast<Window>(client)) == window) {
      return client;
    }
  }
  return window;
}

uint32_t XSession::window_pid(WindowHandle window) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_locked()) return 0;
  state_->catch_up();
  return state_->window_known(static_cast<Window>(window)).pid;
}

bool XSession::visible(WindowHandle window) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_locked()) return false;
  state_->catch_up();
  auto icccm = state_->window_known(static_cast<Window>(window)).icccm;
  return icccm && *icccm != kWithdrawnState;
}

bool XSession::activate(WindowHandle window) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_locked()) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(window);
  event.xclient.message_type = state_->active_window;
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // from a pager: not subject to focus-stealing prevention
  event.xclient.data.l[1] = CurrentTime;
  state_->error = false;
  if (!XSendEvent(state_->display, state_->root, False,
                  SubstructureRedirectMask | SubstructureNotifyMask, &event)) {
    return false;
  }
  XSync(state_->display, False);
  if (state_->error) return false;
  // The request is asynchronous; the answer is whether the window manager followed it.
  for (int i = 0; i < 30; ++i) {
    if (state_->active() == window) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace cutloom::platform::linux_host
