// Result<T>: the value of an operation that can fail, or the text of its failure.
//
// Every fallible function of the back end returns one of these; the message is made
// where the failure is found (the user's Russian sentence, the store's own text or the
// English text of the command layer) and passed on unchanged. Exceptions never cross a
// module boundary. Pure header; no locks.
#pragma once

#include <expected>
#include <string>
#include <type_traits>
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

namespace cutloom::detail {
// What CUTLOOM_TRY yields: the value moved out of a successful result, or nothing.
template <class T>
T try_value(Result<T>& result) {
  if constexpr (std::is_void_v<T>) {
    return;
  } else {
    return std::move(*result);
  }
}
}  // namespace cutloom::detail

// Propagates the failure of an expression returning Result<...> and otherwise yields its
// value, so that the common two lines become one:
//
//   auto statement = CUTLOOM_TRY(db.prepare(sql));
//   CUTLOOM_TRY(statement.bind(1, id));
//
// For use inside functions (and lambdas) that return a Result. It is a g++ statement
// expression, which every compiler this project builds with (g++ and mingw-w64 g++) has.
// The expression is evaluated once and its result copied, so a named result passed in
// stays as it was.
#define CUTLOOM_TRY(expr)                                             \
  ({                                                                  \
    auto cutloom_try_result_ = (expr);                                \
    if (!cutloom_try_result_) {                                       \
      return ::cutloom::fail(std::move(cutloom_try_result_).error()); \
    }                                                                 \
    ::cutloom::detail::try_value(cutloom_try_result_);                \
  })
