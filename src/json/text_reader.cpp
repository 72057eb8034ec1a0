/*
 * Parses JSON text by moving one index over it, either building a Value tree (parse_value) or
 * serving a caller that steers the reading through enter, has_next_element or has_next_key,
 * parse_key, parse_object_colon, leave and then end_seq or end_map. A decision is made on the next
 * significant character before it is taken, and the method that handles it takes it. Failures
 * travel back as TextError values with a line and column. Unwanted values go through ignore_value,
 * which checks the syntax without recursion and builds nothing. The index and the remaining depth
 * are shared state, so the order of calls matters.
 */
#include "json/text_reader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "common/text.h"

namespace cutloom::json {
namespace {

// The texts carry no position; TextError::text() adds it. Which end-of-text message is used
// depends on what was open or expected where the text ran out.
constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kExpectedColon = "expected `:`";
constexpr const char* kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr const char* kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr const char* kExpectedIdent = "expected ident";
constexpr const char* kExpectedValue = "expected value";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kNumberOutOfRange = "number out of range";
constexpr const char* kInvalidCodePoint = "invalid unicode code point";
// The doubled backslashes make the message show the range literally.
constexpr const char* kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* kKeyMustBeString = "key must be a string";
constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr const char* kTrailingComma = "trailing comma";
constexpr const char* kTrailingCharacters = "trailing characters";
constexpr const char* kEndOfHexEscape = "unexpected end of hex escape";
constexpr const char* kRecursionLimit = "recursion limit exceeded";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Converts to a TextResult of any value type, so one helper serves every return type here.
std::unexpected<TextError> failure(TextError error) {
  return std::unexpected<TextError>(std::move(error));
}

// Expects a code point that is not a surrogate and is at most 0x10FFFF; parse_escape sees to both.
// For example 0xE9 takes the two-byte branch and becomes C3 A9.
void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// Returns -1 for a character that is not a hex digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a number token with a fraction or exponent lies beyond the largest double
// (as opposed to below the smallest, which reads as zero): the decimal exponent of its
// first non-zero digit decides.
bool overflows(std::string_view token) {
  // Zeros after the first non-zero digit count too, so 100.5 gives 3.
  long long leading = 0;  // digits before the point, counted from the first non-zero one
  long long zeros_after_point = 0;
  bool seen_point = false;
  bool seen_nonzero = false;
  std::size_t i = token.front() == '-' ? 1 : 0;
  for (; i < token.size() && token[i] != 'e' && token[i] != 'E'; ++i) {
    char c = token[i];
    if (c == '.') {
      seen_point = true;
    } else if (!seen_nonzero && c == '0') {
      if (seen_point) ++zeros_after_point;
    } else {
      seen_nonzero = true;
      if (!seen_point) ++leading;
    }
  }
  // Zero stays zero whatever its exponent, so 0e999 does not overflow.
  if (!seen_nonzero) return false;
  long long exponent = 0;
  if (i < token.size()) {
    ++i;
    bool negative = false;
    // The token has passed scan_number, so an exponent mark is followed by at least one digit and
    // these reads stay inside the token.
    if (token[i] == '+' || token[i] == '-') negative = token[i++] == '-';
    for (; i < token.size(); ++i) {
      // The cap keeps a very long exponent from overflowing the integer; a capped value is still
      // far outside the range of a double.
      exponent = std::min<long long>(exponent * 10 + (token[i] - '0'), 1'000'000'000LL);
    }
    if (negative) exponent = -exponent;
  }
  // Power of ten of the first non-zero digit: 1e400 gives 0 + 400, which overflows, and 0.001e-400
  // gives -3 - 400, which does not. The sign alone is enough because the caller asks only about
  // tokens already found to be out of range.
  long long magnitude = (leading > 0 ? leading - 1 : -zeros_after_point - 1) + exponent;
  return magnitude > 0;
}

}  // namespace

std::string TextError::text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// The end of the text is an empty optional rather than a special character, so a zero byte in the
// input is not mistaken for it.
std::optional<char> TextReader::peek() const {
  if (index_ >= text_.size()) return std::nullopt;
  return text_[index_];
}

// Leaves the index on the character it returns, so a second call in a row gives the same answer;
// empty means only white space was left.
std::optional<char> TextReader::parse_whitespace() {
  while (index_ < text_.size()) {
    char c = text_[index_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
    ++index_;
  }
  return std::nullopt;
}

// Counts over the first `index` bytes, which must not exceed the text. Columns are bytes, not
// characters, and a newline as the last counted byte gives column 0 of the next line. The scan
// costs time in proportion to the index, but runs only when a refusal is built.
TextError TextReader::at(std::size_t index, std::string message) const {
  TextError error{std::move(message)};
  error.line = 1;
  for (std::size_t i = 0; i < index; ++i) {
    if (text_[i] == '\n') {
      ++error.line;
      error.column = 0;
    } else {
      ++error.column;
    }
  }
  return error;
}

// For a character already taken: the position is that of the last byte before the index.
TextError TextReader::error(std::string message) const {
  return at(std::min(index_, text_.size()), std::move(message));
}

// For a character looked at but not taken, hence one byte further. In `[1 2]` the index is 3 when
// the 2 is refused, which gives column 4; error() would give 3.
TextError TextReader::peek_error(std::string message) const {
  return at(std::min(index_ + 1, text_.size()), std::move(message));
}

// A position set deeper down is kept, so an outer reader can pass any refusal through here.
TextError TextReader::fix_position(TextError error) const {
  if (error.line != 0) return error;
  return this->error(std::move(error.message));
}

// The first letter has been taken by the caller. Each character is taken before it is compared, so
// the refusal points at the wrong letter: `nulx` fails at column 4. What follows the word is not
// looked at; in `nullx` the x is left for the next step to refuse.
TextResult<void> TextReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    auto c = peek();
    if (!c) return failure(error(kEofValue));
    eat_char();
    if (*c != expected) return failure(error(kExpectedIdent));
  }
  return {};
}

// Checks the grammar and moves past the token without computing a value; the result tells whether
// it had a fraction or an exponent. A minus sign must have been taken before.
TextResult<bool> TextReader::scan_number(bool skipping) {
  // A number read for its value and a skipped one differ only in how running out of
  // text is reported.
  auto first = peek();
  if (!first && !skipping) return failure(error(kEofValue));
  if (first) eat_char();
  // A zero must stand alone before the point or exponent, so 01 is refused at the 1.
  if (first == '0') {
    if (auto c = peek(); c && is_digit(*c)) return failure(peek_error(kInvalidNumber));
  } else if (first && is_digit(*first)) {
    while (peek() && is_digit(*peek())) eat_char();
  } else {
    return failure(error(kInvalidNumber));
  }
  bool is_float = false;
  if (peek() == '.') {
    is_float = true;
    eat_char();
    bool digit = false;
    while (peek() && is_digit(*peek())) {
      eat_char();
      digit = true;
    }
    // `1.x` is an invalid number in both modes, while a text ending at `1.` is reported as end of
    // text when the value is wanted.
    if (!digit) return failure(peek_error(peek() || skipping ? kInvalidNumber : kEofValue));
  }
  if (peek() == 'e' || peek() == 'E') {
    is_float = true;
    eat_char();
    if (peek() == '+' || peek() == '-') eat_char();
    auto c = peek();
    if (c) eat_char();
    // The offending character has been taken by now, so error() points at it. Unlike after a
    // point, running out of text here is an invalid number in both modes.
    if (!c || !is_digit(*c)) return failure(error(kInvalidNumber));
    while (peek() && is_digit(*peek())) eat_char();
  }
  return is_float;
}

TextResult<Value> TextReader::parse_number(bool positive) {
  // The sign, if any, has been taken; index_ is at the first digit.
  const std::size_t start = positive ? index_ : index_ - 1;
  // Scanning comes first because from_chars stops quietly at the first character it cannot use;
  // the token handed to it is already known to be well formed.
  auto scanned = scan_number(false);
  if (!scanned) return failure(std::move(scanned).error());
  const bool is_float = *scanned;
  std::string_view token = text_.substr(start, index_ - start);
  std::string_view digits = positive ? token : token.substr(1);
  if (!is_float) {
    std::uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // An integer too large for 64 bits, such as 18446744073709551616, fails here and is read as a
    // double below.
    if (ec == std::errc() && ptr == digits.data() + digits.size()) {
      if (positive) return Value(magnitude);
      // -0 and values below the signed range are floating point values.
      if (magnitude != 0 && magnitude <= std::uint64_t{1} << 63) {
        // Subtracting in unsigned arithmetic avoids signed overflow at the lowest value: a
        // magnitude of 2^63 gives -9223372036854775808.
        return Value(static_cast<std::int64_t>(0 - magnitude));
      }
    }
  }
  double number = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // from_chars reports too large and too small with the same code and leaves `number` unchanged,
  // so the token itself is examined. 1e400 is refused; 1e-400 reads as zero.
  if (ec == std::errc::result_out_of_range) {
    if (overflows(token)) return failure(error(kNumberOutOfRange));
    number = 0;
  } else if (ec != std::errc() || !std::isfinite(number)) {
    return failure(error(kNumberOutOfRange));
  }
  // Negating afterwards keeps the sign of zero, so -0 and -1e-400 both give -0.0.
  return Value(positive ? number : -number);
}

TextResult<std::uint16_t> TextReader::decode_hex_escape() {
  // Moving to the end makes the refusal point at the end of the text instead of the start of the
  // escape.
  if (text_.size() - index_ < 4) {
    index_ = text_.size();
    return failure(error(kEofString));
  }
  std::uint16_t value = 0;
  bool valid = true;
  for (int i = 0; i < 4; ++i) {
    int digit = hex_value(text_[index_ + static_cast<std::size_t>(i)]);
    if (digit < 0) valid = false;
    value = static_cast<std::uint16_t>(value * 16 + (digit < 0 ? 0 : digit));
  }
  // All four characters are taken even when one is bad, so the refusal points at the fourth.
  index_ += 4;
  if (!valid) return failure(error(kInvalidEscape));
  return value;
}

// The backslash has been taken. Appends the decoded character to `out`; a pair of surrogate
// escapes becomes one character.
TextResult<void> TextReader::parse_escape(std::string& out) {
  auto c = peek();
  if (!c) return failure(error(kEofString));
  eat_char();
  switch (*c) {
    case '"':
      out += '"';
      return {};
    case '\\':
      out += '\\';
      return {};
    case '/':
      out += '/';
      return {};
    case 'b':
      out += '\b';
      return {};
    case 'f':
      out += '\f';
      return {};
    case 'n':
      out += '\n';
      return {};
    case 'r':
      out += '\r';
      return {};
    case 't':
      out += '\t';
      return {};
    case 'u':
      break;
    default:
      return failure(error(kInvalidEscape));
  }
  auto first = decode_hex_escape();
  if (!first) return failure(std::move(first).error());
  std::uint32_t unit = *first;
  // A trailing surrogate with no leading one before it is refused with the same message.
  if (unit >= 0xDC00 && unit <= 0xDFFF) return failure(error(kLoneSurrogate));
  if (unit < 0xD800 || unit > 0xDBFF) {
    append_utf8(out, unit);
    return {};
  }
  // A leading surrogate must be followed by the escape of a trailing one.
  for (char expected : {'\\', 'u'}) {
    auto next = peek();
    if (!next) return failure(error(kEofString));
    eat_char();
    if (*next != expected) return failure(error(kEndOfHexEscape));
  }
  auto second = decode_hex_escape();
  if (!second) return failure(std::move(second).error());
  if (*second < 0xDC00 || *second > 0xDFFF) return failure(error(kLoneSurrogate));
  // Each half carries ten bits. For D83D DE00 they are 0x3D and 0x200, which join to 0xF600, and
  // adding 0x10000 gives 0x1F600.
  append_utf8(out, (((unit - 0xD800) << 10) | (*second - 0xDC00u)) + 0x10000);
  return {};
}

TextResult<std::string> TextReader::parse_string() {
  // The opening quote has been taken.
  std::string out;
  while (true) {
    // Plain bytes are copied a run at a time; only a quote, a backslash or a control byte ends a
    // run.
    std::size_t run = index_;
    while (index_ < text_.size()) {
      auto byte = static_cast<unsigned char>(text_[index_]);
      if (byte == '"' || byte == '\\' || byte < 0x20) break;
      ++index_;
    }
    out.append(text_.substr(run, index_ - run));
    if (index_ == text_.size()) return failure(error(kEofString));
    char c = text_[index_++];
    if (c == '"') break;
    if (c == '\\') {
      auto escaped = parse_escape(out);
      if (!escaped) return failure(std::move(escaped).error());
      continue;
    }
    return failure(error(kControlCharacter));
  }
  // Checked once over the whole decoded string, so this refusal points at the closing quote and
  // not at the bad bytes.
  if (!text::is_valid_utf8(out)) return failure(error(kInvalidCodePoint));
  return out;
}

// Starts after the opening quote, like parse_string, but keeps nothing: invalid UTF-8 and unpaired
// surrogates pass, while unknown escapes, bad hex digits and control characters are still refused.
TextResult<void> TextReader::ignore_string() {
  while (true) {
    while (index_ < text_.size()) {
      auto byte = static_cast<unsigned char>(text_[index_]);
      if (byte == '"' || byte == '\\' || byte < 0x20) break;
      ++index_;
    }
    if (index_ == text_.size()) return failure(error(kEofString));
    char c = text_[index_];
    if (c == '"') {
      ++index_;
      return {};
    }
    if (c != '\\') return failure(error(kControlCharacter));
    ++index_;
    auto escaped = peek();
    if (!escaped) return failure(error(kEofString));
    eat_char();
    switch (*escaped) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        break;
      case 'u': {
        // Whether the code unit makes sense does not matter for a skipped value.
        auto unit = decode_hex_escape();
        if (!unit) return failure(std::move(unit).error());
        break;
      }
      default:
        return failure(error(kInvalidEscape));
    }
  }
}

