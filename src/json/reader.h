// The typed reader: turns parsed JSON values into typed values, with the refusal texts
// that the pages receive ("invalid type: integer `7`, expected a string" and the like).
//
// A *kind* is a small struct naming one accepted shape of value: `type` is what it
// reads into, `from_value` reads it from a parsed value, `to_json` writes it back as a
// tree, `write` streams it through a writer of json/writer.h (a kind without `write` is
// streamed as the text of its tree; one whose written length has a bound whatever the
// value says it as `max_bytes`, which spares the streamed writer a pass over it), and the
// optional kinds say what a missing key means. The
// command dispatcher reads each declared argument with `read_argument<Kind>(command, key,
// arguments)`; record modules describe their records with json/record.h and read them through
// `kind::Record<T>`. The text parser (json/text_reader.h) reads the same kinds straight from a JSON
// text.
//
// Pure functions over the call's values: no locks, no shared state, nothing throws.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "json/writer.h"

namespace cutloom::json {

using Value = nlohmann::json;
class TextReader;

// ---- refusal texts --------------------------------------------------------------

// How a refusal names the value it found: "null", "boolean `true`", "integer `7`",
// "floating point `1.5`", "string \"a\\\"b\"", "sequence", "map".
std::string describe_found(const Value& value);
std::string found_string(std::string_view text);
std::string found_float(double value);
std::string found_signed(std::int64_t value);
std::string found_unsigned(std::uint64_t value);

// "invalid type: {found}, expected {expected}"
std::string invalid_type(std::string_view found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
std::string invalid_value(std::string_view found, std::string_view expected);
// "missing field `{field}`"
std::string missing_field(std::string_view field);
// "duplicate field `{field}`"
std::string duplicate_field(std::string_view field);
// "invalid length {length}, expected {expected}"
std::string invalid_length(std::size_t length, std::string_view expected);
// "unknown variant `{name}`, expected `a` or `b`" / "one of `a`, `b`, `c`"
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);

// ---- kinds ----------------------------------------------------------------------

// Streams a value of a kind: through the kind's own `write`, else as its tree's text.
template <class Kind, class W>
void write_kind(W& w, const typename Kind::type& value) {
  if constexpr (requires { Kind::write(w, value); }) {
    Kind::write(w, value);
  } else {
    w.raw(write_json(Kind::to_json(value)));
  }
}

// The most bytes any value of the kind is written in; 0 when that depends on the value.
template <class Kind>
constexpr std::size_t max_bytes_of() {
  if constexpr (requires { Kind::max_bytes; }) {
    return Kind::max_bytes;
  } else {
    return 0;
  }
}

namespace kind {

// A JSON string (the empty string included).
struct Text {
  static constexpr bool scalar = true;
  using type = std::string;
  static constexpr bool optional = false;
  static constexpr std::string_view expected = "a string";
  static Result<type> from_value(const Value& value);
  static OrderedValue to_json(const type& value) { return value; }
  template <class W>
  static void write(W& w, const type& value) {
    w.quoted(value);
  }
};

// A JSON integer that fits a signed 64-bit value.
struct I64 {
  static constexpr bool scalar = true;
  using type = std::int64_t;
  static constexpr bool optional = false;
  static constexpr std::string_view expected = "i64";
  static constexpr std::size_t max_bytes = kMaxIntegerBytes;
  static Result<type> from_value(const Value& value);
  static OrderedValue to_json(type value) { return value; }
  template <class W>
  static void write(W& w, type value) {
    w.integer(value);
  }
};

// A JSON integer from 0 to the largest value of T: U8 (an element of a byte array), U32
// (minutes, hours, an offset), U64 (a revision counter, a size in bytes).
template <class T>
struct Unsigned {
  static constexpr bool scalar = true;
  using type = T;
  static constexpr bool optional = false;
  static constexpr std::string_view expected =
      sizeof(T) == 1 ? "u8" : (sizeof(T) == 4 ? "u32" : "u64");
  static constexpr std::size_t max_bytes = kMaxIntegerBytes;
  static Result<type> from_value(const Value& value);
  static OrderedValue to_json(type value) { return value; }
  template <class W>
  static void write(W& w, type value) {
    w.unsigned_integer(value);
  }
};

using U8 = Unsigned<std::uint8_t>;
using U32 = Unsigned<std::uint32_t>;
using U64 = Unsigned<std::uint64_t>;

// The value of `Kind`, or absent for null and a missing key; written as null when absent.
template <class Kind>
struct Optional {
  static constexpr bool scalar = requires { requires Kind::scalar; };
  static constexpr std::string_view expected = [] {
    if constexpr (requires { Kind::expected; }) {
      return Kind::expected;
    } else {
      return std::string_view();
    }
  }();
  using type = std::optional<typename Kind::type>;
  static constexpr bool optional = true;
  static constexpr std::size_t max_bytes =
      max_bytes_of<Kind>() == 0 ? 0 : std::max(max_bytes_of<Kind>(), kNullBytes);
  static type absent() { return std::nullopt; }
  static Result<type> from_value(const Value& value) {
    if (value.is_null()) return std::nullopt;
    auto inner = CUTLOOM_TRY(Kind::from_value(value));
    return type(std::move(inner));
  }
  static OrderedValue to_json(const type& value) {
    return value ? Kind::to_json(*value) : OrderedValue();
  }
  template <class W>
  static void write(W& w, const type& value) {
    if (value) {
      write_kind<Kind>(w, *value);
    } else {
      w.null();
    }
  }
};

using OptionalText = Optional<Text>;
using OptionalI64 = Optional<I64>;
using OptionalU64 = Optional<U64>;

// JSON true or false.
struct Bool {
  static constexpr bool scalar = true;
  using type = bool;
  static constexpr bool optional = false;
  static constexpr std::string_view expected = "a boolean";
  static constexpr std::size_t max_bytes = kMaxBooleanBytes;
  static Result<type> from_value(const Value& value);
  static OrderedValue to_json(type value) { return value; }
  template <class W>
  static void write(W& w, type value) {
    w.boolean(value);
  }
};

// JSON true or false; null and a missing key count as false.
struct OptionalBool : Bool {
  static constexpr bool optional = true;
  static type absent() { return false; }
  static Result<type> from_value(const Value& value);
};

// A JSON array of integers from 0 to 255.
// (or the bytes the page road has already read from such an array)
struct Bytes {
  using type = std::vector<std::uint8_t>;
  static constexpr bool optional = false;
  static constexpr std::string_view expected = "a sequence";
  static Result<type> from_value(const Value& value);
  static OrderedValue to_json(const type& value) { return value; }
  template <class W>
  static void write(W& w, const type& value) {
    w.raw("[");
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i != 0) w.raw(",");
      w.unsigned_integer(value[i]);
    }
    w.raw("]");
  }
};

}  // namespace kind

