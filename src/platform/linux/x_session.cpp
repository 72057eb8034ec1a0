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
// Each value points at State::error of the session that owns the display, so an entry must be
// erased before that State is freed.
std::map<Display*, bool*> g_our_displays;
XErrorHandler g_previous_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
  {
    // The scope ends before the previous handler is called, so foreign code does not run with the
    // registry locked.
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
  // Installing twice would store on_x_error as its own predecessor, and an error on a foreign
  // display would then recurse without end.
  static std::once_flag once;
  std::call_once(once, [] { g_previous_handler = XSetErrorHandler(on_x_error); });
}

// Values of the first WM_STATE item as ICCCM defines them; 1 is the normal state.
constexpr long kWithdrawnState = 0;
constexpr long kIconicState = 3;

}  // namespace

struct XSession::State {
  Display* display = nullptr;
  Window root = 0;
  bool error = false;  // set by the error handler for the current call
  bool has_screensaver = false;
  // Stays null without the extension or when the allocation fails, so idle_millis() tests this
  // pointer. One buffer is reused for all queries.
  XScreenSaverInfo* saver_info = nullptr;
  Atom active_window, wm_pid, client_list, client_list_stacking, wm_state_ewmh, state_hidden,
      state_skip_taskbar, window_type, wm_state_icccm, cardinal_atom;
  std::vector<Atom> tool_types;

  // What the server said, kept until it tells us otherwise. The root's properties and those
  // of every window in the client list are watched (PropertyNotify); a reading first makes
  // one round trip (sync()), after which every change made before it has arrived as an
  // event, so the kept view is as current as a fresh read of every property would be.
  struct Kept {
    std::optional<uint32_t> pid;
    std::optional<std::optional<long>> icccm;
    std::optional<std::optional<std::vector<unsigned long>>> states, types;
    std::optional<Window> owner;
  };
  std::optional<std::optional<std::vector<unsigned long>>> kept_clients;
  std::optional<Window> kept_active;
  std::unordered_map<Window, Kept> kept;  // the windows of the kept client list only

