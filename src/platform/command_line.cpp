#include "platform/command_line.h"

namespace cutloom::platform {

std::string quote_argument(std::string_view argument) {
  const bool enclose = argument.empty() || argument.find_first_of(" \t") != std::string_view::npos;
  std::string out;
  out.reserve(argument.size() + 2);
  if (enclose) out += '"';
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // n backslashes before a quote stand for n/2 of them and an open quote; 2n+1
      // stand for n backslashes and the quote itself.
      out.append(2 * backslashes + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // Before the closing quote the backslashes must be doubled, or the last of them would
  // escape it; without a closing quote they stand for themselves.
  out.append(enclose ? 2 * backslashes : backslashes, '\\');
  if (enclose) out += '"';
  return out;
}

std::string build_command_line(std::string_view program,
                               const std::vector<std::string>& arguments) {
  // A Windows path holds no double quote, so the program needs no escaping.
  std::string line;
  line += '"';
  line += program;
  line += '"';
  for (const auto& argument : arguments) {
    line += ' ';
    line += quote_argument(argument);
  }
  return line;
}

}  // namespace cutloom::platform
