#include "json/record.h"

#include <gtest/gtest.h>

namespace cutloom::json {
namespace {

// A record with required fields, an optional field without default and a defaulted
// one, as the transfer and application records have.
struct Move {
  std::string from;
  std::string to;
  std::int64_t seconds = 0;
  std::optional<std::string> note;
  bool all = false;
};

}  // namespace

template <>
struct RecordOf<Move> {
  static const RecordSpec<Move>& spec() {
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

std::string read_move(const char* arguments_text) {
  Value arguments = Value::parse(arguments_text);
  auto move = read_argument<kind::Record<Move>>("move_time", "move", Arguments(arguments));
  if (!move) return move.error();
  return write_json(kind::Record<Move>::to_json(*move));
}

TEST(Record, ObjectAndArrayFormsWithTheirRefusals) {
  const std::string prefix = "invalid args `move` for command `move_time`: ";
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
  Value arguments = Value::parse(R"({"moves":[["a","b",1,null],{"from":"c"}], "m":{}})");
  auto moves = read_argument<kind::RecordArray<Move>>("c", "moves", Arguments(arguments));
  EXPECT_EQ(moves.error(), "invalid args `moves` for command `c`: missing field `to`");
  auto not_array = read_argument<kind::RecordArray<Move>>("c", "m", Arguments(arguments));
  EXPECT_EQ(not_array.error(),
            "invalid args `m` for command `c`: invalid type: map, expected a sequence");
  Value good = Value::parse(R"({"moves":[]})");
  EXPECT_TRUE(read_argument<kind::RecordArray<Move>>("c", "moves", Arguments(good))->empty());
}

TEST(Record, TextFormPlacesRecordRefusalsAfterTheClosingBracket) {
  const auto& spec = RecordOf<Move>::spec();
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
    EXPECT_EQ(move ? "ok" : move.error(), message) << text;
  }
}

}  // namespace
}  // namespace cutloom::json

namespace cutloom::json {
namespace {

// A tagged record shaped like the session edits: one variant with a field, two without.
struct Cut {
  enum class Kind { kTrim, kExclude, kUndo } kind = Kind::kUndo;
  std::int64_t end_at = 0;
};
struct TrimBody {
  std::int64_t end_at = 0;
};

const RecordSpec<TrimBody>& trim_spec() {
  static const RecordSpec<TrimBody> spec(
      "struct variant Cut::Trim",
      {field<&TrimBody::end_at, kind::I64>("endAt", Missing::kRequired)});
  return spec;
}

template <Cut::Kind K>
Result<Cut> unit_cut(const Value& body) {
  CUTLOOM_TRY(read_unit_variant(body));
  return Cut{K};
}

const TaggedSpec<Cut>& cut_spec() {
  static const TaggedSpec<Cut> spec{"kind",
                                    "internally tagged enum Cut",
                                    {{"trim",
                                      [](const Value& body) -> Result<Cut> {
                                        auto trim = read_struct_variant(body, trim_spec());
                                        if (!trim) return fail(std::move(trim).error());
                                        return Cut{Cut::Kind::kTrim, trim->end_at};
                                      }},
                                     {"exclude", unit_cut<Cut::Kind::kExclude>},
                                     {"undo", unit_cut<Cut::Kind::kUndo>}}};
  return spec;
}

TEST(TaggedRecord, VariantsAndTheirRefusals) {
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
