/*
 * Formats 16 random bytes as version 4 UUID text and checks the shape of UUID text; the check
 * ignores the version and variant digits.
 */
#include "common/uuid.h"

#include <array>
#include <cstdint>

#include "common/random_bytes.h"

namespace cutloom {

std::string new_uuid_v4() {
  std::array<uint8_t, 16> bytes{};
  detail::fill_random_bytes(bytes);
  // Byte 6 gets version 4 and byte 8 the variant bits 10: 0xAB becomes 0x4B, 0xFF becomes 0xBF.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Puts the dashes at text positions 8, 13, 18 and 23.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

bool is_uuid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace cutloom
