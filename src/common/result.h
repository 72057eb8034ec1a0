// Result<T>: the value of an operation that can fail, or the text of its failure.
//
// Every fallible function of the back end returns one of these; the message is made
// where the failure is found (the user's Russian sentence, the store's own text or the
// English text of the command layer) and passed on unchanged. Exceptions never cross a
// module boundary. Pure header; no locks.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace cutloom {

template <class T>
using Result = std::expected<T, std::string>;

// Result of an operation without a value.
using Status = Result<void>;

// The failure side, so that `return fail("...")` reads as what it does.
inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

inline Status ok() { return {}; }

}  // namespace cutloom

// Propagates the failure of an expression returning Result<...>; on success the
// expression's value is discarded. For use inside functions that return a Result.
#define CUTLOOM_TRY(expr)                                             \
  do {                                                                \
    auto cutloom_try_result_ = (expr);                                \
    if (!cutloom_try_result_) {                                       \
      return ::cutloom::fail(std::move(cutloom_try_result_).error()); \
    }                                                                 \
  } while (false)
