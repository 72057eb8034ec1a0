// The baseline of the start-to-tray figure: a Windows program that does nothing but put
// an icon in the notification area, as early as a program can, and wait. Built with the
// Windows layer (win32/program.cmake); bench/windows/start_to_tray.sh starts it beside
// the program in the same Wine prefix and run.
#include <windows.h>

#include <shellapi.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"TrayOnly";
  RegisterClassExW(&window_class);
  HWND window = CreateWindowExW(0, L"TrayOnly", L"tray only", WS_POPUP, 0, 0, 0, 0, nullptr,
                                nullptr, instance, nullptr);
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window;
  data.uID = 1;
  data.uFlags = NIF_ICON | NIF_TIP;
  data.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(32512));
  if (data.hIcon == nullptr) data.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  lstrcpynW(data.szTip, L"tray only", ARRAYSIZE(data.szTip));
  if (!Shell_NotifyIconW(NIM_ADD, &data)) return 1;
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  Shell_NotifyIconW(NIM_DELETE, &data);
  return 0;
}
