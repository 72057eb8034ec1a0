/*
 * Checks the JSON text parser: which texts it accepts, which kind each number becomes, and the
 * message, line and column of a failure. Most tests reduce a parse to "ok" or its error text and
 * compare that. One test drives the reader by hand, skipping a value and then checking that the
 * text ends, and the last feeds it random edits of a valid text. Columns start at 1, and running
 * out of input names the last character read, so empty text reports column 0.
 */
#include "json/text_reader.h"

#include <random>

#include <gtest/gtest.h>

#include "json/writer.h"

namespace cutloom::json {
namespace {

std::string parse_outcome(std::string_view text) {
  auto value = parse_json_text(text);
  if (!value) return value.error();
  return "ok";
}

TEST(TextReader, SyntaxFailuresNameTheRightPosition) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.a", "invalid number at line 1 column 3"},
      {"1e", "invalid number at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12g4")", "invalid escape at line 1 column 7"},
      {R"("\u12")", "EOF while parsing a string at line 1 column 6"},
      {R"("\ud800")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xc3\"", "invalid unicode code point at line 1 column 3"},
      {"\n\n  x", "expected value at line 3 column 3"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
      {"}", "expected value at line 1 column 1"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(parse_outcome(text), message) << text;
}

TEST(TextReader, ReadsValuesWithTheNumberKindsOfTheirText) {
  auto value = parse_json_text(
      " {\"n\":[1,-2,3.5,-0,18446744073709551615,18446744073709551616,1e-400],"
      "\"s\":\"a\\\"\\u00e9\\ud83c\\udfac/\",\"t\":true,\"z\":null,\"o\":{}} \n");
  // The lines below read from the result, so a failed parse has to end the test here.
  ASSERT_TRUE(value.has_value()) << value.error();
  const Value& n = (*value)["n"];
  EXPECT_TRUE(n[0].is_number_unsigned());
  // Unsigned numbers also count as integers, so both checks are needed to show that -2 is stored
  // as signed.
  EXPECT_TRUE(n[1].is_number_integer() && !n[1].is_number_unsigned());
  EXPECT_EQ(n[1].get<std::int64_t>(), -2);
  EXPECT_TRUE(n[2].is_number_float());
  EXPECT_TRUE(n[3].is_number_float());  // -0 has no integer form
  // Checked by the sign bit because -0.0 compares equal to 0.0.
  EXPECT_TRUE(std::signbit(n[3].get<double>()));
  // The largest unsigned 64-bit value stays an integer; the next element is one greater and falls
  // back to floating point.
  EXPECT_EQ(n[4].get<std::uint64_t>(), 18446744073709551615ull);
  EXPECT_TRUE(n[5].is_number_float());
  // Too small for a double becomes zero, while too large, such as 1e400, is an error.
  EXPECT_EQ(n[6].get<double>(), 0.0);
  EXPECT_EQ((*value)["s"], "a\"é\xF0\x9F\x8E\xAC/");
  EXPECT_EQ((*value)["t"], true);
  EXPECT_TRUE((*value)["z"].is_null());
  EXPECT_TRUE((*value)["o"].is_object());
}

TEST(TextReader, IntegerBoundsFollowTheSignedAndUnsignedRanges) {
  // The lowest signed 64-bit value is still an integer; one less becomes floating point instead of
  // an error.
  auto low = parse_json_text("-9223372036854775808");
  ASSERT_TRUE(low.has_value());
  EXPECT_TRUE(low->is_number_integer() && !low->is_number_unsigned());
  auto below = parse_json_text("-9223372036854775809");
  ASSERT_TRUE(below.has_value());
  EXPECT_TRUE(below->is_number_float());
}

TEST(TextReader, NestingStopsAtTheLimitWithoutExhaustingTheStack) {
  // 127 levels are the most that is accepted; the 128th opening bracket is refused as soon as it
  // is met.
  EXPECT_EQ(parse_outcome(std::string(127, '[') + std::string(127, ']')), "ok");
  EXPECT_EQ(parse_outcome(std::string(128, '[') + std::string(128, ']')),
            "recursion limit exceeded at line 1 column 128");
  // Refused at the same column however many brackets follow, so the depth of the recursion does
  // not grow with the input.
  EXPECT_EQ(parse_outcome(std::string(1'000'000, '[')),
            "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 200; ++i) objects += "{\"a\":";
  // Each opening piece is five characters long, so the 128th brace stands at 127 * 5 + 1 = 636.
  EXPECT_EQ(parse_outcome(objects), "recursion limit exceeded at line 1 column 636");
}

// parse_record_text differs here: it refuses a repeated field.
TEST(TextReader, RepeatedKeysKeepTheLastValue) {
  auto value = parse_json_text(R"({"id":"a","id":"b"})");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ((*value)["id"], "b");
}

// Skipping is not the same as parsing: "[1,]" gives "expected value" instead of "trailing comma",
// and 1e400 passes because its size is not checked.
TEST(TextReader, SkippingAValueChecksItsSyntaxWithoutDepthLimit) {
  const std::pair<std::string, const char*> cases[] = {
      {R"([1, {"a": [true, null, "x\"y", -2.5e3]}] )", "ok"},
      {std::string(5000, '[') + std::string(5000, ']'), "ok"},
      {"[1,]", "expected value at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[01]", "invalid number at line 1 column 3"},
      {"[1e400]", "ok"},
      {"[\"a", "EOF while parsing a string at line 1 column 3"},
      {"[\"a\tb\"]",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[[]", "EOF while parsing a list at line 1 column 3"},
  };
  for (const auto& [text, message] : cases) {
    TextReader reader(text);
    auto skipped = reader.ignore_value();
    // The end is checked only after a successful skip, so the first error is kept. Trailing spaces
    // are allowed, as in the first row.
    if (skipped) skipped = reader.end();
    EXPECT_EQ(skipped ? "ok" : skipped.error().text(), message) << text.substr(0, 40);
  }
}

// Mutations of a valid text: whatever the parser makes of them, it must not crash, every
// failure must carry a position, and what it accepts must write and read back the same.
TEST(TextReader, MutatedTextsFailCleanlyOrRoundTrip) {
  const std::string seed =
      R"({"a":[1,-2,3.5e-3,true,false,null],"b":{"c":"x\"\u00e9\ud83c\udfac"},"d":[[{}]]})";
  const char alphabet[] = "{}[]\",:-+.eE0123456789tfnul \n\t\\u\x01\xff\xc3";
  // A fixed seed and a generator whose output the standard defines give the same texts on each
  // run, so a failure can be repeated.
  std::mt19937 random(20261221);
  for (int round = 0; round < 4000; ++round) {
    std::string text = seed;
    int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      // May equal the length, which lets an insertion append at the end; the other two edits then
      // do nothing.
      std::size_t at = random() % (text.size() + 1);
      // The size is reduced by one to leave out the zero byte that ends the literal.
      char c = alphabet[random() % (sizeof alphabet - 1)];
      switch (random() % 3) {
        case 0:
          text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        default:
          if (at < text.size()) text[at] = c;
      }
    }
    auto value = parse_json_text(text);
    if (!value) {
      EXPECT_NE(value.error().find(" at line "), std::string::npos) << text;
      continue;
    }
    // The first writing may change the spelling of the text, so the second is compared with the
    // first and not with the input.
    auto again = parse_json_text(write_json(*value));
    ASSERT_TRUE(again.has_value()) << text << " -> " << again.error();
    EXPECT_EQ(write_json(*again), write_json(*value)) << text;
  }
}

}  // namespace
}  // namespace cutloom::json