  ~State() {
    if (saver_info) XFree(saver_info);
    if (display) {
      {
        std::lock_guard<std::mutex> lock(g_registry_mutex);
        // Erased before the close, because a freed Display's address may be reused by another
        // connection. The lock is dropped first: XCloseDisplay can still deliver errors, and
        // on_x_error() takes this same non-recursive mutex.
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
    // Drops what an earlier unchecked request left behind, such as a failed restore().
    // XGetWindowProperty waits for its reply, so its own error has reached the flag when it
    // returns.
    error = false;
    // The length counts 32-bit units, so at most 65536 items are read.
    int status = XGetWindowProperty(display, window, property, 0, 1 << 16, False, type,
                                    &actual_type, &actual_format, &count, &after, &data);
    std::optional<std::vector<unsigned long>> out;
    // Success alone proves little: a missing property also reports it, with format 0, and so does
    // one of another type, without its items. A property that exists but is empty yields an empty
    // vector, not nullopt.
    if (status == Success && !error && data && actual_format == 32 &&
        (type == AnyPropertyType || actual_type == type)) {
      // Xlib stores format 32 items as C longs, 8 bytes each on 64-bit Linux, so reading them as
      // uint32_t would split every value in two.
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

  uint32_t read_pid(Window window) {
    auto pid = first(window, wm_pid, XA_CARDINAL);
    return pid ? static_cast<uint32_t>(*pid) : 0;
  }

  std::optional<long> read_icccm_state(Window window) {
    auto state = first(window, wm_state_icccm, wm_state_icccm);
    if (!state) return std::nullopt;
    return static_cast<long>(*state);
  }

  Window read_transient_for(Window window) {
    Window owner = 0;
    error = false;
    if (!XGetTransientForHint(display, window, &owner) || error) return 0;
    return owner;
  }

  // Client windows front to back: the stacking list is bottom to top.
  std::optional<std::vector<unsigned long>> read_clients() {
    if (auto stacking = longs(root, client_list_stacking, XA_WINDOW)) {
      std::reverse(stacking->begin(), stacking->end());
      return stacking;
    }
    return longs(root, client_list, XA_WINDOW);
  }

  // One round trip, then the events it brought: forget what they say has changed.
  void sync() {
    XSync(display, False);
    while (XEventsQueued(display, QueuedAlready) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != PropertyNotify) continue;
      const Window window = event.xproperty.window;
      const Atom atom = event.xproperty.atom;
      if (window == root) {
        if (atom == active_window) kept_active.reset();
        if (atom == client_list || atom == client_list_stacking) kept_clients.reset();
        continue;
      }
      auto it = kept.find(window);
      if (it == kept.end()) continue;
      if (atom == wm_pid) it->second.pid.reset();
      if (atom == wm_state_icccm) it->second.icccm.reset();
      if (atom == wm_state_ewmh) it->second.states.reset();
      if (atom == window_type) it->second.types.reset();
      if (atom == XA_WM_TRANSIENT_FOR) it->second.owner.reset();
    }
  }

  // Keeps a value only when it was read without an X error: a window that went leaves
  // nothing behind to be taken for a later window of the same id.
  template <typename T, typename Read>
  T keep(std::optional<T>& slot, Read read) {
    if (slot) return *slot;
    error = false;
    T value = read();
    if (!error) slot = value;
    return value;
  }

  const std::optional<std::vector<unsigned long>>& clients() {
    if (!kept_clients) {
      kept_clients = read_clients();
      // Watch the new windows before their first read, so that no change falls in between;
      // forget the ones that left the list.
      std::unordered_map<Window, Kept> still;
      if (*kept_clients) {
        for (unsigned long client : **kept_clients) {
          Window window = static_cast<Window>(client);
          auto it = kept.find(window);
          if (it != kept.end()) {
            still.emplace(window, std::move(it->second));
          } else {
            XSelectInput(display, window, PropertyChangeMask);
            still.emplace(window, Kept{});
          }
        }
      }
      kept = std::move(still);
    }
    return *kept_clients;
  }

  // The kept view of a window in the client list; nothing for any other window.
  Kept* kept_of(Window window) {
    (void)clients();
    auto it = kept.find(window);
    return it == kept.end() ? nullptr : &it->second;
  }

  uint32_t pid_of(Window window) {
    Kept* k = kept_of(window);
    if (!k) return read_pid(window);
    return keep(k->pid, [&] { return read_pid(window); });
  }

  std::optional<long> icccm_state(Window window) {
    Kept* k = kept_of(window);
    if (!k) return read_icccm_state(window);
    return keep(k->icccm, [&] { return read_icccm_state(window); });
  }

  std::optional<std::vector<unsigned long>> atoms(Window window, Atom property) {
    Kept* k = kept_of(window);
    if (!k) return longs(window, property, XA_ATOM);
    auto& slot = property == wm_state_ewmh ? k->states : k->types;
    return keep(slot, [&] { return longs(window, property, XA_ATOM); });
  }

  Window transient_for(Window window) {
    Kept* k = kept_of(window);
    if (!k) return read_transient_for(window);
    return keep(k->owner, [&] { return read_transient_for(window); });
  }

  Window active() {
    return keep(kept_active, [&] {
      auto window = first(root, active_window, XA_WINDOW);
      return window ? static_cast<Window>(*window) : Window{0};
    });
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
  XSelectInput(display, state->root, PropertyChangeMask);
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
  state_->sync();
  Window window = state_->active();
  return window ? state_->pid_of(window) : 0;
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
  state_->sync();
  auto clients = state_->clients();
  if (!clients) return fail("the window manager publishes no client list");
  std::vector<WindowInfo> out;
  out.reserve(clients->size());
  for (unsigned long client : *clients) {
    Window window = static_cast<Window>(client);
    WindowInfo info;
    info.handle = window;
    info.owner_pid = state_->pid_of(window);
    auto icccm = state_->icccm_state(window);
    info.visible = !icccm || *icccm != kWithdrawnState;
    info.iconic = icccm == kIconicState;
    if (auto states = state_->atoms(window, state_->wm_state_ewmh)) {
      for (unsigned long s : *states) {
        if (s == state_->state_hidden) info.iconic = true;
        if (s == state_->state_skip_taskbar) info.tool_window = true;
      }
    }
    if (auto types = state_->atoms(window, state_->window_type)) {
      for (unsigned long t : *types) {
        if (std::ranges::find(state_->tool_types, t) != state_->tool_types.end()) {
          info.tool_window = true;
        }
      }
    }
    info.has_owner = state_->transient_for(window) != 0;
    out.push_back(info);
  }
  return out;
}

void XSession::restore(WindowHandle window) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_locked()) return;
  // Mapping an iconic client asks the window manager to show it normally again.
  XMapWindow(state_->display, static_cast<Window>(window));
  // Sends the buffered request and waits until the server has handled it, so an error arrives
  // while the lock is still held.
  XSync(state_->display, False);
}

WindowHandle XSession::last_active_popup(WindowHandle window) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_locked()) return window;
  state_->sync();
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
  state_->sync();
  return state_->pid_of(static_cast<Window>(window));
}

bool XSession::visible(WindowHandle window) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_locked()) return false;
  state_->sync();
  auto icccm = state_->icccm_state(static_cast<Window>(window));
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
    state_->sync();
    if (state_->active() == window) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace cutloom::platform::linux_host