// ---- enumerations ---------------------------------------------------------------

// The names of an enumeration whose values are 0, 1, 2... in that order. A module with
// an enumeration argument specialises this in its header, e.g.
//   template <> struct json::EnumNames<WorkspaceFolder> {
//     static constexpr std::array<std::string_view, 2> names = {"source", "export"};
//   };
template <class E>
struct EnumNames;

// Reads an enumeration name (case-sensitive) and gives its index. Also takes the
// one-key object form {"name": null}.
Result<std::size_t> read_variant(const Value& value, std::span<const std::string_view> names);

namespace kind {

template <class E>
struct Enum {
  using type = E;
  static constexpr bool optional = false;
  static constexpr std::string_view expected = "string or map";
  static Result<type> from_value(const Value& value) {
    auto index = CUTLOOM_TRY(read_variant(value, EnumNames<E>::names));
    return static_cast<E>(index);
  }
  static OrderedValue to_json(type value) {
    return std::string(EnumNames<E>::names[static_cast<std::size_t>(value)]);
  }
  template <class W>
  static void write(W& w, type value) {
    w.quoted(EnumNames<E>::names[static_cast<std::size_t>(value)]);
  }
};

}  // namespace kind

// ---- command arguments ----------------------------------------------------------

// What a call carries: one JSON value (normally an object), or a raw byte payload.
class Arguments {
 public:
  explicit Arguments(const Value& value) : value_(&value) {}
  static Arguments bytes_payload() { return Arguments(); }

  bool is_bytes_payload() const { return value_ == nullptr; }
  // The value under `key`, or nullptr when the arguments are not an object or have no
  // such key.
  const Value* find(std::string_view key) const;

 private:
  Arguments() = default;
  const Value* value_ = nullptr;
};

// "invalid args `{key}` for command `{command}`: {detail}"
std::string argument_error(std::string_view command, std::string_view key, std::string_view detail);
// "command {command} missing required key {key}"
std::string missing_key_detail(std::string_view command, std::string_view key);
// "command {command} expected a value for key {key} but the IPC call used a bytes payload"
std::string bytes_payload_detail(std::string_view command, std::string_view key);

// Reads one declared argument of a command; the failure is the whole text for the page.
template <class Kind>
Result<typename Kind::type> read_argument(std::string_view command, std::string_view key,
                                          const Arguments& arguments) {
  if (arguments.is_bytes_payload()) {
    return fail(argument_error(command, key, bytes_payload_detail(command, key)));
  }
  const Value* value = arguments.find(key);
  if (value == nullptr) {
    if constexpr (Kind::optional) {
      return Kind::absent();
    } else {
      return fail(argument_error(command, key, missing_key_detail(command, key)));
    }
  }
  auto result = Kind::from_value(*value);
  if (!result) return fail(argument_error(command, key, result.error()));
  return result;
}

}  // namespace cutloom::json
