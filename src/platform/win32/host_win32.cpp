/*
 * Reads processes, sessions and windows from the system, acts on windows, and writes or deletes
 * the value that starts the program at log-on. Callers obtain the class through make_host_port and
 * use it as a HostPort. Handles and UTF-16 text are converted by small helpers at the edge, so no
 * Win32 type appears in an answer. A process walk or window enumeration that fails gives a failed
 * result and no partial list. The only member is the registry path set at construction, which both
 * autostart branches read.
 */
#include "platform/win32/host_win32.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cwchar>
#include <utility>

#include "platform/win32/win32_util.h"

namespace cutloom::platform::win32 {
namespace {

// QueryFullProcessImageNameW's buffer: the longest path the system can hand out.
constexpr DWORD kImagePathCapacity = 32768;

// The step through uintptr_t matches the integer to the width of a pointer before the cast.
HWND to_hwnd(WindowHandle window) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(window)); }
WindowHandle from_hwnd(HWND window) {
  return static_cast<WindowHandle>(reinterpret_cast<uintptr_t>(window));
}

// Gives 0 for a null window. GetForegroundWindow may return null while activation is changing, so
// callers must take 0 as no process found.
uint32_t window_owner(HWND window) {
  DWORD pid = 0;
  if (window != nullptr) GetWindowThreadProcessId(window, &pid);
  return pid;
}

// The entry's file name up to its first NUL; szExeFile holds at most MAX_PATH units.
std::u16string exe_file_name(const PROCESSENTRY32W& entry) {
  const std::size_t length = wcsnlen(entry.szExeFile, MAX_PATH);
  // The cast holds because wchar_t is a 16-bit unit on Windows, like char16_t.
  return std::u16string(reinterpret_cast<const char16_t*>(entry.szExeFile), length);
}

