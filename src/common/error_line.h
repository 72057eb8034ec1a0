// The standard-error line writer: background failures are written as one line, a fixed
// prefix naming the activity followed by the message ("Tracker: ...").
//
// One write(2) per line, so lines of different threads never interleave. Tests redirect
// the sink to capture lines. Any thread; no lock of the caller is needed.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace cutloom {

// Writes prefix + message + "\n" to the current sink (standard error by default).
void write_error_line(std::string_view prefix, std::string_view message);

// Replaces the sink for tests; an empty function restores standard error. Returns the
// previous sink.
using ErrorLineSink = std::function<void(const std::string& line)>;
ErrorLineSink set_error_line_sink(ErrorLineSink sink);

}  // namespace cutloom
