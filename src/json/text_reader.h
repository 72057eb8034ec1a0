// The JSON text parser: reads a JSON text either into a parsed value or, field by field,
// straight into a typed record (json/record.h), and reports failures with the text the
// rest of the system expects: "EOF while parsing a value at line 1 column 12",
// "invalid type: integer `1`, expected a boolean at line 1 column 13".
//
// Positions are counted in bytes; a line feed starts a new line at column 0. A syntax
// failure points at the offending byte, a refused value at the end of the value. Values
// nest at most 127 deep ("recursion limit exceeded" beyond), so no input can exhaust the
// stack; skipped values (unknown keys of a record) are walked without recursion.
// Strings must be well-formed UTF-8 ("invalid unicode code point").
//
// Used for the texts the program reads whole: the stored settings record and the built-in
// catalog (command arguments arrive parsed by the bridge and are read from the value).
// One reader per text, on the calling thread; no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "json/reader.h"

namespace cutloom::json {

// A failure with the position where it was found; line 0 while a refusal has not been
// placed yet.
struct TextError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  // The message, followed by " at line L column C" once placed.
  std::string text() const;
};

template <class T>
using TextResult = std::expected<T, TextError>;

class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}

  // Skips white space and returns the next byte without taking it.
  std::optional<char> parse_whitespace();
  void eat_char() { ++index_; }

  // A failure placed after the bytes read so far, or on the next byte.
  TextError error(std::string message) const;
  TextError peek_error(std::string message) const;
  // Places a refusal that has no position yet after the bytes read so far.
  TextError fix_position(TextError error) const;

  // Any JSON value.
  TextResult<Value> parse_value();
  // A null, boolean, number or string (what follows white space must start one); for
  // an array or object, a refusal "invalid type: sequence|map, expected {expected}"
  // placed before its bracket.
  TextResult<Value> parse_scalar(std::string_view expected);
  // Skips one value of any shape.
  TextResult<void> ignore_value();

  // The steps of reading an array or object by hand (records do this). `first` is
  // true until the first element or key has been announced.
  TextResult<bool> has_next_element(bool& first);
  TextResult<bool> has_next_key(bool& first);
  // Reads an object key; the next byte is its opening quote.
  TextResult<std::string> parse_key();
  TextResult<void> parse_object_colon();
  TextResult<void> end_seq();
  TextResult<void> end_map();
  // Enters an array or object; fails once the nesting limit is reached.
  TextResult<void> enter();
  void leave() { ++remaining_depth_; }
  // After the top value: nothing but white space may follow.
  TextResult<void> end();

 private:
  std::optional<char> peek() const;
  std::size_t position_column(std::size_t index, std::size_t& line) const;
  TextError at(std::size_t index, std::string message) const;
  TextResult<void> parse_ident(std::string_view rest);
  TextResult<bool> scan_number(bool skipping);
  TextResult<Value> parse_number(bool positive);
  TextResult<std::string> parse_string();
  TextResult<void> parse_escape(std::string& out);
  TextResult<std::uint16_t> decode_hex_escape();
  TextResult<void> ignore_string();
  TextResult<void> ignore_number();
  TextResult<Value> parse_array();
  TextResult<Value> parse_object();

  std::string_view text_;
  std::size_t index_ = 0;
  int remaining_depth_ = 128;
};

// Parses a whole JSON text (white space around the value allowed, nothing else).
Result<Value> parse_json_text(std::string_view text);

// Reads a kind straight from the text reader. Scalars are read in place; other kinds
// are parsed as a value first and then read, their refusals placed after the value.
template <class Kind>
TextResult<typename Kind::type> read_kind_text(TextReader& reader) {
  if constexpr (requires { Kind::from_text(reader); }) {
    return Kind::from_text(reader);
  } else {
    TextResult<Value> value;
    if constexpr (requires { requires Kind::scalar; }) {
      value = reader.parse_scalar(Kind::expected);
    } else {
      value = reader.parse_value();
    }
    if (!value) return std::unexpected(std::move(value).error());
    auto result = Kind::from_value(*value);
    if (!result) return std::unexpected(reader.error(std::move(result).error()));
    return std::move(*result);
  }
}

}  // namespace cutloom::json
