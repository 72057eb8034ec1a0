// The JSON writer: compact text with the escaping the pages and the stored settings use.
//
// Only `"`, `\` and the control characters U+0000..U+001F are escaped (\b \f \n \r \t,
// otherwise \u00xx in lower-case hex); everything else, non-ASCII included, is written
// as UTF-8. Ill-formed UTF-8 in a string is written with U+FFFD in its place rather
// than refused, so writing never fails. Objects keep their key order, so records built
// as ordered_json (json/record.h) come out with their keys in declared order.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace cutloom::json {

using OrderedValue = nlohmann::ordered_json;

std::string write_json(const OrderedValue& value);

// An optional field of a record as a JSON value: the value, or null when absent.
template <class T>
OrderedValue optional_value(const std::optional<T>& value) {
  return value ? OrderedValue(*value) : OrderedValue(nullptr);
}
std::string write_json(const nlohmann::json& value);

// Appends `text` as a quoted, escaped JSON string.
void append_quoted(std::string& out, std::string_view text);

// Streaming pieces for records that write themselves straight into the answer text
// instead of building a tree first; they write exactly what write_json would.
void append_int(std::string& out, std::int64_t number);
void append_uint(std::string& out, std::uint64_t number);
inline void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }
inline void append_optional_int(std::string& out, const std::optional<std::int64_t>& number) {
  if (number) {
    append_int(out, *number);
  } else {
    out += "null";
  }
}
inline void append_optional_quoted(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    append_quoted(out, *text);
  } else {
    out += "null";
  }
}

}  // namespace cutloom::json
