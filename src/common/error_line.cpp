/*
 * Builds the whole line first, then hands it to the installed sink or to standard error under one
 * mutex. The mutex stays held while the sink runs, so a sink must not write an error line or
 * replace the sink itself.
 */
#include "common/error_line.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

namespace cutloom {
namespace {

std::mutex& sink_mutex() {
  static std::mutex mutex;
  return mutex;
}

ErrorLineSink& current_sink() {
  static ErrorLineSink sink;
  return sink;
}

void write_all(int fd, const std::string& line) {
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Any failure but an interruption drops the rest of the line.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

void write_error_line(std::string_view prefix, std::string_view message) {
  std::string line;
  line.reserve(prefix.size() + message.size() + 1);
  line.append(prefix).append(message).push_back('\n');
  std::lock_guard lock(sink_mutex());
  if (current_sink()) {
    current_sink()(line);
  } else {
    write_all(STDERR_FILENO, line);
  }
}

ErrorLineSink set_error_line_sink(ErrorLineSink sink) {
  std::lock_guard lock(sink_mutex());
  return std::exchange(current_sink(), std::move(sink));
}

}  // namespace cutloom
