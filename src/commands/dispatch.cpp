/*
 * Looks a call's command up by name and runs it either on the calling thread or as a task of the
 * runtime. Both paths go through prepare, which must yield a body before anything runs, and both
 * end in the call's Reply. A blocking body is handed on once more, from its task to the runtime's
 * pool, and the Reply travels with it.
 */
#include "commands/dispatch.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace cutloom::commands {

namespace {

CallContext context_of(const Call& call) {
  return CallContext{
      call.command, call.window, call.app, call.states,
      call.arguments ? json::Arguments(*call.arguments) : json::Arguments::bytes_payload()};
}

Result<PreparedBody> prepare(const Command& command, const Call& call) {
  auto body = command.prepare(context_of(call));
  if (!body) return body;
  // Checked after preparation, so a call that fails both ways is rejected with the preparation's
  // error, not the guard's text.
  if (command.guard && call.window != command.guard->label) return fail(command.guard->text);
  return body;
}

void answer(Reply& reply, Result<std::string> outcome) {
  if (outcome) {
    reply.resolve(std::move(*outcome));
  } else {
    reply.reject(outcome.error());
  }
}

// A synchronous body has no task: its fault text names the command instead.
std::string sync_fault_text(const std::string& command) {
  // current_fault rethrows the exception in flight, so this may run only inside a catch block. The
  // id 0 never shows, as only the message is used.
  JobFault fault = current_fault(0);
  if (fault.message) {
    return fmt::format("command {} panicked with message {}", command, json_string(*fault.message));
  }
  return fmt::format("command {} panicked", command);
}

void run_sync(const Command& command, Call& call) {
  try {
    auto body = prepare(command, call);
    if (!body) return call.reply.reject(body.error());
    answer(call.reply, (*body)());
  } catch (...) {
    call.reply.reject(sync_fault_text(call.command));
  }
}

void run_task(std::shared_ptr<const Command> command, TaskRuntime& runtime, Call call) {
  // The lambda's own captures are const; through the pointer the task can still answer and move
  // the reply.
  auto owned = std::make_shared<Call>(std::move(call));
  runtime.spawn([command, owned, &runtime](TaskId id, bool cancelled) {
    Reply& reply = owned->reply;
    if (cancelled) return reply.reject(JobFault{id, JobFault::Kind::kCancelled, {}}.text());
    try {
      auto body = prepare(*command, *owned);
      if (!body) return reply.reject(body.error());
      if (command->mode == Mode::kTask) return answer(reply, (*body)());
      // The values move into the job; the reply follows it and is answered from the pool
      // thread, so no worker of the runtime waits for the job.
      runtime.spawn_blocking<Result<std::string>>(std::move(*body),
                                                  [reply = std::move(reply)](auto outcome) mutable {
                                                    // The outer result tells whether the job itself
                                                    // ended normally, the inner one is the body's own
                                                    // success or failure.
                                                    if (outcome)
                                                      return answer(reply, std::move(*outcome));
                                                    reply.reject(outcome.error().text());
                                                  });
    } catch (...) {
      // Once the reply has moved into the callback its sink is gone from here, and this reject
      // does nothing.
      reply.reject(current_fault(id).text());
    }
  });
}

}  // namespace

void CommandTable::add(Command command) {
  // Copied first: the right side of the assignment below is evaluated before the index, when the
  // command has already been moved from.
  std::string name = command.name;
  commands_[name] = std::make_shared<const Command>(std::move(command));
}

std::shared_ptr<const Command> CommandTable::find(std::string_view name) const {
  auto found = commands_.find(name);
  return found == commands_.end() ? nullptr : found->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> names;
  for (const auto& [name, command] : commands_) names.push_back(name);
  return names;
}

bool invoke_handler(const CommandTable& table, TaskRuntime& runtime, Call& call) {
  auto command = table.find(call.command);
  if (command == nullptr) return false;
  if (command->mode == Mode::kSync) {
    run_sync(*command, call);
  } else {
    // The task shares the entry, so the table may go before a late task ends.
    run_task(std::move(command), runtime, std::move(call));
  }
  return true;
}

}  // namespace cutloom::commands
