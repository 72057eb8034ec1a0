// A stand-in editor for the Windows tests, built as blender.exe so the tracker's rules
// see it as Blender. It shows one top-level window in the state named by its first
// argument and lives until it is closed or killed (at most a minute, so a failed test
// never leaves it behind):
//   shown | minimized | hidden     the window's state
//   claim <identifier> <args...>   claims the single-instance guard instead and exits
//                                  with 10 (handed over), 11 (first instance) or 12 (error)
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/win32/single_instance_win32.h"
#include "platform/win32/win32_util.h"

namespace {

constexpr UINT_PTR kLifetimeTimer = 1;
constexpr UINT kLifetimeMillis = 60000;

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER && wparam == kLifetimeTimer) {
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

int claim(const std::vector<std::wstring>& arguments) {
  using namespace cutloom::platform;
  SecondStart start;
  for (std::size_t i = 2; i < arguments.size(); ++i)
    start.arguments.push_back(win32::from_wide(arguments[i]));
  wchar_t folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, folder);
  start.working_directory = win32::from_wide(folder);
  auto claimed =
      win32::claim_single_instance(win32::from_wide(arguments[1]), start, [](SecondStart) {});
  if (!claimed) return 12;
  if (claimed->guard) return 11;
  return claimed->handed_over ? 10 : 12;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> arguments(argv + 1, argv + count);
  LocalFree(argv);
  const std::wstring mode = arguments.empty() ? L"shown" : arguments[0];
  if (mode == L"claim" && arguments.size() >= 2) return claim(arguments);

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"CutloomEditorStandIn";
  RegisterClassExW(&window_class);
  HWND window =
      CreateWindowExW(0, window_class.lpszClassName, L"Blender stand-in", WS_OVERLAPPEDWINDOW, 100,
                      100, 320, 240, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  SetTimer(window, kLifetimeTimer, kLifetimeMillis, nullptr);
  if (mode == L"minimized") ShowWindow(window, SW_SHOWMINNOACTIVE);
  if (mode == L"shown") ShowWindow(window, SW_SHOWNORMAL);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
