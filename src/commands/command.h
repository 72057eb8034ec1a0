// Command: one entry of the command table, declared as its name, how it runs, the values
// it takes (injected values and page arguments, in reading order), an optional window
// guard and its body.
//
// The table (src/desktop/command_table.cpp) is a list of such declarations, e.g.
//
//   sync_command("pause_for", tracker::bodies::pause_for, state<tracker::TrackerMutex>(),
//                arg<json::kind::U32>("minutes"));
//   blocking_command("backup_database", recovery::bodies::backup_database_task,
//                    state<recovery::Recovery>(), path_arg<json::kind::Text>("path"));
//
// and a command that only one window may call adds `.guarded("main", text)`. A byte array
// that may be large (a file's bytes) is declared with the most bytes it takes,
// `large_bytes_arg("bytes", kMaxPdfBytes)`: that is the room the shell's page road gives
// its message.
//
// The dispatcher (src/commands/dispatch.h) reads the values in order, stops at the
// first that cannot be had, checks the guard and then runs the body; a body returns its
// value (or Result of it), which is written as the answer's JSON. The dispatcher takes
// no lock: bodies take the tracker lock themselves. Declarations are immutable once
// built, so the table is read from any thread without a lock.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "common/result.h"
#include "common/text.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/writer.h"
#include "shell/app.h"
#include "shell/state_registry.h"

namespace cutloom::commands {

// Everything a call brings besides the body: the dispatcher builds one per call and
// keeps it alive until every value has been read.
struct CallContext {
  std::string_view command;
  std::string_view window;  // the calling window's label; empty when it is not a window
  shell::App* app = nullptr;
  shell::StateRegistry* states = nullptr;
  json::Arguments arguments;
};

// The calling window as the guarded bodies receive it.
struct CallingWindow {
  std::string label;
};

enum class Mode {
  kSync,      // runs on the calling thread (the event loop) before the call returns
  kTask,      // runs inside a task of the runtime
  kBlocking,  // values read in a task, body run as a job on the blocking pool
};

// The body with every value bound: runs it and gives the answer's JSON text.
using PreparedBody = std::move_only_function<Result<std::string>()>;

struct Guard {
  std::string label;
  std::string text;
};

struct Command {
  std::string name;
  Mode mode = Mode::kSync;
  std::optional<Guard> guard;
  // The one argument that may be a large array of byte values (a file's bytes) and the
  // most bytes it takes; 0 when the command has none. The page road gives such a message
  // room for it and reads it straight into bytes.
  std::string binary_argument;
  std::size_t binary_room = 0;
  // Reads the values in the declared order; the first failure is the call's answer.
  std::function<Result<PreparedBody>(const CallContext&)> prepare;

  // The body refuses calls from any window but `label` with `text`, after the values
  // were read.
  Command&& guarded(std::string label, std::string text) && {
    guard = Guard{std::move(label), std::move(text)};
    return std::move(*this);
  }
};

// The refusals of the guarded commands, for a call from another window.
inline constexpr std::string_view kUpdateGuardText =
    "Откройте настройки обновлений в главном окне.";
inline constexpr std::string_view kStartupGuardText = "Откройте экран запуска Cutloom.";
inline constexpr std::string_view kAccountGuardText = "Откройте настройки аккаунта в главном окне.";

// ---- the values a command takes ------------------------------------------------

namespace take {

struct App {
  using type = std::reference_wrapper<shell::App>;
  Result<type> operator()(const CallContext& call) const {
    // Only a test wires a bridge without a shell; the program always has one.
    if (call.app == nullptr) return fail("the application handle is not available");
    return std::ref(*call.app);
  }
};

struct Window {
  using type = CallingWindow;
  Result<type> operator()(const CallContext& call) const {
    if (call.window.empty()) return fail("current webview is not a window");
    return CallingWindow{std::string(call.window)};
  }
};

template <class T>
struct State {
  using type = std::reference_wrapper<T>;
  Result<type> operator()(const CallContext& call) const {
    T* value = call.states ? call.states->try_get<T>() : nullptr;
    if (value == nullptr) {
      return fail(
          fmt::format("state not registered for field `state` on command `{}`: the state object of "
                      "this command is not registered",
                      call.command));
    }
    return std::ref(*value);
  }
};

template <class Kind>
struct Arg {
  using type = typename Kind::type;
  std::string_view key;
  Result<type> operator()(const CallContext& call) const {
    return json::read_argument<Kind>(call.command, key, call.arguments);
  }
};

// A text argument that names a file or folder: a NUL inside would cut the path short in
// the operating system's hands, so it is refused.
template <class Kind>
struct PathArg {
  using type = typename Kind::type;
  std::string_view key;
  Result<type> operator()(const CallContext& call) const {
    auto value = json::read_argument<Kind>(call.command, key, call.arguments);
    if (!value) return value;
    const std::string* path = nullptr;
    if constexpr (std::is_same_v<type, std::string>) {
      path = &*value;
    } else {
      if (value->has_value()) path = &**value;
    }
    if (path != nullptr && text::has_nul(*path)) {
      return fail(json::argument_error(call.command, key, "the path holds a NUL character"));
    }
    return value;
  }
};

// A byte array that may be large, declared with the most bytes it takes (the command's
// binary room); read like any other argument.
struct LargeBytesArg : Arg<json::kind::Bytes> {
  std::size_t max_bytes = 0;
};

}  // namespace take

inline take::App app() { return {}; }
inline take::Window window() { return {}; }
template <class T>
take::State<T> state() {
  return {};
}
template <class Kind>
take::Arg<Kind> arg(std::string_view key) {
  return {key};
}
template <class Kind>
take::PathArg<Kind> path_arg(std::string_view key) {
  return {key};
}
inline take::LargeBytesArg large_bytes_arg(std::string_view key, std::size_t max_bytes) {
  return {{key}, max_bytes};
}

// ---- writing a body's outcome ---------------------------------------------------

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<std::expected<T, std::string>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
concept RecordArray = IsVector<T>::value && json::IsRecord<typename T::value_type>;

// The JSON text of a body's value: null for none, a record (or an array of them) streamed
// through its spec, anything else through its tree.
template <class T>
std::string encode_value(const T& value) {
  if constexpr (json::IsRecord<T>) {
    return json::write_record_json(value);
  } else if constexpr (RecordArray<T>) {
    std::string out;
    out.reserve(value.size() * 384 + 2);
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i != 0) out += ',';
      json::append_record(out, value[i]);
    }
    out += ']';
    return out;
  } else if constexpr (std::is_same_v<T, std::monostate>) {
    return "null";
  } else if constexpr (IsOptional<T>::value) {
    return value ? encode_value(*value) : std::string("null");
  } else if constexpr (std::is_same_v<T, json::OrderedValue> || std::is_same_v<T, nlohmann::json>) {
    return json::write_json(value);
  } else {
    return json::write_json(json::OrderedValue(value));
  }
}

