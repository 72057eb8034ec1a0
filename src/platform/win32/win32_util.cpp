/*
 * Converts text between UTF-8 and UTF-16 and turns error codes into messages: last_error takes the
 * thread's code, and system_error joins it to the text from system_text.
 */
#include "platform/win32/win32_util.h"

#include "common/text.h"
#include "platform/host.h"

namespace cutloom::platform::win32 {

std::wstring to_wide(std::string_view utf8) {
  // lossy_utf8 comes first so that the conversion has valid input and its result can be
  // dereferenced unchecked.
  const std::u16string wide = *text::utf8_to_utf16(text::lossy_utf8(utf8));
  return std::wstring(wide.begin(), wide.end());
}

std::string from_wide(std::wstring_view wide) {
  return text::utf16_to_utf8_lossy(
      std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

std::string system_error(DWORD code) {
  return os_error(system_text(code), static_cast<int64_t>(code));
}

std::string system_text(DWORD code) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer, hence LocalFree below; inserts stay unexpanded because no
  // arguments are given.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (length > 0 && buffer != nullptr) {
    message = text::trim_white_space(from_wide(std::wstring_view(buffer, length)));
  }
  if (buffer != nullptr) LocalFree(buffer);
  if (message.empty()) message = "Windows error";
  return message;
}

std::string last_error() { return system_error(GetLastError()); }

}  // namespace cutloom::platform::win32
