/*
 * Checks how records travel between JSON and C++ structs through declared field lists. Each record
 * has one static spec, reached by a RecordOf specialisation or a record_spec overload, and reading
 * and writing both follow it, so its order sets array positions and output key order. Records are
 * read from a parsed tree, from text with error positions, and through a tag that selects a
 * variant. The writing tests compare several routes to the same bytes on awkward values, then read
 * one result back.
 */
#include "json/record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace cutloom::json {
namespace {

// A record with required fields, an optional field without default and a defaulted
// one, as the transfer and application records have.
struct Move {
  std::string from;
  std::string to;
  std::int64_t seconds = 0;
  // May be left out of an object but not of an array: ["a","b",5] is refused with length 3, while
  // ["a","b",5,null] is accepted.
  std::optional<std::string> note;
  // May be left out of both forms and then stays false, so four array elements are enough although
  // the refusal speaks of five.
  bool all = false;
};

}  // namespace

template <>
struct RecordOf<Move> {
  // The spec is a local static, built on the first call, and later calls return the same object.
  static const RecordSpec<Move>& spec() {
    // The first text is what refusals print after "expected". The list order is the array order,
    // and also the output order, whatever order the input object used.
    static const RecordSpec<Move> spec(
        "struct Move", {
                           field<&Move::from, kind::Text>("from", Missing::kRequired),
                           field<&Move::to, kind::Text>("to", Missing::kRequired),
                           field<&Move::seconds, kind::I64>("seconds", Missing::kRequired),
                           field<&Move::note, kind::OptionalText>("note", Missing::kAbsentInObject),
                           field<&Move::all, kind::Bool>("all"),
                       });
    return spec;
  }
};

namespace {

// Gives one string for both outcomes. A record that was read is written out again, so defaults
// become visible: an omitted note shows as null and an omitted `all` as false.
std::string read_move(const char* arguments_text) {
  Value arguments = Value::parse(arguments_text);
  auto move = read_argument<kind::Record<Move>>("move_time", "move", Arguments(arguments));
  if (!move) return move.error();
  return write_json(kind::Record<Move>::to_json(*move));
}

// Unknown keys of an object are ignored, but surplus array elements are refused. Of several
// missing fields the first in list order is named, so an empty object reports `from`.
// ["a","b","5"] is both too short and wrongly typed; the type is reported because elements are
// read before the shortage is noticed.
TEST(Record, ObjectAndArrayFormsWithTheirRefusals) {
  const std::string prefix = "invalid args `move` for command `move_time`: ";
  // The second member is a std::string because the refusals are built by adding to the prefix.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"move":{"seconds":5,"to":"b","from":"a","extra":[1]}})",
       R"({"from":"a","to":"b","seconds":5,"note":null,"all":false})"},
      {R"({"move":{"from":"a","to":"b","seconds":5,"note":"n","all":true}})",
       R"({"from":"a","to":"b","seconds":5,"note":"n","all":true})"},
      {R"({"move":["a","b",5,null]})",
       R"({"from":"a","to":"b","seconds":5,"note":null,"all":false})"},
      {R"({"move":{"from":"a","seconds":5}})", prefix + "missing field `to`"},
      {R"({"move":{}})", prefix + "missing field `from`"},
      {R"({"move":{"from":"a","to":7,"seconds":5}})",
       prefix + "invalid type: integer `7`, expected a string"},
      {R"({"move":["a","b",5]})",
       prefix + "invalid length 3, expected struct Move with 5 elements"},
      {R"({"move":[]})", prefix + "invalid length 0, expected struct Move with 5 elements"},
      {R"({"move":["a","b",5,null,true,1]})",
       prefix + "invalid length 6, expected fewer elements in array"},
      {R"({"move":["a","b","5"]})", prefix + "invalid type: string \"5\", expected i64"},
      {R"({"move":null})", prefix + "invalid type: null, expected struct Move"},
      {R"({"move":"a"})", prefix + "invalid type: string \"a\", expected struct Move"},
      {R"({})", prefix + "command move_time missing required key move"},
  };
  for (const auto& [arguments, expected] : cases)
    EXPECT_EQ(read_move(arguments), expected) << arguments;
}

TEST(Record, ArraysOfRecordsRefuseTheFirstBadElement) {
  // The first element is valid in array form, so the refusal has to come from the second one,
  // which lacks `to`. The two forms may be mixed within one array.
  Value arguments = Value::parse(R"({"moves":[["a","b",1,null],{"from":"c"}], "m":{}})");
  auto moves = read_argument<kind::RecordArray<Move>>("c", "moves", Arguments(arguments));
  EXPECT_EQ(moves.error(), "invalid args `moves` for command `c`: missing field `to`");
  auto not_array = read_argument<kind::RecordArray<Move>>("c", "m", Arguments(arguments));
  EXPECT_EQ(not_array.error(),
            "invalid args `m` for command `c`: invalid type: map, expected a sequence");
  // An empty array is a valid value and gives an empty vector, not a missing argument.
  Value good = Value::parse(R"({"moves":[]})");
  EXPECT_TRUE(read_argument<kind::RecordArray<Move>>("c", "moves", Arguments(good))->empty());
}