template <class R>
Result<std::string> encode_outcome(R&& outcome) {
  using T = std::remove_cvref_t<R>;
  if constexpr (IsResult<T>::value) {
    if (!outcome) return fail(std::move(outcome).error());
    if constexpr (std::is_void_v<typename T::value_type>) {
      return std::string("null");
    } else {
      return encode_value(*outcome);
    }
  } else {
    return encode_value(outcome);
  }
}

namespace detail {

// A value that takes effect only once the body runs (a channel's end marker): a call
// refused after its values were read leaves no trace of them.
template <class T>
concept OpenedForBody = requires(const T& value) {
  value.open();
};

template <class T>
void open_for_body(const T& value) {
  if constexpr (OpenedForBody<T>) value.open();
}

template <class Body, class... Sources>
Command make_command(std::string name, Mode mode, Body body, Sources... sources) {
  Command command;
  command.name = std::move(name);
  command.mode = mode;
  (
      [&] {
        if constexpr (std::is_same_v<Sources, take::LargeBytesArg>) {
          command.binary_argument = std::string(sources.key);
          command.binary_room = sources.max_bytes;
        }
      }(),
      ...);
  command.prepare = [body, sources...](const CallContext& call) -> Result<PreparedBody> {
    std::tuple<std::optional<typename Sources::type>...> values;
    std::optional<std::string> failure;
    auto take_all = [&]<std::size_t... I>(std::index_sequence<I...>) {
      [[maybe_unused]] auto source_list = std::tie(sources...);
      // Left to right; once one fails the rest are not read.
      (([&] {
         if (failure) return;
         auto value = std::get<I>(source_list)(call);
         if (!value) {
           failure = std::move(value).error();
         } else {
           std::get<I>(values).emplace(std::move(*value));
         }
       }()),
       ...);
    };
    take_all(std::index_sequence_for<Sources...>{});
    if (failure) return fail(std::move(*failure));
    return PreparedBody([body, values = std::move(values)]() mutable -> Result<std::string> {
      return std::apply(
          [&](auto&... value) -> Result<std::string> {
            (open_for_body(*value), ...);
            using Outcome = std::invoke_result_t<Body&, typename Sources::type...>;
            if constexpr (std::is_void_v<Outcome>) {
              body(std::move(*value)...);
              return std::string("null");
            } else {
              return encode_outcome(body(std::move(*value)...));
            }
          },
          values);
    });
  };
  return command;
}

}  // namespace detail

template <class Body, class... Sources>
Command sync_command(std::string name, Body body, Sources... sources) {
  return detail::make_command(std::move(name), Mode::kSync, std::move(body), sources...);
}

template <class Body, class... Sources>
Command task_command(std::string name, Body body, Sources... sources) {
  return detail::make_command(std::move(name), Mode::kTask, std::move(body), sources...);
}

template <class Body, class... Sources>
Command blocking_command(std::string name, Body body, Sources... sources) {
  return detail::make_command(std::move(name), Mode::kBlocking, std::move(body), sources...);
}

}  // namespace cutloom::commands
