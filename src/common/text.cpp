#include "common/text.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "common/text_case.h"

namespace cutloom::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes the code point that starts at `i` and moves `i` past it. An ill-formed
// sequence gives nothing and moves `i` past its maximal subpart (the longest prefix that
// could still have begun a well-formed sequence, at least one byte), so that each bad
// sequence becomes exactly one U+FFFD, as Unicode recommends and ICU does.
std::optional<char32_t> next_code_point(std::string_view bytes, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(bytes[k]); };
  const uint8_t lead = byte(i++);
  if (lead < 0x80) return lead;
  std::size_t trail_count = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  char32_t c = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail_count = 1;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail_count = 2;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlongs
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail_count = 3;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlongs
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return std::nullopt;
  }
  for (std::size_t k = 0; k < trail_count; ++k) {
    if (i >= bytes.size()) return std::nullopt;
    const uint8_t trail = byte(i);
    if (trail < low || trail > high) return std::nullopt;
    c = (c << 6) | (trail & 0x3F);
    ++i;
    low = 0x80;
    high = 0xBF;
  }
  return c;
}

// Walks valid or lossy UTF-8, calling f for every code point; ill-formed sequences
// reach f as U+FFFD, or stop the walk (returning false) when `strict` is set.
template <class F>
bool for_each_code_point(std::string_view bytes, bool strict, F&& f) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto c = next_code_point(bytes, i);
    if (!c) {
      if (strict) return false;
      c = kReplacement;
    }
    f(*c);
  }
  return true;
}

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

std::optional<std::string> utf16_to_utf8_impl(std::u16string_view utf16, bool strict) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (is_surrogate(c)) {
      if (strict) return std::nullopt;
      c = kReplacement;
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // ASCII needs no decoding; every text of the program is mostly ASCII.
    if (static_cast<uint8_t>(bytes[i]) < 0x80) {
      ++i;
    } else if (!next_code_point(bytes, i)) {
      return false;
    }
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for_each_code_point(bytes, false, [&](char32_t c) { append_utf8(out, c); });
  return out;
}

std::optional<std::u16string> utf8_to_utf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  bool valid = for_each_code_point(utf8, true, [&](char32_t c) {
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  });
  if (!valid) return std::nullopt;
  return out;
}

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
  return utf16_to_utf8_lossy(detail::lower_utf16(*utf8_to_utf16(lossy_utf8(utf8))));
}

std::string trim_white_space(std::string_view utf8) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // byte ranges of code points
  std::vector<bool> white;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t start = i;
    auto c = next_code_point(utf8, i);
    spans.emplace_back(start, i);
    white.push_back(c && detail::is_white_space(*c));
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
  for_each_code_point(utf8, false, [&](char32_t) { ++count; });
  return count;
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool has_control_character(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (byte == 0xC2 && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace cutloom::text