// A missing field is known only once the object ends: in {"from":"a","seconds":5} the closing
// bracket is character 24, hence column 24. A wrong scalar is reported at its last character, but
// a wrong array just before its opening bracket: in the row with [5] the bracket is at column 32
// and the error at 31.
TEST(Record, TextFormPlacesRecordRefusalsAfterTheClosingBracket) {
  const auto& spec = RecordOf<Move>::spec();
  // A surplus element reads as "trailing characters" here, whereas the tree form above reports the
  // length of the whole array.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"from":"a","seconds":5})", "missing field `to` at line 1 column 24"},
      {R"(["a","b",5])",
       "invalid length 3, expected struct Move with 5 elements at line 1 column 11"},
      {R"({"from":"a","from":"b"})", "duplicate field `from` at line 1 column 18"},
      {R"({"from":"a","from" :"b"})", "duplicate field `from` at line 1 column 19"},
      {R"(["a","b",5,null,true,1])", "trailing characters at line 1 column 22"},
      {R"(["a","b",5,null,true,])", "trailing comma at line 1 column 22"},
      {R"({"from":"a","to":"b","seconds":"5"})",
       "invalid type: string \"5\", expected i64 at line 1 column 34"},
      {R"({"from":"a","to":"b","seconds":[5]})",
       "invalid type: sequence, expected i64 at line 1 column 31"},
      {R"(7)", "invalid type: integer `7`, expected struct Move at line 1 column 1"},
  };
  for (const auto& [text, message] : cases) {
    auto move = parse_record_text(text, spec);
    // Accepted text gives "ok", which no row expects, so a record that should have been refused
    // shows up as a mismatch.
    EXPECT_EQ(move ? "ok" : move.error(), message) << text;
  }
}

}  // namespace
}  // namespace cutloom::json

