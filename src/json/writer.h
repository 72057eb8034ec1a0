// The JSON writer: compact text with the escaping the pages and the stored settings use.
//
// Only `"`, `\` and the control characters U+0000..U+001F are escaped (\b \f \n \r \t,
// otherwise \u00xx in lower-case hex); everything else, non-ASCII included, is written
// as UTF-8. Ill-formed UTF-8 in a string is written with U+FFFD in its place rather
// than refused, so writing never fails. Objects keep their key order, so records
// (json/record.h) come out with their keys in declared order.
// Pure functions; any thread.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace cutloom::json {

using OrderedValue = nlohmann::ordered_json;

std::string write_json(const OrderedValue& value);
std::string write_json(const nlohmann::json& value);

// Shortest round-trip form of a double as the writer and the refusal texts show it:
// "1700000000.0", "0.5", "1e300", "-0.0"; "NaN", "inf" and "-inf" for the values JSON
// has no text for (the writer writes those as null).
std::string format_float(double value);

// Appends `text` as a quoted, escaped JSON string.
void append_quoted(std::string& out, std::string_view text);

// ---- records streamed straight into the answer text ----------------------------------
//
// A long list (a page of history) costs more to build as a tree than to query, so
// records are written directly, exactly as write_json would write their tree
// (json/record.h streams them from their field list). The writing is one generic
// function of a writer `w` (w.raw, w.integer, w.quoted, ...), which append_bounded calls
// twice: first with a SizeBound that adds up the most each piece can take, then with a
// Cursor writing into room reserved for exactly that much. The room therefore always
// suffices, and no piece has to check for space.

// The most bytes of each piece: a 64-bit integer in decimal, a quoted text in which
// every byte became a six-byte escape (an ill-formed byte becomes three bytes of U+FFFD).
inline constexpr std::size_t kMaxIntegerBytes = 20;
inline constexpr std::size_t kMaxBooleanBytes = 5;
inline constexpr std::size_t kNullBytes = 4;
inline constexpr std::size_t max_quoted_bytes(std::size_t text_bytes) { return 6 * text_bytes + 2; }

struct SizeBound {
  std::size_t bytes = 0;
  void raw(std::string_view text) { bytes += text.size(); }
  void integer(std::int64_t) { bytes += kMaxIntegerBytes; }
  void unsigned_integer(std::uint64_t) { bytes += kMaxIntegerBytes; }
  void boolean(bool) { bytes += kMaxBooleanBytes; }
  void null() { bytes += kNullBytes; }
  void quoted(std::string_view text) { bytes += max_quoted_bytes(text.size()); }
};

class Cursor {
 public:
  explicit Cursor(char* at) : at_(at) {}
  void raw(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }
  void integer(std::int64_t number) {
    at_ = std::to_chars(at_, at_ + kMaxIntegerBytes, number).ptr;
  }
  void unsigned_integer(std::uint64_t number) {
    at_ = std::to_chars(at_, at_ + kMaxIntegerBytes, number).ptr;
  }
  void boolean(bool value) { raw(value ? std::string_view("true") : std::string_view("false")); }
  void null() { raw("null"); }
  void quoted(std::string_view text);
  char* position() const { return at_; }

 private:
  char* at_;
};

// Appends what `write(w)` writes; `write` must write the same pieces on both calls.
template <class Write>
void append_bounded(std::string& out, Write&& write) {
  SizeBound bound;
  write(bound);
  const std::size_t start = out.size();
  out.resize_and_overwrite(start + bound.bytes, [&](char* data, std::size_t) {
    Cursor cursor(data + start);
    write(cursor);
    return static_cast<std::size_t>(cursor.position() - data);
  });
}

}  // namespace cutloom::json
