// The Windows command line of a process start: the rule by which the started program's
// C runtime (CommandLineToArgvW, the MSVC startup code) splits the line back into exactly
// the arguments we meant.
//
// The rule is Windows', but it is plain text work, so it is kept free of the platform and
// tested everywhere; only the Win32 process start uses it. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cutloom::platform {

// One argument as it must stand on the line: enclosed in double quotes when it is empty
// or holds a space or a tab; every double quote escaped with a backslash, the backslashes
// before it doubled, and the backslashes before a closing quote doubled, so that no
// argument can end early or swallow the ones after it.
std::string quote_argument(std::string_view argument);

// The program path in double quotes, then each argument quoted, separated by one space.
std::string build_command_line(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace cutloom::platform
