// The Win32 shell's keys: what RegisterHotKey is given for a shortcut of the shared
// notation (shell/shortcut.h). Used by the shell's global shortcuts
// (src/shell/win32/win32_input.cpp) and its tests. Pure; no locks.
#pragma once

#include <windows.h>

#include "shell/shortcut.h"

namespace cutloom::shell {

struct HotKeyCode {
  UINT modifiers = 0;  // MOD_* flags, with MOD_NOREPEAT: a held key is one press
  UINT key = 0;        // a virtual-key code; 0 for a key the system has no code for
};

HotKeyCode hot_key_code(const Shortcut& shortcut);

}  // namespace cutloom::shell
