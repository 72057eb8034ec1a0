// Commands through the Windows program's real command entry: runs the program's own
// Windows setup (store in the local application data, tracker thread on the Win32 host,
// backups, tray) in the Win32 shell, then calls each command given on the command line
// through the entry, with the permission check of the window it names, and prints one
// line per answer: "<command> ok <json>" or "<command> error <json>".
//
// With --read-tray-menu SECONDS it first waits (that long at most) for the tray menu to be
// opened (by a real right click on the icon), reads the open native menu and prints it:
// "menu <milliseconds since start>", then one "entry <depth> <text>" line per entry,
// "entry <depth> -" for a separator, submenus' entries below theirs at one more depth.
//
// With --hold-hotkey SHORTCUT SECONDS it stands for another program instead: it holds that
// combination as a system hot key for that long, prints "held" once it does, and ends.
//
// Usage: command_probe.exe [--read-tray-menu SECONDS] [--wait SECONDS] WINDOW COMMAND ARGS-JSON ...
// ; --wait lets the tracker tick for that long first, and "- sleep SECONDS" in place of a call
// waits between two calls (for the tracker to see what a call started). The exit code is the number
// of rejected commands. The program itself must not run meanwhile: the probe is the program.
#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "desktop/command_entry.h"
#include "desktop/program_steps_win32.h"
#include "desktop/setup.h"
#include "desktop/update_state.h"
#include "desktop/window_rules.h"
#include "net/test_overrides.h"
#include "platform/win32/shell_open_win32.h"
#include "platform/win32/win32_util.h"
#include "shell/shortcut.h"
#include "shell/win32/win32_app.h"
#include "shell/win32/win32_input.h"

namespace {

using namespace cutloom;

struct Call {
  std::string window;
  std::string command;
  std::string arguments;
};

// Calls one command and waits for its answer.
std::pair<bool, std::string> call(const shell::CommandEntry& entry, const Call& one) {
  auto parsed = nlohmann::json::parse(one.arguments, nullptr, false);
  if (parsed.is_discarded()) return {false, "\"the arguments are not JSON\""};
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<std::pair<bool, std::string>> answer;
  entry(one.window, one.command, std::make_shared<const nlohmann::json>(std::move(parsed)),
        [&](bool resolved, std::string json) {
          std::lock_guard lock(mutex);
          answer.emplace(resolved, std::move(json));
          answered.notify_all();
        });
  std::unique_lock lock(mutex);
  answered.wait(lock, [&] { return answer.has_value(); });
  return *answer;
}

// The open popup menu of this process, if any.
HWND open_menu_window() {
  struct Search {
    HWND found = nullptr;
  } search;
  EnumWindows(
      +[](HWND window, LPARAM data) -> BOOL {
        wchar_t name[16] = {};
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
        GetClassNameW(window, name, 16);
        if (std::wstring(name) != L"#32768") return TRUE;
        reinterpret_cast<Search*>(data)->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void print_menu(HMENU menu, int depth) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_SUBMENU;
    info.dwTypeData = text;
    info.cch = 255;
    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    if (info.fType & MFT_SEPARATOR) {
      std::printf("entry %d -\n", depth);
      continue;
    }
    std::printf("entry %d %s\n", depth, platform::win32::from_wide(text).c_str());
    if (info.hSubMenu != nullptr) print_menu(info.hSubMenu, depth + 1);
  }
}

// Waits for the tray menu to open and prints it; false when it did not open in time.
bool read_tray_menu(int seconds, std::chrono::steady_clock::time_point started) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (HWND window = open_menu_window()) {
      const auto opened = std::chrono::steady_clock::now() - started;
      auto menu = reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0));
      if (menu == nullptr) return false;
      std::printf("menu %lld\n",
                  static_cast<long long>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(opened).count()));
      print_menu(menu, 0);
      std::fflush(stdout);
      // Closes it as a click elsewhere would.
      PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int hold_hotkey(const std::string& text, int seconds) {
  auto parsed = shell::parse_shortcut(text);
  if (!parsed) return 100;
  auto code = shell::hot_key_code(*parsed);
  if (!RegisterHotKey(nullptr, 1, code.modifiers, code.key)) return 101;
  std::printf("held\n");
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(seconds) * 1000);
  UnregisterHotKey(nullptr, 1);
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(platform::win32::from_wide(wide[i]));
  LocalFree(wide);
  const auto started = std::chrono::steady_clock::now();
  if (arguments.size() == 3 && arguments[0] == "--hold-hotkey") {
    return hold_hotkey(arguments[1], std::stoi(arguments[2]));
  }
  int menu_seconds = 0;
  if (arguments.size() >= 2 && arguments[0] == "--read-tray-menu") {
    menu_seconds = std::stoi(arguments[1]);
    arguments.erase(arguments.begin(), arguments.begin() + 2);
  }
  int wait_seconds = 0;
  if (arguments.size() >= 2 && arguments[0] == "--wait") {
    wait_seconds = std::stoi(arguments[1]);
    arguments.erase(arguments.begin(), arguments.begin() + 2);
  }
  std::vector<Call> calls;
  for (std::size_t i = 0; i + 2 < arguments.size(); i += 3) {
    calls.push_back({arguments[i], arguments[i + 1], arguments[i + 2]});
  }

  auto context = config::build_app_context();
  if (!context) {
    std::fprintf(stderr, "context: %s\n", context.error().c_str());
    return 100;
  }
  shell::Win32ShellOptions options;
  options.context = *context;
  options.window_event_rule = desktop::handle_window_event;
  options.opener = platform::win32::make_shell_opener();
  auto made = shell::Win32App::create(std::move(options));
  if (!made) {
    std::fprintf(stderr, "shell: %s\n", made.error().c_str());
    return 100;
  }
  shell::Win32App& app = **made;
  auto commands = desktop::make_command_entry(app, app.shell_command_server());
  if (!commands) {
    std::fprintf(stderr, "command entry: %s\n", commands.error().c_str());
    return 100;
  }
  desktop::register_installation(app);
  auto steps = desktop::program_steps_win32(*context);
#ifdef CUTLOOM_TEST_OVERRIDES
  // Test builds point SITE at the local test site from the environment, as the program.
  net::load_test_overrides_from_environment();
#endif
  if (auto set_up = desktop::setup_app(app, steps, {"probe", "--background"}); !set_up) {
    std::fprintf(stderr, "setup: %s\n", set_up.error().c_str());
    return 100;
  }

  int rejected = 0;
  shell::CommandEntry entry = (*commands)->entry();
  std::thread caller([&] {
    if (menu_seconds > 0 && !read_tray_menu(menu_seconds, started)) {
      std::printf("menu none\n");
      ++rejected;
    }
    std::this_thread::sleep_for(std::chrono::seconds(wait_seconds));
    for (const auto& one : calls) {
      if (one.window == "-" && one.command == "sleep") {
        std::this_thread::sleep_for(std::chrono::seconds(std::stoi(one.arguments)));
        continue;
      }
      auto [resolved, json] = call(entry, one);
      if (!resolved) ++rejected;
      std::printf("%s %s %s\n", one.command.c_str(), resolved ? "ok" : "error", json.c_str());
      std::fflush(stdout);
    }
    app.exit(0);
  });
  app.run([&steps](shell::App& handle, bool) {
    desktop::handle_run_event(handle, steps, desktop::RunEvent::kExit);
  });
  caller.join();
  std::fflush(stdout);
  std::_Exit(rejected);
}