namespace cutloom::json {
namespace {

// A tagged record shaped like the session edits: one variant with a field, two without.
struct Cut {
  // The numeric values 0, 1 and 2 are the first part of the outcome texts below.
  enum class Kind { kTrim, kExclude, kUndo } kind = Kind::kUndo;
  // Stays 0 for the variants without a body, even if the object carries an endAt:
  // {"endAt":5,"kind":"exclude"} gives "1:0".
  std::int64_t end_at = 0;
};
// Holds just the fields of the trim variant, without the tag, so that they can have a field list
// of their own.
struct TrimBody {
  std::int64_t end_at = 0;
};

// The JSON key is "endAt", which differs from the member name; refusals use the JSON key.
const RecordSpec<TrimBody>& trim_spec() {
  static const RecordSpec<TrimBody> spec(
      "struct variant Cut::Trim",
      {field<&TrimBody::end_at, kind::I64>("endAt", Missing::kRequired)});
  return spec;
}

// The enumerator is a template argument, so each instance is a plain function that fits directly
// into the variant table.
template <Cut::Kind K>
Result<Cut> unit_cut(const Value& body) {
  // Extra keys in an object pass, but extra array elements do not: ["exclude",1] is refused with
  // length 1.
  CUTLOOM_TRY(read_unit_variant(body));
  return Cut{K};
}

// Holds the tag's key, the text used when the value is neither object nor array, and one reader
// per variant. Refusals for an unknown variant list the names in this order.
const TaggedSpec<Cut>& cut_spec() {
  static const TaggedSpec<Cut> spec{"kind",
                                    "internally tagged enum Cut",
                                    {{"trim",
                                      [](const Value& body) -> Result<Cut> {
                                        auto trim = read_struct_variant(body, trim_spec());
                                        // The error is moved into a new result because the types
                                        // differ: the body reader yields a TrimBody, this function
                                        // a Cut.
                                        if (!trim) return fail(std::move(trim).error());
                                        return Cut{Cut::Kind::kTrim, trim->end_at};
                                      }},
                                     {"exclude", unit_cut<Cut::Kind::kExclude>},
                                     {"undo", unit_cut<Cut::Kind::kUndo>}}};
  return spec;
}

// In array form the first element is the tag and the remainder is the body, and lengths count only
// the body: ["trim"] has length 0 and ["trim",1,2] length 2. Variant names are case-sensitive, so
// "Trim" is unknown.
TEST(TaggedRecord, VariantsAndTheirRefusals) {
  // Shows a cut as kind number and end_at, so ["trim",7] becomes "0:7".
  auto show = [](const char* text) {
    auto cut = read_tagged(Value::parse(text), cut_spec());
    if (!cut) return cut.error();
    return std::to_string(static_cast<int>(cut->kind)) + ":" + std::to_string(cut->end_at);
  };
  const std::pair<const char*, const char*> cases[] = {
      {R"({"kind":"trim","endAt":1700000000,"other":1})", "0:1700000000"},
      {R"({"endAt":5,"kind":"exclude"})", "1:0"},
      {R"({"kind":"undo"})", "2:0"},
      {R"(["trim",7])", "0:7"},
      {R"(["undo"])", "2:0"},
      {R"({"kind":"cut"})", "unknown variant `cut`, expected one of `trim`, `exclude`, `undo`"},
      {R"({"kind":"Trim","endAt":1})",
       "unknown variant `Trim`, expected one of `trim`, `exclude`, `undo`"},
      {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"endAt":1})", "missing field `kind`"},
      {R"([])", "missing field `kind`"},
      {R"({"kind":"trim"})", "missing field `endAt`"},
      {R"({"kind":"trim","endAt":"5"})", "invalid type: string \"5\", expected i64"},
      {R"({"kind":"trim","endAt":5.5})", "invalid type: floating point `5.5`, expected i64"},
      {R"(["trim"])", "invalid length 0, expected struct variant Cut::Trim with 1 element"},
      {R"(["trim",1,2])", "invalid length 2, expected 1 element in sequence"},
      {R"(["exclude",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"("trim")", "invalid type: string \"trim\", expected internally tagged enum Cut"},
      {R"(null)", "invalid type: null, expected internally tagged enum Cut"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(show(text), expected) << text;
}

}  // namespace
}  // namespace cutloom::json

namespace cutloom::json {
namespace {

enum class Shade { kLight, kDark };

}  // namespace

template <>
struct EnumNames<Shade> {
  // Same order as the enumerators; the default kLight has to be written as "light".
  static constexpr std::array<std::string_view, 2> names = {"light", "dark"};
};

namespace {

// A kind with a tree but no `write` of its own, streamed through its tree's text.
struct Ratio {
  using type = double;
  static constexpr bool optional = false;
  static Result<type> from_value(const Value& value) {
    // Whole numbers pass as well and are converted to double; strings and null are refused.
    if (!value.is_number()) return fail(invalid_type(describe_found(value), "f64"));
    return value.get<double>();
  }
  static OrderedValue to_json(type value) { return value; }
};

struct Part {
  std::string name;
  std::optional<std::int64_t> size;
  // Needed by the defaulted comparison of Sample, which compares its Part members in turn.
  friend bool operator==(const Part&, const Part&) = default;
};

// One field of every kind, declared the way record modules declare theirs.
struct Sample {
  std::string text;
  std::optional<std::string> note;
  std::int64_t count = 0;
  std::optional<std::int64_t> limit;
  std::uint32_t minutes = 0;
  std::uint64_t revision = 0;
  std::optional<std::uint64_t> idle;
  bool flag = false;
  std::vector<std::uint8_t> bytes;
  Shade shade = Shade::kLight;
  std::vector<std::string> names;
  Part part;
  std::vector<Part> parts;
  double ratio = 0;
  // A NaN ratio makes a sample unequal even to itself, so comparing whole records works only for
  // samples with an ordinary ratio.
  friend bool operator==(const Sample&, const Sample&) = default;
};

// The smallest record: no fields at all, which has to be written as {} by both writers.
struct Nothing {};

// An overload chosen by the Of<Part> argument does the job of a RecordOf specialisation and can
// stay inside the unnamed namespace. RecordOf<Sample>::spec() below reaches its list this way.
const RecordSpec<Part>& record_spec(Of<Part>) {
  static const RecordSpec<Part> spec(
      "struct Part",
      {field<&Part::name, kind::Text>("name"), field<&Part::size, kind::OptionalI64>("size")});
  return spec;
}

// The order here is the key order of the written text, which the literal in the writing test
// spells out. Fields declared without a Missing argument may be absent when reading.
const RecordSpec<Sample>& record_spec(Of<Sample>) {
  static const RecordSpec<Sample> spec("struct Sample",
                                       {
                                           field<&Sample::text, kind::Text>("text"),
                                           field<&Sample::note, kind::OptionalText>("note"),
                                           field<&Sample::count, kind::I64>("count"),
                                           field<&Sample::limit, kind::OptionalI64>("limit"),
                                           field<&Sample::minutes, kind::U32>("minutes"),
                                           field<&Sample::revision, kind::U64>("revision"),
                                           field<&Sample::idle, kind::OptionalU64>("idle"),
                                           field<&Sample::flag, kind::Bool>("flag"),
                                           field<&Sample::bytes, kind::Bytes>("bytes"),
                                           field<&Sample::shade, kind::Enum<Shade>>("shade"),
                                           field<&Sample::names, kind::Array<kind::Text>>("names"),
                                           field<&Sample::part, kind::Record<Part>>("part"),
                                           field<&Sample::parts, kind::RecordArray<Part>>("parts"),
                                           field<&Sample::ratio, Ratio>("ratio"),
                                       });
  return spec;
}

const RecordSpec<Nothing>& record_spec(Of<Nothing>) {
  static const RecordSpec<Nothing> spec("struct Nothing", {});
  return spec;
}

// Index 0 keeps the defaults, 1 holds extreme values and 2 holds values JSON cannot express
// directly. The tests pick samples by these positions.
std::vector<Sample> awkward_samples() {
  // The explicit length is needed because the second character is a zero byte, at which a plain
  // literal would end.
  const std::string control("a\x00\x01\x1f\x7f\b\f\n\r\t", 10);
  std::vector<Sample> samples(3);
  // This reference stays valid because the vector already has its final size and is not grown
  // afterwards.
  Sample& full = samples[1];
  full.text = "q\"uote\\back/slash";
  full.note = control;
  // The ends of each integer range catch a writer that goes through a narrower or differently
  // signed type.
  full.count = std::numeric_limits<std::int64_t>::min();
  full.limit = std::numeric_limits<std::int64_t>::max();
  full.minutes = std::numeric_limits<std::uint32_t>::max();
  full.revision = std::numeric_limits<std::uint64_t>::max();
  // An optional that holds zero, which has to be written as 0 and not as null.
  full.idle = 0;
  full.flag = true;
  full.bytes = {0, 255, 7};
  full.shade = Shade::kDark;
  // Valid multi-byte text, then bytes that are not UTF-8 (0xff never occurs in it, and 0xc3 lacks
  // its continuation byte), then an empty string.
  full.names = {"Монтажёр ✓ \xF0\x9F\x8E\xAC", std::string("bad\xff utf\xc3", 10), ""};
  // Long runs in which each character needs escaping make the output much longer than the input.
  full.part = {std::string(300, '\x01'), -1};
  full.parts = {{std::string(100, '"') + std::string(100, '\\'), std::nullopt},
                {std::string(257, '\xff'), 5}};
  // A whole number held as a double; the reader and writer must keep it apart from an integer.
  full.ratio = 1.7e9;
  samples[2].ratio = std::nan("");
  // These three bytes follow the UTF-8 bit pattern but encode a surrogate, which UTF-8 forbids.
  samples[2].note = std::string("\xed\xa0\x80", 3);
  return samples;
}

// The streamed writer, the ordered tree and nlohmann's own conversion of a record all
// give the bytes of write_json over the tree, whatever the values.
TEST(RecordWriting, StreamedTextMatchesTheTreeForEveryKind) {
  const auto samples = awkward_samples();
  for (const Sample& sample : samples) {
    // The tree written by write_json is the reference that the other routes are compared with.
    const OrderedValue tree = record_to_json(sample);
    EXPECT_EQ(write_record_json(sample), write_json(tree));
    EXPECT_EQ(write_json(OrderedValue(sample)), write_json(tree));
  }
  // A literal text as well, because the comparisons above would still pass if all routes shared
  // the same mistake.
  EXPECT_EQ(write_record_json(samples[0]),
            R"({"text":"","note":null,"count":0,"limit":null,"minutes":0,"revision":0,)"
            R"("idle":null,"flag":false,"bytes":[],"shade":"light","names":[],)"
            R"("part":{"name":"","size":null},"parts":[],"ratio":0.0})");
  EXPECT_EQ(write_json(OrderedValue(samples)),
            write_json(kind::RecordArray<Sample>::to_json(samples)));
  EXPECT_EQ(write_record_json(Nothing{}), "{}");
  EXPECT_EQ(write_json(record_to_json(Nothing{})), "{}");
}

// What is written reads back into the same record, through the same field list.
TEST(RecordWriting, WrittenTextReadsBackThroughTheSameFields) {
  // The strings replaced below include those with invalid UTF-8, which could not come back
  // unchanged from JSON text. The extreme numbers stay in place.
  Sample sample = awkward_samples()[1];
  sample.note = "plain";
  sample.names = {"a", "b"};
  sample.parts[1].name = "ok";
  auto read = parse_record_text(write_record_json(sample), RecordOf<Sample>::spec());
  // Stops the test on failure, since the next line reads the record out of the result.
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, sample);
  // The other fields may be absent, so the only refusal is the bad array element, located at the 7
  // in column 15.
  auto refused = parse_record_text(R"({"names":["a",7]})", RecordOf<Sample>::spec());
  EXPECT_EQ(refused.error(), "invalid type: integer `7`, expected a string at line 1 column 15");
}

}  // namespace
}  // namespace cutloom::json
