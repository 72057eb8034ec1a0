// ChannelSender: a page's progress channel as a command body receives it, and the
// `channel` value that reads one from a call's arguments ({"__cutloomChannel": n}).
//
// Every message a body sends is posted to the event loop and delivered to the calling
// window's page in the order sent, with the page bridge's index; the end marker follows
// once the last copy of the sender is gone, but only when the body ran: a call refused
// before its body (a later argument, the window guard) writes nothing to the page. No
// send waits for the event loop, so a download's reports never stall on it, and a send
// to a page that has gone fails in the shell and is dropped. Copies share one channel
// and may be used from any thread; no lock is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/command.h"
#include "common/result.h"
#include "shell/app.h"

namespace cutloom::commands {

class ChannelSender {
 public:
  ChannelSender(shell::App& app, std::string window, std::uint64_t channel);

  // Posts one message; a failed delivery is ignored.
  void send(const shell::Payload& message) const;
  // Called by the dispatcher just before the body runs: from then on the channel is
  // closed with its end marker when the last copy goes.
  void open() const;

  std::uint64_t id() const;

 private:
  struct Line;
  std::shared_ptr<Line> line_;
};

// The key of the only member of a channel reference.
inline constexpr std::string_view kChannelKey = "__cutloomChannel";

// The channel id of a reference object, or the reason it is none.
Result<std::uint64_t> channel_id_of(const nlohmann::json& value);

namespace take {

struct Channel {
  using type = ChannelSender;
  std::string_view key;
  Result<type> operator()(const CallContext& call) const;
};

}  // namespace take

inline take::Channel channel(std::string_view key) { return {key}; }

}  // namespace cutloom::commands
