#include "net/http_client.h"

#include <curl/curl.h>

#include "config/app_config.h"
#include "net/test_overrides.h"
#include "net/transfer.h"

namespace cutloom::net {

struct HttpClient::Private {
#ifdef CUTLOOM_TEST_OVERRIDES
  TestOverrides overrides;
#endif
};

namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// Frees the whole chain of nodes, so the owner must hold the head of the list.
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

Status global_init() {
  // The static is initialised once, even when threads race here, and its code is kept: after a
  // failure every later call in the process fails the same way.
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) return fail(curl_easy_strerror(code));
  return ok();
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  // The blank line that ends a header block: the status of this block is final unless it
  // was an interim 1xx answer.
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(static_cast<CURL*>(transfer->handle), CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && !transfer->status_seen) {
      transfer->status_seen = true;
      if (transfer->handlers != nullptr && transfer->handlers->on_status) {
        curl_off_t declared = -1;
        curl_easy_getinfo(static_cast<CURL*>(transfer->handle), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                          &declared);
        std::optional<std::uint64_t> content_length;
        if (declared >= 0) content_length = static_cast<std::uint64_t>(declared);
        if (!transfer->handlers->on_status(status, content_length)) {
          transfer->stopped_by_handler = true;
          return 0;
        }
      }
    }
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (transfer->handlers != nullptr) {
    // Without an on_piece handler the bytes are dropped but still counted as taken, so the
    // transfer runs on. The body limit does not apply to streamed transfers.
    if (transfer->handlers->on_piece && !transfer->handlers->on_piece({data, length})) {
      transfer->stopped_by_handler = true;
      return 0;
    }
    return length;
  }
  // Checked before appending, so the kept body never exceeds the limit: with 1048576, a body of
  // exactly that size is kept and one more byte ends the transfer.
  if (transfer->body.size() + length > transfer->request->body_limit) {
    transfer->over_limit = true;
    return 0;  // ends the transfer: the rest would not be kept anyway
  }
  transfer->body.append(data, length);
  return length;
}

// libcurl calls this repeatedly during the transfer, also while no data arrives; a nonzero result
// ends it with CURLE_ABORTED_BY_CALLBACK.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  const CancelFlag* cancel = transfer->request->cancel;
  return cancel != nullptr && cancel->raised() ? 1 : 0;
}

}  // namespace

Result<std::shared_ptr<const HttpClient>> HttpClient::build(ClientOptions options) {
  CUTLOOM_TRY(global_init());
  // A handle made and dropped here proves the library can make them at all.
  Easy probe(curl_easy_init());
  if (!probe) return fail("the HTTP client could not be initialised");
  auto extra = std::make_shared<Private>();
#ifdef CUTLOOM_TEST_OVERRIDES
  extra->overrides = current_test_overrides();
#endif
  return std::make_shared<const HttpClient>(std::move(options), std::move(extra));
}

HttpResult<Outcome> perform_transfer(const HttpClient& client, const HttpClient::Private& extra,
                                     const Request& request, Transfer& transfer) {
  if (!is_https_address(request.url)) {
    return std::unexpected(
        TransportError{TransportError::Kind::kRefused, "only https:// addresses are sent"});
  }
  if (request.cancel != nullptr && request.cancel->raised()) {
    return std::unexpected(TransportError{TransportError::Kind::kCancelled, "cancelled"});
  }
  Easy easy(curl_easy_init());
  if (!easy) {
    return std::unexpected(
        TransportError{TransportError::Kind::kFailed, "the HTTP client could not be initialised"});
  }
  CURL* handle = easy.get();
  transfer.request = &request;
  transfer.handle = handle;
  char error_buffer[CURL_ERROR_SIZE] = {};
  const auto& options = client.options();
  const auto total = request.total_timeout.value_or(options.total_timeout);

  HeaderList headers;
  auto add_header = [&headers](const char* line) {
    curl_slist* grown = curl_slist_append(headers.get(), line);
    if (grown != nullptr) {
      (void)headers.release();
      headers.reset(grown);
    }
    return grown != nullptr;
  };
  bool headers_ok = true;
  for (const auto& line : request.headers) headers_ok = headers_ok && add_header(line.c_str());
  // libcurl would otherwise add a form content type to the empty POST, and an
  // "Expect: 100-continue" wait to nothing.
  headers_ok = headers_ok && add_header("Content-Type:") && add_header("Expect:");
  if (!headers_ok) {
    return std::unexpected(TransportError{TransportError::Kind::kFailed, "out of memory"});
  }

  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  switch (request.method) {
    case Method::kGet:
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
      break;
    case Method::kPost:
      curl_easy_setopt(handle, CURLOPT_POST, 1L);
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, 0L);
      break;
    case Method::kDelete:
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
  }

#ifdef CUTLOOM_TEST_OVERRIDES
  HeaderList connect_to;
  if (extra.overrides.ca_file)
    curl_easy_setopt(handle, CURLOPT_CAINFO, extra.overrides.ca_file->c_str());
  if (extra.overrides.site_port) {
    const std::string mapping = std::string(config::kSiteHost) +
                                ":443:127.0.0.1:" + std::to_string(*extra.overrides.site_port);
    connect_to.reset(curl_slist_append(nullptr, mapping.c_str()));
    curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connect_to.get());
  }
#else
  (void)extra;
#endif

  const CURLcode code = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (code == CURLE_ABORTED_BY_CALLBACK || transfer.stopped_by_handler ||
      (request.cancel != nullptr && request.cancel->raised())) {
    return std::unexpected(TransportError{TransportError::Kind::kCancelled, "cancelled"});
  }
  if (code == CURLE_OK) return Outcome{status, true, {}};
  std::string text = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
  // libcurl gives one code for both of its time-outs; the connection's applies only until
  // the TLS handshake is done, and the total one is the earlier when it is the shorter.
  curl_off_t handshake_done = 0;
  curl_easy_getinfo(handle, CURLINFO_APPCONNECT_TIME_T, &handshake_done);
  const bool timed_out = code == CURLE_OPERATION_TIMEDOUT && total.count() > 0 &&
                         (handshake_done > 0 || total <= options.connect_timeout);
  if (!(transfer.status_seen && status >= 200)) {
    return std::unexpected(
        TransportError{timed_out ? TransportError::Kind::kTimedOut : TransportError::Kind::kFailed,
                       std::move(text)});
  }
  return Outcome{status, false, std::move(text), timed_out};
}

}  // namespace cutloom::net
