/*
 * Pins the string helpers to fixed inputs; the tests share no state and can run in any order.
 * Exact bytes are written as hex escapes and the rest as literal text, so the source has to be
 * compiled as UTF-8. The UTF-16 to UTF-8 direction has a strict and a lossy form: the strict one
 * gives no value for bad input, and the lossy one puts U+FFFD, the bytes EF BF BD, in place of
 * what it cannot convert.
 */
#include "common/text.h"

#include <gtest/gtest.h>

namespace cutloom::text {
namespace {

TEST(Text, Utf8Validity) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"Монтажёр", true},
      {"\xF0\x9F\x8E\xAC", true},   // U+1F3AC
      {"\xC0\xAF", false},          // overlong '/'
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"abc\xE2\x82", false},       // truncated
      {"\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Text, LossyDecodingReplacesEachBadSequence) {
  EXPECT_EQ(lossy_utf8("ok"), "ok");
  // The literal is split because a hex escape takes every hex digit after it: \xFFb would be read
  // as a single number too large for a char.
  EXPECT_EQ(lossy_utf8("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  // Two replacements, not one: C0 cannot start a character and is replaced alone, which leaves AF
  // as a stray continuation byte with a replacement of its own.
  EXPECT_EQ(lossy_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Text, Utf16RoundTrip) {
  const std::string source = "Blender Foundation \xF0\x9F\x8E\xAC Звук";
  auto wide = utf8_to_utf16(source);
  ASSERT_TRUE(wide);
  EXPECT_EQ(utf16_to_utf8(*wide), source);
  EXPECT_FALSE(utf8_to_utf16("\xFF"));
  // A high surrogate with no low one after it. The strict conversion refuses the whole string,
  // while the lossy one replaces that unit and keeps a and b.
  const std::u16string lone = {u'a', static_cast<char16_t>(0xD800), u'b'};
  EXPECT_FALSE(utf16_to_utf8(lone));
  EXPECT_EQ(utf16_to_utf8_lossy(lone),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(Text, LowerCaseUsesFullUnicodeMapping) {
  EXPECT_EQ(to_lower("VEGAS Pro 21.EXE"), "vegas pro 21.exe");
  EXPECT_EQ(to_lower("ЗВУК"), "звук");
  EXPECT_EQ(to_lower("ÀÉÎ"), "àéî");
  // U+0130 LATIN CAPITAL LETTER I WITH DOT ABOVE lowers to "i" + U+0307 in the full mapping.
  EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87");
  // Capital sigma lowers to the final form at the end of a word only.
  EXPECT_EQ(to_lower("ΟΔΟΣ ΣΑ"), "οδο\xCF\x82 \xCF\x83α");
}

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space("  name\t\n"), "name");
  EXPECT_EQ(trim_white_space("\xE3\x80\x80имя\xC2\xA0"), "имя");  // ideographic space, NBSP
  EXPECT_EQ(trim_white_space(" \t "), "");
  EXPECT_EQ(trim_white_space("a b"), "a b");
  // U+200B ZERO WIDTH SPACE is not White_Space.
  EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");
}

TEST(Text, CodePointsAreCountedNotBytes) {
  EXPECT_EQ(code_point_count(""), 0u);
  EXPECT_EQ(code_point_count("abc"), 3u);
  // Eight Cyrillic letters take 16 bytes, so a byte count would fail here.
  EXPECT_EQ(code_point_count("Монтажёр"), 8u);
  EXPECT_EQ(code_point_count("\xF0\x9F\x8E\xAC"), 1u);
}

TEST(Text, NulIsFound) {
  EXPECT_FALSE(has_nul("C:\\a.exe"));
  // The length is given because construction from a bare literal stops at the NUL: four
  // characters, the NUL, then four more make 9.
  EXPECT_TRUE(has_nul(std::string("C:\\a\0.exe", 9)));
}

TEST(Text, MarkupEscapeShowsTheTextAsWritten) {
  EXPECT_EQ(escape_markup("A & <B>"), "A &amp; &lt;B&gt;");
  EXPECT_EQ(escape_markup("\"it's\" · Монтаж"), "&quot;it&apos;s&quot; · Монтаж");
  // An ampersand is escaped even where it already begins an entity; otherwise this text would be
  // displayed as a bare &.
  EXPECT_EQ(escape_markup("&amp;"), "&amp;amp;");
}

TEST(Text, ControlCharactersAndTheFirstVisibleOne) {
  // Tab, DEL and U+0080 to U+009F count as controls. U+00A0 is the first code point past that
  // range and checks its upper edge.
  const std::vector<std::pair<std::string, bool>> controls = {
      {"plain", false},    {"a\tb", true},     {std::string("a\0b", 3), true},
      {"\x7F", true},      {"\xC2\x85", true}, {"\xC2\x9F", true},
      {"\xC2\xA0", false}, {"Жж", false}};
  for (const auto& [value, expected] : controls) {
    EXPECT_EQ(has_control_character(value), expected) << value;
  }
  // White space and controls are skipped alike, in whatever order they are mixed, before = is
  // reached.
  EXPECT_EQ(first_visible_code_point(" \t\x01\xC2\xA0\u3000=x"), U'=');
  EXPECT_EQ(first_visible_code_point("\xC2\x85Ж"), U'Ж');
  EXPECT_EQ(first_visible_code_point(" \t"), std::nullopt);
}

}  // namespace
}  // namespace cutloom::text
