// The Windows build's answers to the case and White_Space questions of common/text, from
// the system's linguistic case tables, since ICU is not there. LCMapStringEx maps one
// unit to one unit; the one unconditional length-changing lower-case mapping of Unicode
// (U+0130 to "i" + U+0307) and the final-sigma rule are added here so that names lower
// the same way as in the Linux build.
#include <windows.h>

#include <array>
#include <utility>

#include "common/text_case.h"

namespace cutloom::text::detail {
namespace {

bool is_letter(char16_t unit) {
  WORD type = 0;
  const wchar_t wide = static_cast<wchar_t>(unit);
  return GetStringTypeW(CT_CTYPE1, &wide, 1, &type) && (type & C1_ALPHA);
}

// Final_Sigma as the root locale applies it, with letters standing for cased characters:
// a capital sigma preceded by a letter and not followed by one ends a word.
bool ends_word(const std::u16string& text, std::size_t at) {
  const bool after_letter = at > 0 && is_letter(text[at - 1]);
  const bool before_letter = at + 1 < text.size() && is_letter(text[at + 1]);
  return after_letter && !before_letter;
}

}  // namespace

std::u16string lower_utf16(std::u16string_view source) {
  std::u16string lowered;
  if (!source.empty()) {
    const auto* input = reinterpret_cast<const wchar_t*>(source.data());
    const int length = static_cast<int>(source.size());
    const DWORD flags = LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING;
    const int needed =
        LCMapStringEx(LOCALE_NAME_INVARIANT, flags, input, length, nullptr, 0, nullptr, nullptr, 0);
    if (needed <= 0) return std::u16string(source);
    lowered.assign(static_cast<std::size_t>(needed), u'\0');
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, flags, input, length,
                      reinterpret_cast<wchar_t*>(lowered.data()), needed, nullptr, nullptr,
                      0) != needed) {
      return std::u16string(source);
    }
  }
  std::u16string out;
  out.reserve(lowered.size() + 4);
  const std::u16string original(source);
  for (std::size_t i = 0; i < lowered.size() && i < original.size(); ++i) {
    if (original[i] == u'\u0130') {
      out += u"i\u0307";
    } else if (original[i] == u'\u03A3') {
      out.push_back(ends_word(original, i) ? u'\u03C2' : u'\u03C3');
    } else {
      out.push_back(lowered[i]);
    }
  }
  return out;
}

bool is_white_space(char32_t c) {
  // The White_Space property of the Unicode character database; it has not changed since
  // Unicode 6.3.
  static constexpr std::array<std::pair<char32_t, char32_t>, 10> kRanges = {{
      {0x0009, 0x000D},
      {0x0020, 0x0020},
      {0x0085, 0x0085},
      {0x00A0, 0x00A0},
      {0x1680, 0x1680},
      {0x2000, 0x200A},
      {0x2028, 0x2029},
      {0x202F, 0x202F},
      {0x205F, 0x205F},
      {0x3000, 0x3000},
  }};
  for (const auto& [first, last] : kRanges) {
    if (c >= first && c <= last) return true;
  }
  return false;
}

}  // namespace cutloom::text::detail
