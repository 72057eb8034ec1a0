// Checks on a JSON text that run before anything parses it.
//
// The recursive parser takes one stack frame per level of nesting, so a crafted text of
// a hundred thousand brackets must be refused by a flat scan first. Used by the page
// message road (shell/page_bridge.h) and the command bridge's arguments
// (commands/bridge.h). Pure functions; no locks.
#pragma once

#include <cstddef>
#include <string_view>

namespace cutloom::json {

// The deepest nesting of arrays and objects, counted outside strings. Brackets that do
// not balance are the parser's business; this only bounds how deep it would go.
std::size_t nesting_depth(std::string_view text);

}  // namespace cutloom::json
