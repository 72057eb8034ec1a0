/*
 * Turns shortcut text into a Shortcut and back into two notations. parse_shortcut() splits at "+",
 * sets one flag per modifier and lets key_name() bring the last token to its canonical spelling;
 * canonical_text() and accelerator_text() then write the flags in a fixed order, so the order
 * typed does not matter. kNamedKeys serves both directions.
 */
#include "shell/shortcut.h"

#include <array>
#include <cctype>
#include <vector>

namespace cutloom::shell {
namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  // toupper is undefined for negative values, which a plain char may hold for non-ASCII bytes.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

struct NamedKey {
  std::string_view name;         // canonical
  std::string_view accelerator;  // GDK key name
};

constexpr std::array<NamedKey, 14> kNamedKeys{{
    {"Space", "space"},
    {"Enter", "Return"},
    {"Tab", "Tab"},
    {"Escape", "Escape"},
    {"Backspace", "BackSpace"},
    {"Delete", "Delete"},
    {"Insert", "Insert"},
    {"Home", "Home"},
    {"End", "End"},
    {"PageUp", "Page_Up"},
    {"PageDown", "Page_Down"},
    {"Up", "Up"},
    {"Down", "Down"},
    {"Left", "Left"},
}};

// The canonical key name, or empty when the token names no key.
std::string key_name(std::string_view token) {
  std::string up = upper(token);
  if (up.size() == 1 && std::isalnum(static_cast<unsigned char>(up[0]))) return up;
  // A lone "F" has already returned as a letter. "F12" gives 1, then 1 * 10 + 2 = 12; "F05" and
  // "F25" are refused below.
  if (up.size() >= 2 && up.size() <= 3 && up[0] == 'F') {
    int number = 0;
    for (size_t i = 1; i < up.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(up[i]))) return {};
      number = number * 10 + (up[i] - '0');
    }
    if (up[1] != '0' && number >= 1 && number <= 24) return up;
    return {};
  }
  if (up == "RIGHT") return "Right";
  if (up == "ESC") return "Escape";
  if (up == "RETURN") return "Enter";
  for (const auto& named : kNamedKeys) {
    if (upper(named.name) == up) return std::string(named.name);
  }
  return {};
}

}  // namespace

Result<Shortcut> parse_shortcut(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t start = 0;
  while (true) {
    size_t plus = text.find('+', start);
    // Empty pieces are kept, so "Ctrl++K" fails on its empty middle token, and empty text yields
    // one empty token that names no key.
    tokens.push_back(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  Shortcut shortcut;
  bool any_modifier = false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    std::string up = upper(tokens[i]);
    bool* flag = nullptr;
    if (up == "CTRL" || up == "CONTROL") flag = &shortcut.ctrl;
    if (up == "ALT" || up == "OPTION") flag = &shortcut.alt;
    if (up == "SHIFT") flag = &shortcut.shift;
    if (up == "SUPER" || up == "META" || up == "CMD") flag = &shortcut.super;
    // Only tokens before the last may be modifiers: "Ctrl+Shift" fails because "Shift" is looked
    // up as a key. Aliases share a flag, so "Ctrl+Control+K" counts as a repeat.
    if (i + 1 < tokens.size()) {
      if (flag == nullptr) return fail("unknown modifier `" + std::string(tokens[i]) + "`");
      if (*flag) return fail("repeated modifier `" + std::string(tokens[i]) + "`");
      *flag = true;
      any_modifier = true;
      continue;
    }
    shortcut.key = key_name(tokens[i]);
    if (shortcut.key.empty()) return fail("unknown key `" + std::string(tokens[i]) + "`");
  }
  if (!any_modifier) return fail("a shortcut needs at least one modifier");
  return shortcut;
}

// "shift+CTRL+esc" comes out as "Ctrl+Shift+Escape".
std::string canonical_text(const Shortcut& shortcut) {
  std::string out;
  if (shortcut.ctrl) out += "Ctrl+";
  if (shortcut.alt) out += "Alt+";
  if (shortcut.shift) out += "Shift+";
  if (shortcut.super) out += "Super+";
  return out + shortcut.key;
}

std::string accelerator_text(const Shortcut& shortcut) {
  std::string out;
  if (shortcut.ctrl) out += "<Ctrl>";
  if (shortcut.alt) out += "<Alt>";
  if (shortcut.shift) out += "<Shift>";
  if (shortcut.super) out += "<Super>";
  if (shortcut.key == "Right") return out + "Right";
  for (const auto& named : kNamedKeys) {
    if (named.name == shortcut.key) return out + std::string(named.accelerator);
  }
  // Letters, digits and F-keys are not in the table and go out under their canonical name.
  return out + shortcut.key;
}

}  // namespace cutloom::shell
