// Reply: the one answer to a page's pending call.
//
// The bridge makes a Reply around its way back to the page and hands it to the command
// layer, which resolves it with the JSON text of a result or rejects it with a message
// (sent as one JSON string). A Reply answers exactly once: later answers are ignored,
// and a Reply destroyed unanswered (a call dropped on the way, for example by the task
// runtime's shutdown) answers with its drop text. Moves between threads freely; a single
// Reply must not be used by two threads at once. No locks.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace cutloom::commands {

// What the page's call receives: resolved with a JSON value, or rejected with one.
struct Answer {
  bool resolved = false;
  std::string json;

  bool operator==(const Answer&) const = default;
};

using AnswerSink = std::move_only_function<void(Answer)>;

class Reply {
 public:
  Reply() = default;
  explicit Reply(AnswerSink sink) : sink_(std::move(sink)) {}
  Reply(Reply&& other) noexcept;
  Reply& operator=(Reply&& other) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  // json_text must be one well-formed JSON value.
  void resolve(std::string json_text);
  void reject(std::string_view message);
  void answer(Answer answer);

  // Whether this Reply can still answer (it holds a sink that was not used yet).
  bool pending() const { return static_cast<bool>(sink_); }

  void set_drop_text(std::string text) { drop_text_ = std::move(text); }

 private:
  AnswerSink sink_;
  std::string drop_text_ = "the call was dropped before it was answered";
};

// A text as one JSON string; ill-formed UTF-8 is replaced by U+FFFD.
std::string json_string(std::string_view text);

// The answer of a failed call.
Answer rejection(std::string_view message);

}  // namespace cutloom::commands
