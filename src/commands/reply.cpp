/*
 * Treats the sink as the right to answer: taking it out uses that right up, and an empty sink
 * turns later answers into no-ops. Resolving, rejecting, destroying and assigning over a pending
 * Reply all go through answer.
 */
#include "commands/reply.h"

#include <utility>

#include <nlohmann/json.hpp>

namespace cutloom::commands {

// A moved-from function has an unspecified state, so the source is emptied explicitly.
Reply::Reply(Reply&& other) noexcept
    : sink_(std::exchange(other.sink_, nullptr)), drop_text_(std::move(other.drop_text_)) {}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    if (sink_) reject(drop_text_);
    sink_ = std::exchange(other.sink_, nullptr);
    drop_text_ = std::move(other.drop_text_);
  }
  return *this;
}

Reply::~Reply() {
  if (sink_) reject(drop_text_);
}

void Reply::answer(Answer answer) {
  if (!sink_) return;
  // The sink is taken out first, so that an answer given from inside it is ignored.
  AnswerSink sink = std::exchange(sink_, nullptr);
  sink(std::move(answer));
}

void Reply::resolve(std::string json_text) { answer({true, std::move(json_text)}); }

void Reply::reject(std::string_view message) { answer(rejection(message)); }

std::string json_string(std::string_view text) {
  // Strict handling would throw on ill-formed UTF-8, and this also runs from the destructor.
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Answer rejection(std::string_view message) { return {false, json_string(message)}; }

}  // namespace cutloom::commands
