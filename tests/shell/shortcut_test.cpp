/*
 * Parses typed shortcut texts and checks the result in two ways: the accepted ones through both of
 * their written forms, the others by the parser returning nothing.
 */
#include "shell/shortcut.h"

#include <gtest/gtest.h>

namespace cutloom::shell {
namespace {

TEST(Shortcut, ParsesThePaletteChoicesToCanonicalAndAcceleratorForms) {
  struct Case {
    const char* text;
    const char* canonical;
    const char* accelerator;
  };
  // The "alt+control+k" row shows that letter case, modifier order and the longer name "control"
  // do not matter, as it comes out as Ctrl+Alt+K.
  const Case cases[] = {
      {"Ctrl+K", "Ctrl+K", "<Ctrl>K"},
      {"Ctrl+Shift+K", "Ctrl+Shift+K", "<Ctrl><Shift>K"},
      {"Ctrl+Alt+L", "Ctrl+Alt+L", "<Ctrl><Alt>L"},
      {"Ctrl+Alt+K", "Ctrl+Alt+K", "<Ctrl><Alt>K"},
      {"Ctrl+Alt+Space", "Ctrl+Alt+Space", "<Ctrl><Alt>space"},
      {"Ctrl+Alt+F9", "Ctrl+Alt+F9", "<Ctrl><Alt>F9"},
      {"alt+control+k", "Ctrl+Alt+K", "<Ctrl><Alt>K"},
      {"Super+Enter", "Super+Enter", "<Super>Return"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_shortcut(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(canonical_text(*parsed), c.canonical) << c.text;
    EXPECT_EQ(accelerator_text(*parsed), c.accelerator) << c.text;
  }
}

TEST(Shortcut, RefusesTextsThatNameNoShortcut) {
  // F0 and F25 probe function key numbers at both ends, and F09 differs from the accepted F9 only
  // by its leading zero.
  for (const char* text : {"", "K", "Ctrl+", "+K", "Ctrl+Ctrl+K", "Ctrl+K+L", "Hyper+K", "Ctrl+F0",
                           "Ctrl+F25", "Ctrl+F09", "Ctrl+KK", "Ctrl++"}) {
    EXPECT_FALSE(parse_shortcut(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace cutloom::shell
