/*
 * Compares the exact text that write_json and format_float produce with hand-written expectations:
 * escaping, malformed UTF-8, key order and number forms. Whole outputs are compared, so one extra
 * space or a different escape fails a test, and the tests share no state.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

namespace cutloom::json {
namespace {

TEST(Writer, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  // The explicit length 4 carries the leading NUL into the fourth text; 0x7f comes out as it went
  // in.
  const std::pair<std::string, const char*> cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"Монтажёр ✓", "\"Монтажёр ✓\""},
      {"\xF0\x9F\x8E\xAC", "\"\xF0\x9F\x8E\xAC\""},
  };
  for (const auto& [text, written] : cases) EXPECT_EQ(write_json(OrderedValue(text)), written);
}

TEST(Writer, IllFormedUtf8IsReplacedInsteadOfThrowing) {
  // The literal is split because \xffb would be read as one longer hex escape.
  EXPECT_EQ(write_json(OrderedValue(std::string("a\xff"
                                                "b\xc3"))),
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\"");
  nlohmann::json keyed = {{std::string("k\xfe"), 1}};
  EXPECT_EQ(write_json(keyed), "{\"k\xEF\xBF\xBD\":1}");
}

TEST(Writer, CompactWithKeysInInsertionOrder) {
  OrderedValue record;
  record["zeta"] = 1;
  record["alpha"] = nullptr;
  record["mid"] = {true, -3, 18446744073709551615ull, 2.5, 1e300, "x"};
  record["empty"] = OrderedValue::object();
  EXPECT_EQ(
      write_json(record),
      R"({"zeta":1,"alpha":null,"mid":[true,-3,18446744073709551615,2.5,1e300,"x"],"empty":{}})");
}

TEST(FoundTexts, FloatsUseShortestDigitsWithPlainOrExponentForm) {
  // The switch to an exponent falls between 1e15 and 1e16 above, and between 1e-5 and 1e-6 below.
  const std::pair<double, const char*> cases[] = {
      {1.7e9, "1700000000.0"},
      {0.5, "0.5"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e300, "1.5e300"},
      {0.0001, "0.0001"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {1.25e-7, "1.25e-7"},
      {123.456, "123.456"},
      {-2.5, "-2.5"},
      {5e-324, "5e-324"},
  };
  for (auto [value, text] : cases) EXPECT_EQ(format_float(value), text) << value;
}

}  // namespace
}  // namespace cutloom::json
