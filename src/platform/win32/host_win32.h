// The host port on Windows: the Toolhelp process snapshot, session ids, the foreground
// window, the last-input tick, the top-level windows, window activation and the Run-key
// log-on start, each asked with the one system call that answers it.
//
// Made once by the program's start-up and shared by the tracker tick, activation, the
// workset run and the launcher data; it keeps no state between calls and takes no lock,
// so it may be called with the tracker lock held and from any thread.
#pragma once

#include <memory>
#include <string>

#include "platform/host.h"

namespace cutloom::platform::win32 {

// Where the log-on start value lives under HKEY_CURRENT_USER, and its name.
inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kAutostartValueName[] = L"Cutloom Desktop";

// The port for the current user's session. `run_key` is the key under HKEY_CURRENT_USER
// that set_autostart writes; tests point it at a scratch key.
std::unique_ptr<HostPort> make_host_port(std::wstring run_key = kRunKey);

}  // namespace cutloom::platform::win32
