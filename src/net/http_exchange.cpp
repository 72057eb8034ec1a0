// The part of the HTTP client that every implementation shares: the address rule and the
// two ways of reading an answer, over perform_transfer (net/transfer.h).
#include "net/http_client.h"
#include "net/transfer.h"

namespace cutloom::net {

bool is_https_address(std::string_view url) {
  return url.size() > 8 && url.starts_with("https://");
}

HttpClient::HttpClient(ClientOptions options, std::shared_ptr<const Private> extra)
    : options_(std::move(options)), extra_(std::move(extra)) {}

HttpResult<Response> HttpClient::send(const Request& request) const {
  Transfer transfer;
  auto status = perform_transfer(*this, *extra_, request, transfer);
  if (!status) return std::unexpected(std::move(status).error());
  Response response;
  response.status = status->status;
  if (status->complete && !transfer.over_limit) response.body = std::move(transfer.body);
  response.timed_out = status->timed_out;
  return response;
}

HttpResult<long> HttpClient::stream(const Request& request, StreamHandlers handlers) const {
  Transfer transfer;
  transfer.handlers = &handlers;
  auto status = perform_transfer(*this, *extra_, request, transfer);
  if (!status) return std::unexpected(std::move(status).error());
  if (!status->complete) {
    std::string reason = status->broken_off.empty() ? "the transfer broke off in the body"
                                                    : std::move(status->broken_off);
    return std::unexpected(TransportError{
        status->timed_out ? TransportError::Kind::kTimedOut : TransportError::Kind::kFailed,
        std::move(reason)});
  }
  return status->status;
}

}  // namespace cutloom::net
