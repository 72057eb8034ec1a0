// A process that only waits: the benchmark starts hundreds of these so that the host's
// process snapshot is as long as a busy Windows session's. A window-subsystem program, so
// that no console host process comes with each. It ends after the milliseconds given on
// its command line (default a minute), so a broken run never leaves it behind.
#include <windows.h>

#include <cwchar>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR line, int) {
  const DWORD millis = line != nullptr && *line != L'\0'
                           ? static_cast<DWORD>(std::wcstoul(line, nullptr, 10))
                           : 60000;
  Sleep(millis);
  return 0;
}
