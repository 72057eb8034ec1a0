// A stand-in, failing closed, for the piece of the back end the Windows build does not
// have yet: HTTPS. Every request fails before a byte is sent.
#include "net/http_client.h"

namespace cutloom::net {

struct HttpClient::Private {};

namespace {
constexpr std::string_view kNoHttps = "HTTPS is not available in this build";
}

bool is_https_address(std::string_view url) {
  return url.size() > 8 && url.starts_with("https://");
}

HttpClient::HttpClient(ClientOptions options, std::shared_ptr<const Private> extra)
    : options_(std::move(options)), extra_(std::move(extra)) {}

Result<std::shared_ptr<const HttpClient>> HttpClient::build(ClientOptions options) {
  return std::make_shared<const HttpClient>(std::move(options), std::make_shared<Private>());
}

HttpResult<Response> HttpClient::send(const Request&) const {
  return std::unexpected(TransportError{TransportError::Kind::kFailed, std::string(kNoHttps)});
}

HttpResult<long> HttpClient::stream(const Request&, StreamHandlers) const {
  return std::unexpected(TransportError{TransportError::Kind::kFailed, std::string(kNoHttps)});
}

}  // namespace cutloom::net
