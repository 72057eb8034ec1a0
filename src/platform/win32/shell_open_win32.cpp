#include "platform/win32/shell_open_win32.h"

#include <windows.h>
#include <shellapi.h>

#include "common/text.h"
#include "platform/win32/win32_util.h"

namespace cutloom::platform::win32 {
namespace {

class Win32ShellOpener final : public ShellOpener {
 public:
  Status shell_open_path(std::string_view path) override {
    // A NUL would cut the path short and open something else than was asked for.
    if (text::has_nul(path)) return fail(kShellOpenFailed);
    const std::wstring wide = to_wide(path);
    HINSTANCE result =
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW answers an error code below 33 or any larger value for success.
    if (reinterpret_cast<INT_PTR>(result) > 32) return ok();
    return fail(kShellOpenFailed);
  }
};

}  // namespace

std::unique_ptr<ShellOpener> make_shell_opener() { return std::make_unique<Win32ShellOpener>(); }

}  // namespace cutloom::platform::win32
