/*
 * Checks how one command argument is read into a typed value, and the exact refusal text when it
 * cannot be. Each table row names a kind, an arguments object and an outcome; the kind picks a
 * function from a map, which reads `key` of command `cmd` and flattens the result to one string,
 * so values of different types share one table. The same map drives the check that a raw bytes
 * payload is refused whatever the kind. The last tests cover the names placed in refusals and the
 * escaping of quoted strings.
 */
#include "json/reader.h"

#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "json/writer.h"

namespace cutloom::json {
namespace {

// One enum with two names and one with three, because the refusal wording depends on the count:
// "expected `source` or `export`" against "expected one of `trim`, `exclude`, `undo`".
enum class Folder { kSource, kExport };
enum class Edit { kTrim, kExclude, kUndo };

}  // namespace

// A template can be specialised only in a namespace that encloses it, so the unnamed namespace is
// closed around these tables and opened again afterwards.
template <>
struct EnumNames<Folder> {
  // Names stand in enumerator order: "export" at index 1 has to read as kExport, which the rows
  // check by its number.
  static constexpr std::array<std::string_view, 2> names = {"source", "export"};
};
template <>
struct EnumNames<Edit> {
  static constexpr std::array<std::string_view, 3> names = {"trim", "exclude", "undo"};
};

namespace {

// Reads `key` of `arguments` as the kind and shows the outcome as one text: the value
// written as JSON, or "error: " and the refusal.
template <class Kind>
std::string show(const Arguments& arguments) {
  // The command and key are fixed here and must agree with the names written into kPrefix.
  auto result = read_argument<Kind>("cmd", "key", arguments);
  if (!result) return "error: " + result.error();
  // Enums are shown by number, so a row proves which enumerator was picked: "export" has to give
  // "1".
  if constexpr (std::is_enum_v<typename Kind::type>) {
    return std::to_string(static_cast<int>(*result));
  } else if constexpr (std::is_same_v<typename Kind::type, std::uint8_t>) {
    return std::to_string(*result);
  } else {
    // An absent optional value shows as "null", but a missing optional boolean reads as false and
    // shows as "false".
    return write_json(Kind::to_json(*result));
  }
}

using Reader = std::function<std::string(const Arguments&)>;

// Built once on the first call and then shared. A kind added here can be named in the rows and is
// also covered by the bytes payload test, which walks the whole map.
const std::map<std::string, Reader>& readers() {
  static const std::map<std::string, Reader> table = {
      {"text", show<kind::Text>},
      {"text?", show<kind::OptionalText>},
      {"i64", show<kind::I64>},
      {"i64?", show<kind::OptionalI64>},
      {"u32", show<kind::U32>},
      {"u64", show<kind::U64>},
      {"u64?", show<kind::OptionalU64>},
      {"bool", show<kind::Bool>},
      {"bool?", show<kind::OptionalBool>},
      {"bytes", show<kind::Bytes>},
      {"folder", show<kind::Enum<Folder>>},
      {"edit", show<kind::Enum<Edit>>},
  };
  return table;
}

struct Case {
  // Has to be a key of readers(); `at` throws for an unknown name, which fails that row.
  const char* kind;
  const char* arguments;  // the arguments object as JSON text
  // Either the full outcome text or, after "E:", only the part of the refusal that follows the
  // common prefix.
  const char* expected;
};

// Includes the "error: " that show() puts before a refusal.
constexpr const char* kPrefix = "error: invalid args `key` for command `cmd`: ";

class ArgumentTable : public ::testing::TestWithParam<Case> {};

// The integer rows separate two refusals. 9223372036854775808 still fits 64 unsigned bits, so i64
// refuses its value as an integer; 18446744073709551616 fits no 64-bit integer, so it arrives as
// floating point and its type is refused.
TEST_P(ArgumentTable, ReadsOrRefusesWithTheExactText) {
  const Case& c = GetParam();
  Value arguments = Value::parse(c.arguments);
  std::string expected = c.expected;
  // Searching backwards from position 0 matches only at the very start. "E:invalid type: null,
  // expected i64" loses its two marker characters and gains the prefix.
  if (expected.rfind("E:", 0) == 0) expected = kPrefix + expected.substr(2);
  EXPECT_EQ(readers().at(c.kind)(Arguments(arguments)), expected) << c.kind << " " << c.arguments;
}

// "E:" stands for the argument-error prefix of key `key` and command `cmd`.
const Case kCases[] = {
    // text
    {"text", R"({"key":"a"})", R"("a")"},
    {"text", R"({"key":""})", R"("")"},
    {"text", R"({"other":"a"})", "E:command cmd missing required key key"},
    {"text", R"({"key":null})", "E:invalid type: null, expected a string"},
    {"text", R"({"key":7})", "E:invalid type: integer `7`, expected a string"},
    {"text", R"({"key":-7})", "E:invalid type: integer `-7`, expected a string"},
    {"text", R"({"key":true})", "E:invalid type: boolean `true`, expected a string"},
    {"text", R"({"key":[1]})", "E:invalid type: sequence, expected a string"},
    {"text", R"({"key":{}})", "E:invalid type: map, expected a string"},
    {"text", R"([])", "E:command cmd missing required key key"},
    {"text?", R"({"key":"a"})", R"("a")"},
    {"text?", R"({"key":null})", "null"},
    {"text?", R"({})", "null"},
    {"text?", "5", "null"},
    {"text?", R"({"key":7})", "E:invalid type: integer `7`, expected a string"},
    // integers
    {"i64", R"({"key":-9223372036854775808})", "-9223372036854775808"},
    {"i64", R"({"key":9223372036854775807})", "9223372036854775807"},
    {"i64", R"({"key":9223372036854775808})",
     "E:invalid value: integer `9223372036854775808`, expected i64"},
    {"i64", R"({"key":18446744073709551616})",
     "E:invalid type: floating point `1.8446744073709552e19`, expected i64"},
    {"i64", R"({"key":-9223372036854775809})",
     "E:invalid type: floating point `-9.223372036854776e18`, expected i64"},
    {"i64", R"({"key":1.7e9})", "E:invalid type: floating point `1700000000.0`, expected i64"},
    {"i64", R"({"key":2.0})", "E:invalid type: floating point `2.0`, expected i64"},
    {"i64", R"({"key":"12"})", "E:invalid type: string \"12\", expected i64"},
    {"i64", R"({"key":null})", "E:invalid type: null, expected i64"},
    {"i64", R"({})", "E:command cmd missing required key key"},
    {"i64?", R"({"key":null})", "null"},
    {"i64?", R"({})", "null"},
    {"i64?", R"({"key":-4})", "-4"},
    {"i64?", R"({"key":0.5})", "E:invalid type: floating point `0.5`, expected i64"},
    {"u32", R"({"key":0})", "0"},
    {"u32", R"({"key":4294967295})", "4294967295"},
    {"u32", R"({"key":4294967296})", "E:invalid value: integer `4294967296`, expected u32"},
    {"u32", R"({"key":-1})", "E:invalid value: integer `-1`, expected u32"},
    {"u32", R"({"key":1.5})", "E:invalid type: floating point `1.5`, expected u32"},
    {"u32", R"({"key":null})", "E:invalid type: null, expected u32"},
    {"u32", R"({"key":"15"})", "E:invalid type: string \"15\", expected u32"},
    {"u64", R"({"key":18446744073709551615})", "18446744073709551615"},
    {"u64", R"({"key":0})", "0"},
    {"u64", R"({"key":-1})", "E:invalid value: integer `-1`, expected u64"},
    {"u64", R"({"key":18446744073709551616})",
     "E:invalid type: floating point `1.8446744073709552e19`, expected u64"},
    {"u64", R"({"key":null})", "E:invalid type: null, expected u64"},
    {"u64?", R"({"key":null})", "null"},
    {"u64?", R"({})", "null"},
    {"u64?", R"({"key":7})", "7"},
    {"u64?", R"({"key":"7"})", "E:invalid type: string \"7\", expected u64"},
    // booleans
    {"bool", R"({"key":false})", "false"},
    {"bool", R"({"key":1})", "E:invalid type: integer `1`, expected a boolean"},
    {"bool", R"({"key":null})", "E:invalid type: null, expected a boolean"},
    {"bool", R"({})", "E:command cmd missing required key key"},
    {"bool?", R"({"key":true})", "true"},
    {"bool?", R"({"key":null})", "false"},
    {"bool?", R"({})", "false"},
    {"bool?", R"({"key":"true"})", "E:invalid type: string \"true\", expected a boolean"},
    // byte arrays
    {"bytes", R"({"key":[0,255,7]})", "[0,255,7]"},
    {"bytes", R"({"key":[]})", "[]"},
    {"bytes", R"({"key":[1,256]})", "E:invalid value: integer `256`, expected u8"},
    {"bytes", R"({"key":[-1]})", "E:invalid value: integer `-1`, expected u8"},
    {"bytes", R"({"key":[1.0]})", "E:invalid type: floating point `1.0`, expected u8"},
    {"bytes", R"({"key":null})", "E:invalid type: null, expected a sequence"},
    {"bytes", R"({"key":"abc"})", "E:invalid type: string \"abc\", expected a sequence"},
    // enumerations
    {"folder", R"({"key":"source"})", "0"},
    {"folder", R"({"key":"export"})", "1"},
    {"folder", R"({"key":{"export":null}})", "1"},
    {"folder", R"({"key":"Source"})", "E:unknown variant `Source`, expected `source` or `export`"},
    {"edit", R"({"key":"cut"})",
     "E:unknown variant `cut`, expected one of `trim`, `exclude`, `undo`"},
    {"folder", R"({"key":null})", "E:invalid type: null, expected string or map"},
    {"folder", R"({"key":3})", "E:invalid type: integer `3`, expected string or map"},
    {"folder", R"({})", "E:command cmd missing required key key"},
};

// Turns each row into a test of its own, so one failing row does not stop the others.
INSTANTIATE_TEST_SUITE_P(Kinds, ArgumentTable, ::testing::ValuesIn(kCases));

// Optional kinds are refused too: "text?" gives null for a missing key, but a bytes payload has no
// keys to look up and is an error rather than an absent value.
TEST(Arguments, BytesPayloadIsRefusedForEveryKindAndNamesTheKey) {
  auto payload = Arguments::bytes_payload();
  // The pieces are joined by the compiler, so the space after "key key" is part of the expected
  // text.
  const std::string text =
      "error: invalid args `key` for command `cmd`: command cmd expected a value for key key "
      "but the IPC call used a bytes payload";
  for (const auto& [name, reader] : readers()) EXPECT_EQ(reader(payload), text) << name;
}

// The table uses the same command and key throughout, so fixed names in the message would go
// unnoticed there. Here both names differ, and each appears in the prefix and again in the detail.
TEST(Arguments, MissingKeyTextNamesTheRealCommandAndKey) {
  Value empty = Value::object();
  auto result = read_argument<kind::Text>("remove_workset", "id", Arguments(empty));
  EXPECT_EQ(result.error(),
            "invalid args `id` for command `remove_workset`: command remove_workset missing "
            "required key id");
}

TEST(FoundTexts, StringsAreShownJsonEscaped) {
  EXPECT_EQ(describe_found(Value("a\"b\\c\n\x01")), R"(string "a\"b\\c\n\u0001")");
  EXPECT_EQ(describe_found(Value("Проект")), "string \"Проект\"");
}

}  // namespace
}  // namespace cutloom::json
