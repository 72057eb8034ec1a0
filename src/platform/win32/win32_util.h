// Small pieces every Win32 port implementation needs: text conversion between the back
// end's UTF-8 and the system's UTF-16, the project's form of a system error, and owners
// for kernel and registry handles.
//
// Only src/platform/win32/ includes this (it brings in <windows.h>). Pure helpers; any
// thread.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "common/result.h"

namespace cutloom::platform::win32 {

// UTF-8 to UTF-16 for a system call; ill-formed input is decoded lossily first.
std::wstring to_wide(std::string_view utf8);

// UTF-16 from the system to UTF-8; unpaired surrogates become U+FFFD.
std::string from_wide(std::wstring_view wide);

// The system's description of an error code, trailing line break removed.
std::string system_text(DWORD code);

// "<the system's text for code> (os error <code>)".
std::string system_error(DWORD code);

// system_error of GetLastError, read at once so that no later call can change it.
std::string last_error();

// The canonical form (platform/canonical_path.h) of a path given in the system's own
// units, so that a name that is not valid UTF-16 still opens the very file it names.
Result<std::string> canonical_units_path(const std::wstring& wide);

// Closes a kernel handle (process, snapshot, mutex) when it goes out of scope. Both null
// and INVALID_HANDLE_VALUE mean "none".
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.release();
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void reset() {
    if (*this) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// Closes a registry key when it goes out of scope.
class UniqueKey {
 public:
  UniqueKey() = default;
  ~UniqueKey() {
    if (key_) RegCloseKey(key_);
  }
  UniqueKey(const UniqueKey&) = delete;
  UniqueKey& operator=(const UniqueKey&) = delete;

  HKEY get() const { return key_; }
  // For the out parameter of RegOpenKeyExW / RegCreateKeyExW; the key must be empty.
  HKEY* out() { return &key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace cutloom::platform::win32