// The range is not checked, so 1e999 can be skipped although parse_number would refuse it.
TextResult<void> TextReader::ignore_number() {
  auto scanned = scan_number(true);
  if (!scanned) return failure(std::move(scanned).error());
  return {};
}

TextResult<void> TextReader::ignore_value() {
  // A stack of open brackets instead of recursion, so skipping has no depth limit and
  // no stack cost.
  std::vector<char> open;
  // Each turn skips one scalar or opens one bracket, then moves on to where the next value starts.
  // For `[1,{"a":2}]` the stack holds `[` while the 1 is skipped and `[{` while the 2 is, and the
  // last two brackets are closed in one turn.
  while (true) {
    auto c = parse_whitespace();
    if (!c) return failure(peek_error(kEofValue));
    std::optional<char> frame;
    TextResult<void> step;
    switch (*c) {
      case 'n':
        eat_char();
        step = parse_ident("ull");
        break;
      case 't':
        eat_char();
        step = parse_ident("rue");
        break;
      case 'f':
        eat_char();
        step = parse_ident("alse");
        break;
      case '-':
        eat_char();
        step = ignore_number();
        break;
      case '"':
        eat_char();
        step = ignore_string();
        break;
      case '[':
      case '{':
        eat_char();
        frame = *c;
        break;
      default:
        if (!is_digit(*c)) return failure(peek_error(kExpectedValue));
        // The digit is not taken here, because scan_number takes the first one itself.
        step = ignore_number();
    }
    if (!step) return step;

    bool accept_comma;
    char current;
    if (frame) {
      // Directly after an opening bracket a comma is not allowed, but the bracket may close at
      // once, as in `[]`.
      accept_comma = false;
      current = *frame;
    } else {
      if (open.empty()) return {};
      accept_comma = true;
      // `current` is the innermost open bracket, held outside the stack until it is known whether
      // it closes or another value follows.
      current = open.back();
      open.pop_back();
    }
    // Close every bracket that ends here; stop at a comma or the next element.
    while (true) {
      auto next = parse_whitespace();
      if (!next) return failure(peek_error(current == '[' ? kEofList : kEofObject));
      if (*next == ',' && accept_comma) {
        eat_char();
        break;
      }
      bool closes = (*next == ']' && current == '[') || (*next == '}' && current == '{');
      if (!closes) {
        if (accept_comma) {
          return failure(
              peek_error(current == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd));
        }
        // The first element or key begins here; whether it is valid is checked further on.
        break;
      }
      eat_char();
      if (open.empty()) return {};
      current = open.back();
      open.pop_back();
      // The container just closed is itself a finished value of its parent, so a comma may follow
      // it.
      accept_comma = true;
    }
    // In an object the key and colon are taken now, so that the next turn starts at a value. After
    // a comma a closing brace lands here too, so `{"a":1,}` is refused because a key must be a
    // string.
    if (current == '{') {
      auto quote = parse_whitespace();
      if (!quote) return failure(peek_error(kEofObject));
      if (*quote != '"') return failure(peek_error(kKeyMustBeString));
      eat_char();
      auto key = ignore_string();
      if (!key) return key;
      auto colon = parse_whitespace();
      if (!colon) return failure(peek_error(kEofObject));
      if (*colon != ':') return failure(peek_error(kExpectedColon));
      eat_char();
    }
    open.push_back(current);
  }
}

