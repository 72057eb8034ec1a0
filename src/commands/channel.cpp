#include "commands/channel.h"

#include <optional>
#include <utility>

#include "json/reader.h"

namespace cutloom::commands {

struct ChannelSender::Line {
  shell::App& app;
  std::string window;
  std::uint64_t channel;
  std::atomic<std::uint64_t> next_index{0};
  std::atomic<bool> opened{false};

  // Null: the end marker.
  void post(std::uint64_t index, std::optional<shell::Payload> message) {
    // Posted, never waited for: the loop delivers in posting order, and the page puts
    // messages of several threads back in index order.
    app.post_to_loop(
        [&app = app, window = window, channel = channel, index, message = std::move(message)] {
          (void)app.send_channel_message(window, channel, index, message ? &*message : nullptr);
        });
  }

  ~Line() {
    if (opened.load()) post(next_index.fetch_add(1), std::nullopt);
  }
};

ChannelSender::ChannelSender(shell::App& app, std::string window, std::uint64_t channel)
    : line_(std::make_shared<Line>(app, std::move(window), channel)) {}

void ChannelSender::send(const shell::Payload& message) const {
  line_->post(line_->next_index.fetch_add(1), message);
}

void ChannelSender::open() const { line_->opened.store(true); }

std::uint64_t ChannelSender::id() const { return line_->channel; }

Result<std::uint64_t> channel_id_of(const nlohmann::json& value) {
  constexpr std::string_view expected = "a channel reference";
  if (!value.is_object() || value.size() != 1 || !value.contains(kChannelKey)) {
    return fail(json::invalid_type(json::describe_found(value), expected));
  }
  const auto& id = value.at(kChannelKey);
  if (!id.is_number_unsigned() || id.get<std::uint64_t>() == 0) {
    return fail(json::invalid_value(json::describe_found(id), expected));
  }
  return id.get<std::uint64_t>();
}

namespace take {

Result<ChannelSender> Channel::operator()(const CallContext& call) const {
  if (call.arguments.is_bytes_payload()) {
    return fail(
        json::argument_error(call.command, key, json::bytes_payload_detail(call.command, key)));
  }
  const auto* value = call.arguments.find(key);
  if (value == nullptr) {
    return fail(
        json::argument_error(call.command, key, json::missing_key_detail(call.command, key)));
  }
  auto id = channel_id_of(*value);
  if (!id) return fail(json::argument_error(call.command, key, id.error()));
  // The page's messages go back to the window that called; a call from no window has no
  // page to answer.
  if (call.window.empty() || call.app == nullptr) {
    return fail(json::argument_error(call.command, key, "the call has no page to send to"));
  }
  return ChannelSender(*call.app, std::string(call.window), *id);
}

}  // namespace take
}  // namespace cutloom::commands
