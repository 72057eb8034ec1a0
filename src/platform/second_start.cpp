/*
 * Flattens a second start into NUL-terminated texts and splits them again.
 */
#include "platform/second_start.h"

namespace cutloom::platform {

std::string encode_second_start(const SecondStart& start) {
  std::string payload = start.working_directory;
  payload.push_back('\0');
  for (const auto& argument : start.arguments) {
    payload += argument;
    payload.push_back('\0');
  }
  return payload;
}

std::optional<SecondStart> decode_second_start(std::string_view payload) {
  // The final NUL lets each find() below succeed. /w NUL a NUL gives folder /w and argument a; /w
  // NUL gives no arguments.
  if (payload.empty() || payload.back() != '\0') return std::nullopt;
  SecondStart start;
  std::size_t at = payload.find('\0');
  start.working_directory = std::string(payload.substr(0, at));
  for (++at; at < payload.size();) {
    const std::size_t end = payload.find('\0', at);
    start.arguments.emplace_back(payload.substr(at, end - at));
    at = end + 1;
  }
  return start;
}

}  // namespace cutloom::platform
