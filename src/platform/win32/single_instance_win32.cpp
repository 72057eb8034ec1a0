/*
 * Lets the first process for an identifier hold a named mutex and has a later start try to pass
 * its SecondStart to that process. The creator of the mutex gets a guard whose thread runs a
 * message window, while a later start looks that window up by class and name and sends it the
 * encoded start. The window procedure decodes it and calls the handler, whose address was passed
 * in at window creation.
 */
#include "platform/win32/single_instance_win32.h"

#include <windows.h>

#include <future>
#include <optional>
#include <thread>
#include <utility>

#include "platform/second_start.h"
#include "platform/win32/win32_util.h"

namespace cutloom::platform::win32 {
namespace {

// Marks our hand-over message among other WM_COPYDATA traffic ("CLSI").
constexpr ULONG_PTR kHandOverTag = 0x434C5349;
// A hand-over carries a handful of arguments; anything much larger is not ours.
constexpr DWORD kMaxHandOverBytes = 1 << 20;
// How long a second start waits for the first one's window: the first instance makes its
// mutex a moment before its window exists.
constexpr int kFindWindowAttempts = 40;
// Milliseconds between two attempts: 40 attempts with a pause of 50 give up after about 2 seconds.
constexpr DWORD kFindWindowPause = 50;
constexpr UINT kSendTimeout = 5000;

// The text is a view of a buffer that is valid only while WM_COPYDATA is being handled, so
// decoding must finish before the window procedure returns.
std::optional<SecondStart> decode(const COPYDATASTRUCT& data) {
  if (data.dwData != kHandOverTag || data.cbData > kMaxHandOverBytes || data.lpData == nullptr) {
    return std::nullopt;
  }
  return decode_second_start(std::string_view(static_cast<const char*>(data.lpData), data.cbData));
}

LRESULT CALLBACK guard_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    // WM_NCCREATE comes before any WM_COPYDATA can, so the handler's address is in place by then.
    // The branch goes on to DefWindowProcW, whose TRUE lets the creation continue.
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == WM_COPYDATA) {
    auto* handler = reinterpret_cast<SecondStartHandler*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (handler == nullptr || data == nullptr) return FALSE;
    auto start = decode(*data);
    if (!start) return FALSE;
    (*handler)(std::move(*start));
    return TRUE;
  } else if (message == WM_CLOSE) {
    DestroyWindow(window);
    return 0;
  } else if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

class Win32SingleInstanceGuard final : public SingleInstanceGuard {
 public:
  Win32SingleInstanceGuard(UniqueHandle mutex, std::wstring class_name, std::wstring window_name,
                           SecondStartHandler handler)
      : mutex_(std::move(mutex)),
        class_name_(std::move(class_name)),
        window_name_(std::move(window_name)),
        handler_(std::move(handler)) {}

  // DestroyWindow works only on the thread that made the window, so WM_CLOSE is posted to have
  // that thread do it. The join must come before the members go, because the window points at
  // handler_; mutex_ is released last, when the old window can no longer be found.
  ~Win32SingleInstanceGuard() override {
    if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
    if (thread_.joinable()) thread_.join();
  }

  // Starts the window thread and waits until its window exists (or could not be made).
  Status start() {
    std::promise<Status> ready;
    auto created = ready.get_future();
    thread_ = std::thread([this, &ready] { run(ready); });
    return created.get();
  }

 private:
  void run(std::promise<Status>& ready) {
    HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = guard_window_procedure;
    window_class.hInstance = module;
    window_class.lpszClassName = class_name_.c_str();
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      ready.set_value(fail(last_error()));
      return;
    }
    HWND window = CreateWindowExW(0, class_name_.c_str(), window_name_.c_str(), 0, 0, 0, 0, 0,
                                  HWND_MESSAGE, nullptr, module, &handler_);
    if (window == nullptr) {
      ready.set_value(fail(last_error()));
      UnregisterClassW(class_name_.c_str(), module);
      return;
    }
    // Set before the promise is, so the starting thread sees it once start returns and the
    // destructor can close the window.
    window_ = window;
    ready.set_value(ok());
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    UnregisterClassW(class_name_.c_str(), module);
  }

  UniqueHandle mutex_;
  std::wstring class_name_;
  std::wstring window_name_;
  SecondStartHandler handler_;
  HWND window_ = nullptr;
  std::thread thread_;
};

bool hand_over(const std::wstring& class_name, const std::wstring& window_name,
               const SecondStart& start) {
  const std::string payload = encode_second_start(start);
  if (payload.size() > kMaxHandOverBytes) return false;
  for (int attempt = 0; attempt < kFindWindowAttempts; ++attempt) {
    HWND window = FindWindowExW(HWND_MESSAGE, nullptr, class_name.c_str(), window_name.c_str());
    if (window != nullptr) {
      COPYDATASTRUCT data{};
      data.dwData = kHandOverTag;
      data.cbData = static_cast<DWORD>(payload.size());
      data.lpData = const_cast<char*>(payload.data());
      DWORD_PTR answer = 0;
      // Zero means a timeout or failure; otherwise answer holds the window procedure's result,
      // where FALSE means the message was refused.
      const LRESULT sent =
          SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                              SMTO_ABORTIFHUNG | SMTO_BLOCK, kSendTimeout, &answer);
      return sent != 0 && answer == TRUE;
    }
    Sleep(kFindWindowPause);
  }
  return false;
}

}  // namespace

Result<InstanceClaim> claim_single_instance(std::string_view identifier, const SecondStart& start,
                                            SecondStartHandler on_second_start) {
  const std::wstring base = to_wide(identifier);
  const std::wstring mutex_name = base + L"-sim";
  const std::wstring class_name = base + L"-sic";
  const std::wstring window_name = base + L"-siw";

  // Only the mutex's existence counts, so it is not owned. The call also succeeds for an existing
  // name and tells so through GetLastError, which must be read before another call changes it.
  UniqueHandle mutex(CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
  const DWORD created = GetLastError();
  if (!mutex) return fail(system_error(created));
  InstanceClaim claim;
  if (created == ERROR_ALREADY_EXISTS) {
    // A failed hand-over is no error here: it shows as handed_over being false. The local mutex
    // handle closes on return.
    claim.handed_over = hand_over(class_name, window_name, start);
    return claim;
  }
  auto guard = std::make_unique<Win32SingleInstanceGuard>(std::move(mutex), class_name, window_name,
                                                          std::move(on_second_start));
  CUTLOOM_TRY(guard->start());
  claim.guard = std::move(guard);
  return claim;
}

}  // namespace cutloom::platform::win32