// Reads null, a boolean, a number or a string. An array or object is refused as an invalid type
// without being entered, and `expected` serves only to word that refusal.
TextResult<Value> TextReader::parse_scalar(std::string_view expected) {
  auto c = parse_whitespace();
  if (!c) return failure(peek_error(kEofValue));
  switch (*c) {
    case 'n': {
      eat_char();
      auto ident = parse_ident("ull");
      if (!ident) return failure(std::move(ident).error());
      return Value();
    }
    case 't':
    case 'f': {
      eat_char();
      auto ident = parse_ident(*c == 't' ? "rue" : "alse");
      if (!ident) return failure(std::move(ident).error());
      return Value(*c == 't');
    }
    case '-':
      eat_char();
      return parse_number(false);
    case '"': {
      eat_char();
      auto text = parse_string();
      if (!text) return failure(std::move(text).error());
      return Value(std::move(*text));
    }
    case '[':
      return failure(error(invalid_type("sequence", expected)));
    case '{':
      return failure(error(invalid_type("map", expected)));
    default:
      if (is_digit(*c)) return parse_number(true);
      return failure(peek_error(kExpectedValue));
  }
}

// Called with the opening bracket seen but not taken. A depth of n allows n - 1 nested levels,
// since reaching zero is the refusal. After success the caller must call leave(), or later
// siblings would have less depth left.
TextResult<void> TextReader::enter() {
  if (--remaining_depth_ == 0) return failure(peek_error(kRecursionLimit));
  eat_char();
  return {};
}

