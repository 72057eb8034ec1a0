// ErrorLines: captures the standard-error lines written while it lives, for tests that
// check what a background failure wrote.
#pragma once

#include <string>
#include <vector>

#include "common/error_line.h"

namespace cutloom::testing {

struct ErrorLines {
  ErrorLines() {
    set_error_line_sink([this](const std::string& line) { lines.push_back(line); });
  }
  ~ErrorLines() { set_error_line_sink({}); }
  ErrorLines(const ErrorLines&) = delete;
  ErrorLines& operator=(const ErrorLines&) = delete;
  std::vector<std::string> lines;
};

}  // namespace cutloom::testing
