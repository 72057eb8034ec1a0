/*
 * Turns parsed JSON values into C++ values and builds the refusal text when one does not fit. The
 * number kinds go through integer_of, which lets them tell a wrong type from a wrong range: a
 * float is an "invalid type", an integer out of range an "invalid value". Enumeration names become
 * an index in read_variant. Failures of the kinds carry only the detail; read_argument in the
 * header adds the command and key around it.
 */
#include "json/reader.h"

#include <limits>

#include "json/writer.h"

namespace cutloom::json {
namespace {

// The integer held by a JSON number, if it is one; floats are not integers here even
// when whole (1.7e9 stays a float, as the pages wrote it).
struct Integer {
  // Decides how magnitude is read: -1 is held as true with all 64 bits set, which taken as
  // unsigned would be 2^64-1.
  bool negative;
  std::uint64_t magnitude;  // for negative values: the two's complement i64 bits
};

std::optional<Integer> integer_of(const Value& value) {
  // Tested first because the library's is_number_integer is also true for unsigned values, and
  // 2^64-1 read as a signed number would come out as -1.
  if (value.is_number_unsigned()) return Integer{false, value.get<std::uint64_t>()};
  if (value.is_number_integer()) {
    auto signed_value = value.get<std::int64_t>();
    // A tree built in code may hold a non-negative number in signed form; it gets the same result
    // as the unsigned form, so callers need not care which one was stored.
    if (signed_value >= 0) return Integer{false, static_cast<std::uint64_t>(signed_value)};
    return Integer{true, static_cast<std::uint64_t>(signed_value)};
  }
  return std::nullopt;
}

// Reads an unsigned integer of at most `max`, refusing with the kind's text.
Result<std::uint64_t> read_unsigned(const Value& value, std::uint64_t max,
                                    std::string_view expected) {
  auto integer = integer_of(value);
  if (!integer) return fail(invalid_type(describe_found(value), expected));
  // The sign must be tested before the range. For U64 the bits of -1 equal the maximum, so the
  // range test alone would accept it.
  if (integer->negative) {
    return fail(
        invalid_value(found_signed(static_cast<std::int64_t>(integer->magnitude)), expected));
  }
  // For U8 the maximum is 255, so 256 gives "invalid value: integer `256`, expected u8".
  if (integer->magnitude > max) {
    return fail(invalid_value(found_unsigned(integer->magnitude), expected));
  }
  return integer->magnitude;
}

}  // namespace

// ---- refusal texts --------------------------------------------------------------

std::string found_string(std::string_view text) {
  std::string out = "string ";
  append_quoted(out, text);
  return out;
}

std::string found_float(double value) { return "floating point `" + format_float(value) + "`"; }

std::string found_signed(std::int64_t value) { return "integer `" + std::to_string(value) + "`"; }

std::string found_unsigned(std::uint64_t value) {
  return "integer `" + std::to_string(value) + "`";
}

std::string describe_found(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null:
    // The library marks a failed parse with this type when exceptions are off; it is reported like
    // null.
    case Value::value_t::discarded:
      return "null";
    case Value::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_unsigned:
      return found_unsigned(value.get<std::uint64_t>());
    case Value::value_t::number_integer:
      return found_signed(value.get<std::int64_t>());
    case Value::value_t::number_float:
      return found_float(value.get<double>());
    case Value::value_t::string:
      return found_string(value.get_ref<const std::string&>());
    case Value::value_t::array:
      return "sequence";
    case Value::value_t::object:
      return "map";
    case Value::value_t::binary:
      return "byte array";
  }
  return "null";
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  std::string out = "invalid type: ";
  out += found;
  out += ", expected ";
  out += expected;
  return out;
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  std::string out = "invalid value: ";
  out += found;
  out += ", expected ";
  out += expected;
  return out;
}

std::string missing_field(std::string_view field) {
  return "missing field `" + std::string(field) + "`";
}

std::string duplicate_field(std::string_view field) {
  return "duplicate field `" + std::string(field) + "`";
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string out = "unknown variant `" + std::string(name) + "`, ";
  auto quoted = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  switch (names.size()) {
    case 0:
      out += "there are no variants";
      break;
    case 1:
      out += "expected " + quoted(names[0]);
      break;
    case 2:
      out += "expected " + quoted(names[0]) + " or " + quoted(names[1]);
      break;
    // The lists of one and two names have their own wording above; from three on, a comma precedes
    // each name but the first.
    default:
      out += "expected one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += quoted(names[i]);
      }
  }
  return out;
}