// `first` belongs to the caller, starts as true for each array and is cleared here; it decides
// whether a comma is required. On false the closing bracket is left for end_seq to take.
TextResult<bool> TextReader::has_next_element(bool& first) {
  auto c = parse_whitespace();
  if (!c) return failure(peek_error(kEofList));
  if (*c == ']') return false;
  if (first) {
    first = false;
    return true;
  }
  if (*c != ',') return failure(peek_error(kExpectedListCommaOrEnd));
  eat_char();
  auto next = parse_whitespace();
  if (!next) return failure(peek_error(kEofValue));
  if (*next == ']') return failure(peek_error(kTrailingComma));
  return true;
}

// True means the index is on the opening quote of a key, which parse_key relies on. On false the
// closing brace is left for end_map.
TextResult<bool> TextReader::has_next_key(bool& first) {
  auto c = parse_whitespace();
  if (!c) return failure(peek_error(kEofObject));
  if (*c == '}') return false;
  if (first) {
    first = false;
    if (*c == '"') return true;
    return failure(peek_error(kKeyMustBeString));
  }
  if (*c != ',') return failure(peek_error(kExpectedObjectCommaOrEnd));
  eat_char();
  auto next = parse_whitespace();
  if (!next) return failure(peek_error(kEofValue));
  if (*next == '"') return true;
  if (*next == '}') return failure(peek_error(kTrailingComma));
  return failure(peek_error(kKeyMustBeString));
}

