// The two Unicode property questions of the text utilities that need a character
// database: full lower-case mapping and the White_Space property.
//
// text.cpp does the UTF-8/UTF-16 work itself and asks these two functions for the rest.
// The Linux build answers them through ICU (text_icu.cpp); the Windows build, which has
// no ICU, through the system's own case tables (platform/win32/text_case_win32.cpp).
// Internal to common/text; pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace cutloom::text::detail {

// Full lower-case mapping (root locale) of well-formed UTF-16.
std::u16string lower_utf16(std::u16string_view source);

// Whether the code point has the Unicode White_Space property.
bool is_white_space(char32_t c);

}  // namespace cutloom::text::detail