// ---- kinds ----------------------------------------------------------------------

namespace kind {

Result<std::string> Text::from_value(const Value& value) {
  if (!value.is_string()) return fail(invalid_type(describe_found(value), expected));
  return value.get<std::string>();
}

Result<std::int64_t> I64::from_value(const Value& value) {
  auto integer = integer_of(value);
  if (!integer) return fail(invalid_type(describe_found(value), expected));
  // Negative values came from a signed 64-bit number and always fit. Only a non-negative one can
  // be too large, such as 9223372036854775808, one above the maximum.
  if (!integer->negative &&
      integer->magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return fail(invalid_value(found_unsigned(integer->magnitude), expected));
  }
  // For a negative value the cast restores the sign from the stored bits: all bits set become -1
  // again.
  return static_cast<std::int64_t>(integer->magnitude);
}

template <class T>
Result<T> Unsigned<T>::from_value(const Value& value) {
  // The limit is T's own maximum, so the narrowing cast on the next line loses nothing.
  auto number = CUTLOOM_TRY(read_unsigned(value, std::numeric_limits<T>::max(), expected));
  return static_cast<T>(number);
}

// The body of from_value is visible only in this file, so a further width needs its own
// instantiation here or its users will not link.
template struct Unsigned<std::uint8_t>;
template struct Unsigned<std::uint32_t>;
template struct Unsigned<std::uint64_t>;

Result<bool> Bool::from_value(const Value& value) {
  if (!value.is_boolean()) return fail(invalid_type(describe_found(value), expected));
  return value.get<bool>();
}

Result<bool> OptionalBool::from_value(const Value& value) {
  // Null is handled here and a missing key by absent(); both give false. Other types, such as the
  // number 0, are still refused by Bool.
  if (value.is_null()) return false;
  return Bool::from_value(value);
}

Result<std::vector<std::uint8_t>> Bytes::from_value(const Value& value) {
  if (!value.is_array()) return fail(invalid_type(describe_found(value), expected));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (const auto& element : value) {
    // The first bad element ends the read, and its refusal does not tell the position: [1, 300]
    // gives "invalid value: integer `300`, expected u8".
    auto byte = CUTLOOM_TRY(U8::from_value(element));
    bytes.push_back(byte);
  }
  return bytes;
}

}  // namespace kind

// The index is cast straight to the enumeration by kind::Enum, so the order of names is the
// numbering. With the names "source" and "export", both "export" and {"export": null} give 1.
Result<std::size_t> read_variant(const Value& value, std::span<const std::string_view> names) {
  auto index_of = [&](const std::string& name) -> Result<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    return fail(unknown_variant(name, names));
  };
  if (value.is_string()) return index_of(value.get_ref<const std::string&>());
  if (value.is_object()) {
    // The size is checked before begin() is used, since an empty object has no entry to look at.
    if (value.size() != 1) return fail(invalid_value("map", "map with a single key"));
    auto entry = value.begin();
    auto index = index_of(entry.key());
    // The name is judged before its content, so an unknown name with a non-null value is reported
    // as an unknown variant.
    if (!index) return index;
    if (!entry.value().is_null()) {
      return fail(invalid_type(describe_found(entry.value()), "unit"));
    }
    return index;
  }
  return fail(invalid_type(describe_found(value), "string or map"));
}

// ---- command arguments ----------------------------------------------------------

const Value* Arguments::find(std::string_view key) const {
  // Arguments that are not an object have no keys, so a required argument is then reported as
  // missing and an optional one as absent.
  if (value_ == nullptr || !value_->is_object()) return nullptr;
  auto it = value_->find(key);
  if (it == value_->end()) return nullptr;
  // Points into the caller's JSON value and is valid only while that value lives unchanged. A key
  // that holds null is found too, which leaves the decision to the kind: Text refuses it, Optional
  // reads it as absent.
  return &*it;
}

// The text names the key before the command, the reverse of the parameter order. Both are string
// views, so the compiler does not notice swapped arguments.
std::string argument_error(std::string_view command, std::string_view key,
                           std::string_view detail) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += detail;
  return out;
}

std::string missing_key_detail(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload_detail(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

}  // namespace cutloom::json