TextResult<std::string> TextReader::parse_key() {
  // Takes the quote unchecked, so has_next_key must have just returned true.
  eat_char();
  return parse_string();
}

TextResult<void> TextReader::parse_object_colon() {
  auto c = parse_whitespace();
  if (!c) return failure(peek_error(kEofObject));
  if (*c != ':') return failure(peek_error(kExpectedColon));
  eat_char();
  return {};
}

// Also meets arrays whose reader stopped early: with two fields read from `[1,2,3]` a comma is
// found here. Looking past it tells a trailing comma from surplus elements, which are reported as
// trailing characters.
TextResult<void> TextReader::end_seq() {
  auto c = parse_whitespace();
  if (!c) return failure(peek_error(kEofList));
  if (*c == ']') {
    eat_char();
    return {};
  }
  if (*c == ',') {
    eat_char();
    if (parse_whitespace() == ']') return failure(peek_error(kTrailingComma));
  }
  return failure(peek_error(kTrailingCharacters));
}

TextResult<void> TextReader::end_map() {
  auto c = parse_whitespace();
  if (!c) return failure(peek_error(kEofObject));
  if (*c == '}') {
    eat_char();
    return {};
  }
  if (*c == ',') return failure(peek_error(kTrailingComma));
  return failure(peek_error(kTrailingCharacters));
}

