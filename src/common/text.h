// Text utilities: UTF-8 and UTF-16 conversion, lossy decoding, full Unicode lower-casing,
// White_Space trimming and code-point counts.
//
// Texts in the back end are UTF-8 std::string; Windows interfaces and the JSON \u escapes
// need UTF-16. Lower-casing uses ICU's full mapping of the root locale (not only A-Z),
// which is what name matching and path keys rely on. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace cutloom::text {

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates, <= U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes bytes as UTF-8, replacing every ill-formed sequence by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// UTF-8 to UTF-16; nothing when the input is not valid UTF-8.
std::optional<std::u16string> utf8_to_utf16(std::string_view utf8);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view utf16);

// UTF-16 to UTF-8; nothing when the input holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view utf16);

// Full Unicode lower-case mapping (root locale). Ill-formed input is decoded lossily first.
std::string to_lower(std::string_view utf8);

// Removes Unicode White_Space code points from both ends.
std::string trim_white_space(std::string_view utf8);

// Number of Unicode code points of valid UTF-8 text.
std::size_t code_point_count(std::string_view utf8);

// Whether the text holds a C0 control, DEL or a C1 control (U+0000..U+001F, U+007F..U+009F).
bool has_control_character(std::string_view utf8);

// Whether the text holds a NUL character (paths with one are refused, never cut short).
bool has_nul(std::string_view text);

}  // namespace cutloom::text
