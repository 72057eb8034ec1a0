#include "json/writer.h"

#include <charconv>
#include <cmath>

#include "common/text.h"

namespace cutloom::json {
namespace {

// The bytes written as an escape: the quote, the backslash and the control characters.
bool needs_escape(unsigned char byte) { return byte < 0x20 || byte == '"' || byte == '\\'; }

// The escape of such a byte, written into `room`.
std::string_view escape_of(unsigned char byte, char (&room)[6]) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (byte) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      room[0] = '\\';
      room[1] = 'u';
      room[2] = '0';
      room[3] = '0';
      room[4] = kHex[byte >> 4];
      room[5] = kHex[byte & 0xF];
      return {room, 6};
  }
}

// Plain ASCII with nothing to escape, the usual identifier or name: copied as it is.
bool is_plain_ascii(std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || needs_escape(byte)) return false;
  }
  return true;
}

// Writes well-formed `text` escaped through `put`, copying the runs between escapes
// whole: a page of history writes hundreds of names, a byte at a time costs more than
// the query that read them.
template <class Put>
void write_escaped(std::string_view text, Put&& put) {
  std::size_t run = 0;
  char room[6];
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (!needs_escape(byte)) continue;
    put(text.substr(run, i - run));
    put(escape_of(byte, room));
    run = i + 1;
  }
  put(text.substr(run));
}

// Writes `text` as a quoted JSON string through `put`.
template <class Put>
void write_quoted(std::string_view text, Put&& put) {
  put("\"");
  if (is_plain_ascii(text)) {
    put(text);
  } else if (text::is_valid_utf8(text)) {
    write_escaped(text, put);
  } else {
    write_escaped(text::lossy_utf8(text), put);
  }
  put("\"");
}

template <class Json>
void write_value(std::string& out, const Json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      out += "null";
      break;
    case nlohmann::json::value_t::boolean:
      out += value.template get<bool>() ? "true" : "false";
      break;
    case nlohmann::json::value_t::number_unsigned:
      out += std::to_string(value.template get<std::uint64_t>());
      break;
    case nlohmann::json::value_t::number_integer:
      out += std::to_string(value.template get<std::int64_t>());
      break;
    case nlohmann::json::value_t::number_float: {
      double number = value.template get<double>();
      // JSON has no text for NaN or the infinities.
      out += std::isfinite(number) ? format_float(number) : "null";
      break;
    }
    case nlohmann::json::value_t::string:
      append_quoted(out, value.template get_ref<const std::string&>());
      break;
    case nlohmann::json::value_t::binary: {
      out += '[';
      bool first = true;
      for (auto byte : value.get_binary()) {
        if (!first) out += ',';
        first = false;
        out += std::to_string(static_cast<unsigned>(byte));
      }
      out += ']';
      break;
    }
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        write_value(out, element);
      }
      out += ']';
      break;
    }
    case nlohmann::json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        append_quoted(out, it.key());
        out += ':';
        write_value(out, it.value());
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

std::string format_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out;
  if (std::signbit(value)) {
    out += '-';
    value = -value;
  }
  if (value == 0) return out + "0.0";

  // Shortest round-trip digits and the decimal exponent, then laid out the way the
  // pages' JSON library prints them: plain notation for magnitudes up to 1e16 and down
  // to 1e-5, exponent notation beyond.
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  auto exponent_text = sci.substr(e_pos + 1);
  if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  const int length = static_cast<int>(digits.size());
  const int k = exponent - (length - 1);  // value = digits * 10^k
  const int kk = length + k;              // 10^(kk-1) <= value < 10^kk
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

void append_quoted(std::string& out, std::string_view text) {
  write_quoted(text, [&](std::string_view piece) { out.append(piece); });
}

void Cursor::quoted(std::string_view text) {
  write_quoted(text, [this](std::string_view piece) { raw(piece); });
}

std::string write_json(const OrderedValue& value) {
  std::string out;
  write_value(out, value);
  return out;
}

std::string write_json(const nlohmann::json& value) {
  std::string out;
  write_value(out, value);
  return out;
}

}  // namespace cutloom::json
