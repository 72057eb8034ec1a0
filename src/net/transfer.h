// Transfer: what one request collects while an HTTP client implementation runs it, and
// the one function each implementation provides (libcurl: net/http_client.cpp; WinHTTP:
// net/win32/http_client_win32.cpp). net/http_exchange.cpp builds HttpClient::send and
// HttpClient::stream on it, so both implementations answer alike.
//
// Internal to src/net; called on the requesting thread; the transfer belongs to that
// thread alone.
#pragma once

#include <string>

#include "net/http_client.h"

namespace cutloom::net {

struct Transfer {
  const Request* request = nullptr;
  StreamHandlers* handlers = nullptr;  // streamed transfers
  std::string body;                    // whole-body transfers
  bool over_limit = false;
  bool status_seen = false;
  bool stopped_by_handler = false;
  void* handle = nullptr;  // the implementation's own handle of the transfer
};

// The final status, and whether the body was read to its end.
struct Outcome {
  long status = 0;
  bool complete = false;
  // The client's reason when the transfer broke off after the status came.
  std::string broken_off;
  // It broke off because the request's total time-out ran out.
  bool timed_out = false;
};

// Runs the request: refused unless is_https_address, cancelled when its flag is raised,
// failed when no status came; otherwise the status, with the body handed to the handlers
// or kept in `transfer.body` (over_limit when it did not fit).
HttpResult<Outcome> perform_transfer(const HttpClient& client, const HttpClient::Private& extra,
                                     const Request& request, Transfer& transfer);

}  // namespace cutloom::net
