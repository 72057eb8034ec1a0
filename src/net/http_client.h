// HttpClient: HTTPS requests to the service's web site, over libcurl on Linux
// (net/http_client.cpp) and WinHTTP on Windows (net/win32/http_client_win32.cpp); the
// shared half is net/http_exchange.cpp.
//
// One client is built with its settings (user agent, connect and total time-outs) and
// then shared by every request of its owner, from any thread at once: each request runs
// on a handle of its own, so the client holds no lock and no mutable state.
// What the client always does, whatever its caller asks: only "https://" addresses are
// sent (anything else fails before a byte goes out), redirects are never followed (a
// 3xx is handed back as the answer), the peer's certificate and host name are always
// verified against the system's trusted certificates.
//
// Builds configured with CUTLOOM_TEST_OVERRIDES also honour net/test_overrides.h (a CA
// file of the test site, SITE's host connected to 127.0.0.1 at a port); other builds
// contain no such code.
//
// Callers: the account link (src/account) and the self-update (src/updates). A request
// blocks its calling thread until the answer is in, the time-out passes or its
// CancelFlag is raised; callers run it on a thread that may wait (the blocking pool or
// a thread of their own), never on the event loop or one of the task workers. Nothing
// here throws.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace cutloom::net {

enum class Method { kGet, kPost, kDelete };

// Raised by another thread to end a transfer early; the request then fails with
// TransportError::Kind::kCancelled within a fraction of a second.
class CancelFlag {
 public:
  void raise() { raised_.store(true, std::memory_order_release); }
  bool raised() const { return raised_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> raised_{false};
};

struct ClientOptions {
  std::string user_agent;
  std::chrono::milliseconds connect_timeout{5000};
  // From the start of the request until the whole body has been read; zero for none
  // (a streamed download bounds itself by its own rule).
  std::chrono::milliseconds total_timeout{12000};
};

inline constexpr std::size_t kDefaultBodyLimit = std::size_t{1} << 20;  // 1 MiB

struct Request {
  Method method = Method::kGet;
  std::string url;
  // Further header lines, "Name: value". A POST never carries a body: it is sent with
  // "Content-Length: 0".
  std::vector<std::string> headers;
  // Replaces the client's total time-out for this request when set.
  std::optional<std::chrono::milliseconds> total_timeout;
  // A body longer than this is not kept (Response::body is empty).
  std::size_t body_limit = kDefaultBodyLimit;
  const CancelFlag* cancel = nullptr;
};

struct Response {
  long status = 0;
  // The whole body; absent when it could not be read to its end (the transfer broke
  // off or timed out after the status line came, or the body was over the limit).
  std::optional<std::string> body;
  // The body is absent because the request's total time-out ran out while it came.
  bool timed_out = false;
};

struct TransportError {
  enum class Kind {
    kRefused,    // not an https:// address: nothing was sent
    kFailed,     // connection, TLS, its time-out or a broken transfer before any status
    kTimedOut,   // the request's total time-out ran out before any status
    kCancelled,  // the caller's CancelFlag was raised
  };
  Kind kind = Kind::kFailed;
  std::string text;  // the library's wording, for the error stream only
};

template <class T>
using HttpResult = std::expected<T, TransportError>;

// What a streamed transfer hands its caller: first the status (return false to stop
// before the body), then the body in pieces (return false to stop the transfer).
struct StreamHandlers {
  std::function<bool(long status, std::optional<std::uint64_t> content_length)> on_status;
  std::function<bool(std::span<const char> piece)> on_piece;
};

class HttpClient {
 public:
  // Fails with the library's text when it cannot be set up.
  static Result<std::shared_ptr<const HttpClient>> build(ClientOptions options);

  const ClientOptions& options() const { return options_; }

  // Sends the request and reads the whole answer.
  HttpResult<Response> send(const Request& request) const;

  // Sends the request and hands the answer over as it arrives; the result is the
  // status. A transfer stopped by a handler returning false ends with kCancelled; one
  // that breaks off after the status (cut short, timed out) fails with libcurl's reason.
  HttpResult<long> stream(const Request& request, StreamHandlers handlers) const;

  struct Private;
  explicit HttpClient(ClientOptions options, std::shared_ptr<const Private> extra);

 private:
  ClientOptions options_;
  std::shared_ptr<const Private> extra_;
};

// Whether an address may be sent at all: "https://" followed by something.
bool is_https_address(std::string_view url);

}  // namespace cutloom::net