// Called after the outermost value; anything but white space left over is refused, as in `{} x`.
TextResult<void> TextReader::end() {
  if (parse_whitespace()) return failure(peek_error(kTrailingCharacters));
  return {};
}

// Runs between enter() and end_seq(), so both brackets are handled by parse_value.
TextResult<Value> TextReader::parse_array() {
  Value array = Value::array();
  bool first = true;
  while (true) {
    auto more = has_next_element(first);
    if (!more) return failure(std::move(more).error());
    if (!*more) return array;
    auto element = parse_value();
    if (!element) return element;
    array.push_back(std::move(*element));
  }
}

TextResult<Value> TextReader::parse_object() {
  Value object = Value::object();
  bool first = true;
  while (true) {
    auto more = has_next_key(first);
    if (!more) return failure(std::move(more).error());
    if (!*more) return object;
    auto key = parse_key();
    if (!key) return failure(std::move(key).error());
    auto colon = parse_object_colon();
    if (!colon) return failure(std::move(colon).error());
    auto value = parse_value();
    if (!value) return value;
    // A repeated key keeps its last value.
    object[std::move(*key)] = std::move(*value);
  }
}

// Recurses through parse_array and parse_object, with enter() bounding the depth.
TextResult<Value> TextReader::parse_value() {
  auto c = parse_whitespace();
  if (!c) return failure(peek_error(kEofValue));
  if (*c != '[' && *c != '{') return parse_scalar("any valid JSON value");
  auto entered = enter();
  if (!entered) return failure(std::move(entered).error());
  TextResult<Value> value = *c == '[' ? parse_array() : parse_object();
  leave();
  // Runs even when the body failed, but then its outcome is dropped: the body's refusal comes
  // first and already has its position.
  auto closed = *c == '[' ? end_seq() : end_map();
  if (!value) return value;
  if (!closed) return failure(std::move(closed).error());
  return value;
}

// Accepts exactly one value with white space around it, and turns a refusal into plain text with
// its position.
Result<Value> parse_json_text(std::string_view text) {
  TextReader reader(text);
  auto value = reader.parse_value();
  if (!value) return fail(value.error().text());
  auto end = reader.end();
  if (!end) return fail(end.error().text());
  return std::move(*value);
}

}  // namespace cutloom::json
