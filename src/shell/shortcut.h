// Global-shortcut notation: modifier names and one key joined by "+" ("Ctrl+Alt+K",
// "Ctrl+Alt+Space", "Ctrl+Alt+F9").
//
// Both shells parse a shortcut text with this before registering it and key their
// registrations by the canonical text, so "ctrl+k" and "Ctrl+K" name one registration.
// The GTK shell turns the parsed form into a keybinder accelerator. Pure; no locks.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace cutloom::shell {

struct Shortcut {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  std::string key;  // canonical: "K", "5", "Space", "F9", "Enter"...
  bool operator==(const Shortcut&) const = default;
};

// Modifier names (Ctrl/Control, Alt/Option, Shift, Super/Meta/Cmd) and key names are
// read without regard to case; at least one modifier and exactly one key are required.
Result<Shortcut> parse_shortcut(std::string_view text);

// "Ctrl+Alt+Shift+Super+Key", the form registrations are keyed by.
std::string canonical_text(const Shortcut& shortcut);

// The accelerator string of gtk_accelerator_parse / keybinder ("<Ctrl><Alt>space").
std::string accelerator_text(const Shortcut& shortcut);

}  // namespace cutloom::shell