// EnumWindows calls this once for each top-level window. The context is the address of the vector
// in enumerate_windows, which outlives the calls because EnumWindows returns only after the last
// one.
BOOL CALLBACK collect_window(HWND window, LPARAM context) {
  auto* windows = reinterpret_cast<std::vector<WindowInfo>*>(context);
  WindowInfo info;
  info.handle = from_hwnd(window);
  info.owner_pid = window_owner(window);
  info.visible = IsWindowVisible(window) != FALSE;
  info.iconic = IsIconic(window) != FALSE;
  info.tool_window = (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
  // The owner here is another window, as a dialog has, and is unrelated to the process in
  // owner_pid.
  info.has_owner = GetWindow(window, GW_OWNER) != nullptr;
  windows->push_back(info);
  // FALSE would stop the enumeration and make EnumWindows report failure.
  return TRUE;
}

class Win32HostPort final : public HostPort {
 public:
  explicit Win32HostPort(std::wstring run_key) : run_key_(std::move(run_key)) {}

  Result<HostSnapshot> take_snapshot() override {
    HostSnapshot snapshot;
    DWORD own_session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &own_session)) return fail(last_error());
    snapshot.own_session = own_session;

    UniqueHandle processes(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!processes) return fail(last_error());
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof(entry);
    if (!Process32FirstW(processes.get(), &entry)) return fail(last_error());

    // Foreground and input are read once, before the walk, so that the whole reading
    // describes one moment as closely as the system allows.
    snapshot.foreground_pid = window_owner(GetForegroundWindow());
    LASTINPUTINFO input{};
    input.cbSize = sizeof(input);
    if (GetLastInputInfo(&input)) {
      // The current tick is taken after the input tick, so it is not the earlier of the two unless
      // the 32-bit counter wraps between them. When GetLastInputInfo fails, the field keeps its
      // initial value and the snapshot still succeeds.
      snapshot.input_ticks = InputTicks{static_cast<uint32_t>(GetTickCount()), input.dwTime};
    }

    do {
      snapshot.processes.push_back(ProcessEntry{entry.th32ProcessID, exe_file_name(entry)});
      entry.dwSize = sizeof(entry);
    } while (Process32NextW(processes.get(), &entry));
    // Must be read straight after the loop, before another call can replace it. Process32NextW
    // returns FALSE both at the end and on an error, and only this code tells them apart.
    const DWORD end = GetLastError();
    if (end != ERROR_NO_MORE_FILES) return fail(system_error(end));
    return snapshot;
  }

  std::optional<SessionId> process_session(uint32_t pid) override {
    DWORD session = 0;
    if (!ProcessIdToSessionId(pid, &session)) return std::nullopt;
    return session;
  }

  std::optional<HostText> process_image_path(uint32_t pid) override {
    // The limited right is enough for the image name and is granted for more processes than the
    // full query right. A process that has ended or refuses access gives an absent path.
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return std::nullopt;
    std::u16string path(kImagePathCapacity, u'\0');
    // Goes in as the capacity and comes back as the length without the NUL, which the resize below
    // uses to trim the buffer.
    DWORD length = kImagePathCapacity;
    if (!QueryFullProcessImageNameW(process.get(), 0, reinterpret_cast<wchar_t*>(path.data()),
                                    &length)) {
      return std::nullopt;
    }
    path.resize(length);
    return path;
  }

  Result<std::vector<WindowInfo>> enumerate_windows() override {
    std::vector<WindowInfo> windows;
    if (!EnumWindows(collect_window, reinterpret_cast<LPARAM>(&windows))) {
      return fail(last_error());
    }
    return windows;
  }

  void restore_window(WindowHandle window) override {
    // Posts the request without waiting for the window's thread, so a hung program cannot block
    // the caller. The window may still be minimised when this returns.
    ShowWindowAsync(to_hwnd(window), SW_RESTORE);
  }

  WindowHandle last_active_popup(WindowHandle window) override {
    HWND popup = GetLastActivePopup(to_hwnd(window));
    // Falls back to the window itself, so the caller has a handle to activate either way.
    return popup != nullptr ? from_hwnd(popup) : window;
  }

  uint32_t window_process_id(WindowHandle window) override { return window_owner(to_hwnd(window)); }

  bool is_window_visible(WindowHandle window) override {
    return IsWindowVisible(to_hwnd(window)) != FALSE;
  }

  bool set_foreground_window(WindowHandle window) override {
    // The system limits which processes may take the foreground, so false is an ordinary answer.
    return SetForegroundWindow(to_hwnd(window)) != FALSE;
  }

  uint32_t foreground_process_id() override { return window_owner(GetForegroundWindow()); }

  Status set_autostart(bool enabled) override {
    return enabled ? add_autostart() : remove_autostart();
  }

 private:
  Status add_autostart() {
    UniqueKey key;
    // Opens the key when it exists and creates it otherwise, so a first start on a fresh profile
    // works too.
    LSTATUS status =
        RegCreateKeyExW(HKEY_CURRENT_USER, run_key_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, key.out(), nullptr);
    if (status != ERROR_SUCCESS) return fail(system_error(static_cast<DWORD>(status)));

    std::wstring module(kImagePathCapacity, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, module.data(), kImagePathCapacity);
    if (length == 0) return fail(last_error());
    // A full buffer means the path was cut short; starting a cut path at log-on would
    // fail silently, so it is refused here.
    if (length >= kImagePathCapacity) return fail(system_error(ERROR_INSUFFICIENT_BUFFER));
    module.resize(length);

    // The quotes keep a path with spaces in one piece: C:\My Apps\a.exe is stored as "C:\My
    // Apps\a.exe" --background.
    const std::wstring command = L"\"" + module + L"\" --background";
    // The registry counts bytes, and a REG_SZ value includes its NUL: a command of 30 units takes
    // (30 + 1) * 2 = 62 bytes.
    const auto bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
    status = RegSetValueExW(key.get(), kAutostartValueName, 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(command.c_str()), bytes);
    if (status != ERROR_SUCCESS) return fail(system_error(static_cast<DWORD>(status)));
    return ok();
  }

  Status remove_autostart() {
    UniqueKey key;
    LSTATUS status =
        RegOpenKeyExW(HKEY_CURRENT_USER, run_key_.c_str(), 0, KEY_SET_VALUE, key.out());
    // Without the key there is no value to remove, so switching off twice succeeds. A missing
    // value counts the same way below.
    if (status == ERROR_FILE_NOT_FOUND) return ok();
    if (status != ERROR_SUCCESS) return fail(system_error(static_cast<DWORD>(status)));
    status = RegDeleteValueW(key.get(), kAutostartValueName);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
      return fail(system_error(static_cast<DWORD>(status)));
    }
    return ok();
  }

  std::wstring run_key_;
};

}  // namespace

std::unique_ptr<HostPort> make_host_port(std::wstring run_key) {
  return std::make_unique<Win32HostPort>(std::move(run_key));
}

}  // namespace cutloom::platform::win32
