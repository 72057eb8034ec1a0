// UUID version 4: random identifiers for projects, worksets, temporary file names.
//
// Drawn from the system's random source (common/random_bytes.h); safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace cutloom {

// A new random UUID in its canonical lower-case text form (8-4-4-4-12 hex digits).
std::string new_uuid_v4();

// Whether a text is a UUID in canonical form (either letter case).
bool is_uuid_text(std::string_view text);

}  // namespace cutloom
