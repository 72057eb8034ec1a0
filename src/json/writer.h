// The JSON writer: compact text with the escaping the pages and the stored settings use.
//
// Only `"`, `\` and the control characters U+0000..U+001F are escaped (\b \f \n \r \t,
// otherwise \u00xx in lower-case hex); everything else, non-ASCII included, is written
// as UTF-8. Ill-formed UTF-8 in a string is written with U+FFFD in its place rather
// than refused, so writing never fails. Objects keep their key order, so records built
// as ordered_json (json/record.h) come out with their keys in declared order.
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace cutloom::json {

using OrderedValue = nlohmann::ordered_json;

std::string write_json(const OrderedValue& value);
std::string write_json(const nlohmann::json& value);

// Appends `text` as a quoted, escaped JSON string.
void append_quoted(std::string& out, std::string_view text);

}  // namespace cutloom::json
