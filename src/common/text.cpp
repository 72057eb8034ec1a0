#include "common/text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <vector>

namespace cutloom::text {
namespace {

void append_utf8(std::string& out, UChar32 c) {
  char buffer[U8_MAX_LENGTH];
  int32_t length = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, U8_MAX_LENGTH, c, error);
  (void)error;
  out.append(buffer, static_cast<std::size_t>(length));
}

// Walks valid or lossy UTF-8, calling f for every code point; ill-formed sequences
// reach f as U+FFFD, or stop the walk (returning false) when `strict` is set.
template <class F>
bool for_each_code_point(std::string_view bytes, bool strict, F&& f) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(data, i, length, c);
    if (c < 0) {
      if (strict) return false;
      c = 0xFFFD;
    }
    f(c);
  }
  return true;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  return for_each_code_point(bytes, true, [](UChar32) {});
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for_each_code_point(bytes, false, [&](UChar32 c) { append_utf8(out, c); });
  return out;
}

std::optional<std::u16string> utf8_to_utf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  bool valid = for_each_code_point(utf8, true, [&](UChar32 c) {
    if (U_IS_BMP(c)) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  });
  if (!valid) return std::nullopt;
  return out;
}

namespace {
std::optional<std::string> utf16_to_utf8_impl(std::u16string_view utf16, bool strict) {
  std::string out;
  out.reserve(utf16.size());
  const auto length = static_cast<int32_t>(utf16.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U16_NEXT(utf16.data(), i, length, c);
    if (U_IS_SURROGATE(c)) {
      if (strict) return std::nullopt;
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}
}  // namespace

std::string utf16_to_utf8_lossy(std::u16string_view utf16) {
  return *utf16_to_utf8_impl(utf16, false);
}

std::optional<std::string> utf16_to_utf8(std::u16string_view utf16) {
  return utf16_to_utf8_impl(utf16, true);
}

std::string to_lower(std::string_view utf8) {
  bool ascii = true;
  for (unsigned char c : utf8) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::string out(utf8);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  std::u16string source = *utf8_to_utf16(lossy_utf8(utf8));
  std::u16string lowered(source.size() + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = u_strToLower(reinterpret_cast<UChar*>(lowered.data()),
                                static_cast<int32_t>(lowered.size()),
                                reinterpret_cast<const UChar*>(source.data()),
                                static_cast<int32_t>(source.size()), "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    lowered.assign(static_cast<std::size_t>(needed), u'\0');
    status = U_ZERO_ERROR;
    needed = u_strToLower(reinterpret_cast<UChar*>(lowered.data()), needed,
                          reinterpret_cast<const UChar*>(source.data()),
                          static_cast<int32_t>(source.size()), "", &status);
  }
  if (U_FAILURE(status)) return std::string(utf8);
  lowered.resize(static_cast<std::size_t>(needed));
  return utf16_to_utf8_lossy(lowered);
}

std::string trim_white_space(std::string_view utf8) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // byte ranges of code points
  std::vector<bool> white;
  const auto* data = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  int32_t i = 0;
  while (i < length) {
    int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(data, i, length, c);
    spans.emplace_back(static_cast<std::size_t>(start), static_cast<std::size_t>(i));
    white.push_back(c >= 0 && u_isUWhiteSpace(c));
  }
  std::size_t first = 0;
  while (first < spans.size() && white[first]) ++first;
  std::size_t last = spans.size();
  while (last > first && white[last - 1]) --last;
  if (first == last) return {};
  return std::string(utf8.substr(spans[first].first, spans[last - 1].second - spans[first].first));
}

std::size_t code_point_count(std::string_view utf8) {
  std::size_t count = 0;
  for_each_code_point(utf8, false, [&](UChar32) { ++count; });
  return count;
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace cutloom::text
