#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/argument_lists.h"

namespace cutloom::platform {
namespace {

// How a program's startup code splits its command line (the rules CommandLineToArgvW and
// the MSVC runtime share since 2008): the program name up to the next quote or blank,
// then per argument 2n backslashes before a quote give n and toggle quoting, 2n+1 give n
// and a literal quote, "" inside quotes gives a literal quote, other backslashes stand
// for themselves. The real function checks the same under Wine.
std::vector<std::string> split_like_windows(const std::string& line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  std::string program;
  if (i < line.size() && line[i] == '"') {
    ++i;
    while (i < line.size() && line[i] != '"') program += line[i++];
    if (i < line.size()) ++i;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') program += line[i++];
  }
  out.push_back(program);
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string argument;
    bool quoted = false;
    while (i < line.size()) {
      const char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        std::size_t n = 0;
        while (i < line.size() && line[i] == '\\') ++n, ++i;
        if (i < line.size() && line[i] == '"') {
          argument.append(n / 2, '\\');
          if (n % 2 == 1) {
            argument += '"';
            ++i;
          }
        } else {
          argument.append(n, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          argument += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      argument += c;
      ++i;
    }
    out.push_back(argument);
  }
  return out;
}

TEST(CommandLine, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string argument;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"--fast", "--fast"},
      {"", R"("")"},
      {"two words", R"("two words")"},
      {"tab\there", "\"tab\there\""},
      {R"(a"b)", R"(a\"b)"},
      {R"(")", R"(\")"},
      {R"(\")", R"(\\\")"},
      {R"(C:\Out Dir\)", R"("C:\Out Dir\\")"},
      {R"(C:\Out\)", R"(C:\Out\)"},
      {R"(say "hi" \\)", R"("say \"hi\" \\\\")"},
      {"line\nfeed", "line\nfeed"},
      {"Монтаж", "Монтаж"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote_argument(c.argument), c.quoted) << c.argument;
  }
}

TEST(CommandLine, StoredArgumentsAndAnExtraOneKeepTheirOrder) {
  const std::string line = build_command_line(R"(\\?\C:\Apps\Blender\blender.exe)",
                                              {"--factory-startup", "C:\\My Scenes", "x.blend"});
  EXPECT_EQ(line, R"("\\?\C:\Apps\Blender\blender.exe" --factory-startup "C:\My Scenes" x.blend)");
}

TEST(CommandLine, EveryArgumentListSplitsBackExactly) {
  const std::string program = R"(C:\Program Files\Tool\tool.exe)";
  auto lists = testing::awkward_argument_lists();
  for (auto& list : testing::random_argument_lists(20261226, 1000)) lists.push_back(list);
  for (const auto& arguments : lists) {
    auto expected = arguments;
    expected.insert(expected.begin(), program);
    ASSERT_EQ(split_like_windows(build_command_line(program, arguments)), expected)
        << build_command_line(program, arguments);
  }
}

}  // namespace
}  // namespace cutloom::platform
