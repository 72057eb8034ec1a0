// The HTTP client (net/http_client.h) on Windows, over WinHTTP in its asynchronous mode:
// each step of a request (send, headers, each read) is started and then waited for in
// slices of 50 ms, so that a raised CancelFlag or the request's total time-out ends the
// transfer at once by closing the request handle; the handle is only ever closed by the
// thread that made it, and the call returns only after WinHTTP has said the handle is
// gone, so no callback can reach a finished request.
//
// The same rules as the libcurl client: "https://" only, redirects never followed,
// cookies and automatic sign-in off, the server's certificate checked against the
// system's roots with the host name. In builds with CUTLOOM_TEST_OVERRIDES a CA file
// replaces the system's roots: WinHTTP is told to let an unknown root through, and the
// chain is checked here instead, once the TLS handshake is done and before a byte of the
// request is sent, against that CA alone (the chain must end in that very certificate)
// and the SSL policy for SITE's host (names, dates, usage).
#include <windows.h>
// clang-format off
#include <winhttp.h>
#include <wincrypt.h>
// clang-format on

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include "config/app_config.h"
#include "net/http_client.h"
#include "net/test_overrides.h"
#include "net/transfer.h"

namespace cutloom::net {

namespace {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), length,
                      nullptr, nullptr);
  return out;
}

// WinHTTP's own text for its error codes (they live in winhttp.dll's message table).
std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                    FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                GetModuleHandleW(L"winhttp.dll"), code, 0,
                                reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) {
    text = narrow(std::wstring_view(buffer, length));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
      text.pop_back();
  }
  if (buffer != nullptr) LocalFree(buffer);
  if (text.empty()) text = "WinHTTP error";
  return text + " (error " + std::to_string(code) + ")";
}

struct InternetHandle {
  HINTERNET handle = nullptr;
  InternetHandle() = default;
  explicit InternetHandle(HINTERNET h) : handle(h) {}
  ~InternetHandle() {
    if (handle != nullptr) WinHttpCloseHandle(handle);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
};

#ifdef CUTLOOM_TEST_OVERRIDES

struct CertificateDeleter {
  void operator()(const CERT_CONTEXT* certificate) const {
    CertFreeCertificateContext(certificate);
  }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateDeleter>;

// The first certificate of a PEM file.
Certificate load_pem_certificate(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string pem = text.str();
  DWORD size = 0;
  if (pem.empty() ||
      !CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &size, nullptr, nullptr)) {
    return nullptr;
  }
  std::string der(size, '\0');
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr)) {
    return nullptr;
  }
  return Certificate(CertCreateCertificateContext(X509_ASN_ENCODING,
                                                  reinterpret_cast<const BYTE*>(der.data()), size));
}

// Whether the server's chain ends in `authority` and passes the SSL policy for `host`.
bool chain_is_trusted(const CERT_CONTEXT* server, const CERT_CONTEXT* authority,
                      const std::wstring& host) {
  HCERTSTORE extra = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (extra == nullptr) return false;
  bool trusted = false;
  if (CertAddCertificateContextToStore(extra, authority, CERT_STORE_ADD_ALWAYS, nullptr)) {
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    const CERT_CHAIN_CONTEXT* chain = nullptr;
    if (CertGetCertificateChain(nullptr, server, nullptr, extra, &parameters, 0, nullptr, &chain) &&
        chain->cChain > 0 && chain->rgpChain[0]->cElement > 0) {
      const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
      const CERT_CONTEXT* root = simple->rgpElement[simple->cElement - 1]->pCertContext;
      // The root is not in the system's store, so "untrusted root" is the one fault let
      // through here, and only when the root is the test CA itself.
      const bool ends_in_authority =
          CertCompareCertificate(X509_ASN_ENCODING, root->pCertInfo, authority->pCertInfo);
      SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
      ssl.cbSize = sizeof ssl;
      ssl.dwAuthType = AUTHTYPE_SERVER;
      ssl.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
      ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
      CERT_CHAIN_POLICY_PARA policy{};
      policy.cbSize = sizeof policy;
      policy.pvExtraPolicyPara = &ssl;
      CERT_CHAIN_POLICY_STATUS status{};
      status.cbSize = sizeof status;
      const DWORD allowed = CERT_TRUST_IS_UNTRUSTED_ROOT;
      const bool only_root_unknown = (chain->TrustStatus.dwErrorStatus & ~allowed) == 0;
      trusted = ends_in_authority && only_root_unknown &&
                CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) &&
                status.dwError == 0;
    }
    if (chain != nullptr) CertFreeCertificateChain(chain);
  }
  CertCloseStore(extra, 0);
  return trusted;
}

#endif

}  // namespace

struct HttpClient::Private {
  HINTERNET session = nullptr;
  ~Private() {
    if (session != nullptr) WinHttpCloseHandle(session);
  }
#ifdef CUTLOOM_TEST_OVERRIDES
  TestOverrides overrides;
  Certificate authority;  // from overrides.ca_file, when given
#endif
};

namespace {

constexpr auto kSlice = std::chrono::milliseconds(50);

// What the callback tells the requesting thread about the step it waits for. The request
// handle's context: shared by the requesting thread and WinHTTP, which holds its share
// (`self`) until it says the handle is gone, so a callback that comes after the request
// was given up (Wine finishes a pending read before it lets a closed handle go) still finds
// it, and the read buffer with it.
struct Step {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  DWORD error = 0;
  DWORD bytes = 0;
  bool closed = false;  // WinHTTP let go of the request handle
  std::shared_ptr<Step> self;
  std::string buffer;  // where reads land
#ifdef CUTLOOM_TEST_OVERRIDES
  Certificate authority;
  std::wstring certificate_host;
  bool certificate_refused = false;
#endif
};

void finish_step(Step& step, DWORD error, DWORD bytes) {
  std::lock_guard lock(step.mutex);
  step.done = true;
  step.error = error;
  step.bytes = bytes;
  step.changed.notify_all();
}

void CALLBACK on_status(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                        DWORD length) {
  auto* step = reinterpret_cast<Step*>(context);
  if (step == nullptr) return;
  switch (status) {
#ifdef CUTLOOM_TEST_OVERRIDES
    case WINHTTP_CALLBACK_STATUS_SENDING_REQUEST: {
      if (step->authority == nullptr) break;
      const CERT_CONTEXT* server = nullptr;
      DWORD size = sizeof server;
      const bool trusted =
          WinHttpQueryOption(handle, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) &&
          server != nullptr &&
          chain_is_trusted(server, step->authority.get(), step->certificate_host);
      if (server != nullptr) CertFreeCertificateContext(server);
      if (!trusted) {
        {
          std::lock_guard lock(step->mutex);
          step->certificate_refused = true;
        }
        // Nothing of the request is sent: the handle goes, and the send fails.
        WinHttpCloseHandle(handle);
      }
      break;
    }
#else
    case WINHTTP_CALLBACK_STATUS_SENDING_REQUEST:
      (void)handle;
      break;
#endif
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      finish_step(*step, 0, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      finish_step(*step, 0, *static_cast<DWORD*>(info));
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      finish_step(*step, 0, length);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      finish_step(*step, static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING: {
      std::shared_ptr<Step> last_share;  // released after the lock below
      std::lock_guard lock(step->mutex);
      step->closed = true;
      step->done = true;
      step->error = ERROR_WINHTTP_OPERATION_CANCELLED;
      last_share = std::move(step->self);
      step->changed.notify_all();
      break;
    }
    default:
      break;
  }
}

TransportError failed(std::string text) {
  return TransportError{TransportError::Kind::kFailed, std::move(text)};
}

TransportError cancelled() { return TransportError{TransportError::Kind::kCancelled, "cancelled"}; }

// One request from its open to its close.
class Exchange {
 public:
  Exchange(const Request& request, std::chrono::steady_clock::time_point deadline,
           bool has_deadline)
      : request_(request),
        deadline_(deadline),
        has_deadline_(has_deadline),
        shared_(std::make_shared<Step>()),
        step_(*shared_) {}

  ~Exchange() { close(); }

  Step& step() { return step_; }
  // From here on WinHTTP holds a share of the step until it closes the handle.
  void adopt(HINTERNET request) {
    handle_ = request;
    step_.self = shared_;
  }
  HINTERNET handle() const { return handle_; }

  // Starts one step with `start` and waits for its end; the failure when it fails, is
  // cancelled or runs past the deadline.
  template <class Start>
  std::optional<TransportError> run(Start start) {
    {
      std::lock_guard lock(step_.mutex);
      step_.done = false;
      step_.error = 0;
      step_.bytes = 0;
      if (step_.closed) return failure(ERROR_WINHTTP_OPERATION_CANCELLED);
    }
    if (!start()) {
      const DWORD error = GetLastError();
      std::lock_guard lock(step_.mutex);
      return failure(error);
    }
    std::unique_lock lock(step_.mutex);
    while (!step_.done) {
      step_.changed.wait_for(lock, kSlice);
      if (step_.done) break;
      if (request_.cancel != nullptr && request_.cancel->raised()) {
        lock.unlock();
        close();
        return cancelled();
      }
      if (has_deadline_ && std::chrono::steady_clock::now() >= deadline_) {
        lock.unlock();
        close();
        return TransportError{TransportError::Kind::kTimedOut, "the request timed out"};
      }
    }
    if (step_.error != 0) return failure(step_.error);
    return std::nullopt;
  }

  DWORD bytes() {
    std::lock_guard lock(step_.mutex);
    return step_.bytes;
  }

  // Closes the request handle (once). WinHTTP lets it go in its own time; the step it
  // reports to is its to release.
  void close() {
    if (handle_ == nullptr) return;
    bool closed_by_callback = false;
#ifdef CUTLOOM_TEST_OVERRIDES
    {
      std::lock_guard lock(step_.mutex);
      closed_by_callback = step_.certificate_refused;
    }
#endif
    if (!closed_by_callback) WinHttpCloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  // Called with the step's mutex held.
  TransportError failure(DWORD error) {
#ifdef CUTLOOM_TEST_OVERRIDES
    if (step_.certificate_refused) return failed("the server's certificate is not trusted");
#endif
    if (request_.cancel != nullptr && request_.cancel->raised()) return cancelled();
    return failed(error_text(error));
  }

  const Request& request_;
  std::chrono::steady_clock::time_point deadline_;
  bool has_deadline_;
  std::shared_ptr<Step> shared_;
  Step& step_;
  HINTERNET handle_ = nullptr;
};

std::optional<std::uint64_t> declared_length(HINTERNET request) {
  wchar_t buffer[32];
  DWORD size = sizeof buffer;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                           buffer, &size, WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const std::wstring_view digits(buffer, size / sizeof(wchar_t));
  if (digits.empty()) return std::nullopt;
  for (wchar_t c : digits) {
    if (c < L'0' || c > L'9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - L'0');
  }
  return value;
}

}  // namespace

HttpResult<Outcome> perform_transfer(const HttpClient& client, const HttpClient::Private& extra,
                                     const Request& request, Transfer& sink) {
  if (!is_https_address(request.url)) {
    return std::unexpected(
        TransportError{TransportError::Kind::kRefused, "only https:// addresses are sent"});
  }
  if (request.cancel != nullptr && request.cancel->raised()) return std::unexpected(cancelled());

  const std::wstring url = widen(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) ||
      parts.nScheme != INTERNET_SCHEME_HTTPS || parts.dwHostNameLength == 0) {
    return std::unexpected(failed("the address is not a valid URL"));
  }
  std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  INTERNET_PORT port = parts.nPort;
  std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                      std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  const auto& options = client.options();
  const auto total = request.total_timeout.value_or(options.total_timeout);
  const bool has_deadline = total.count() > 0;

  std::wstring connect_host = host;
#ifdef CUTLOOM_TEST_OVERRIDES
  const std::wstring site_host = widen(config::kSiteHost);
  if (extra.overrides.site_port && host == site_host && port == INTERNET_DEFAULT_HTTPS_PORT) {
    connect_host = L"127.0.0.1";
    port = *extra.overrides.site_port;
  }
#endif
  // Made before the exchange, so that it is closed after the request it carries.
  InternetHandle connection(WinHttpConnect(extra.session, connect_host.c_str(), port, 0));
  if (connection.handle == nullptr) return std::unexpected(failed(error_text(GetLastError())));
  Exchange exchange(request, std::chrono::steady_clock::now() + total, has_deadline);
#ifdef CUTLOOM_TEST_OVERRIDES
  if (extra.authority) {
    exchange.step().authority.reset(CertDuplicateCertificateContext(extra.authority.get()));
    exchange.step().certificate_host = host;
  }
#endif

  const wchar_t* verb = request.method == Method::kGet    ? L"GET"
                        : request.method == Method::kPost ? L"POST"
                                                          : L"DELETE";
  HINTERNET handle =
      WinHttpOpenRequest(connection.handle, verb, path.c_str(), nullptr, WINHTTP_NO_REFERER,
                         WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
  if (handle == nullptr) return std::unexpected(failed(error_text(GetLastError())));
  exchange.adopt(handle);

  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&exchange.step());
  WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(handle, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  DWORD features =
      WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION | WINHTTP_DISABLE_KEEP_ALIVE;
  WinHttpSetOption(handle, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
  const int connect_ms = static_cast<int>(options.connect_timeout.count());
  const int transfer_ms = has_deadline ? static_cast<int>(total.count()) : 0;
  WinHttpSetTimeouts(handle, connect_ms, connect_ms, transfer_ms, transfer_ms);
#ifdef CUTLOOM_TEST_OVERRIDES
  if (extra.authority) {
    // The chain is checked in the callback against the test CA instead. The name is left
    // to WinHTTP unless the connection goes to 127.0.0.1 for SITE's host, when the
    // callback checks it against SITE's host.
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    if (connect_host != host) flags |= SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    WinHttpSetOption(handle, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
  }
  if (connect_host != host) {
    const std::wstring host_line = L"Host: " + host;
    WinHttpAddRequestHeaders(handle, host_line.c_str(), static_cast<DWORD>(-1),
                             WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
  }
#endif
  std::wstring headers;
  for (const auto& line : request.headers) headers += widen(line) + L"\r\n";

  if (auto error = exchange.run([&] {
        return WinHttpSendRequest(
            handle, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
            headers.empty() ? 0 : static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, context);
      })) {
    return std::unexpected(*error);
  }
  if (auto error = exchange.run([&] { return WinHttpReceiveResponse(handle, nullptr); })) {
    return std::unexpected(*error);
  }
  DWORD status_code = 0;
  DWORD size = sizeof status_code;
  if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status_code, &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::unexpected(failed(error_text(GetLastError())));
  }
  const long status = static_cast<long>(status_code);
  if (sink.handlers != nullptr && sink.handlers->on_status &&
      !sink.handlers->on_status(status, declared_length(handle))) {
    return std::unexpected(cancelled());
  }

  // The body; from here on a failure leaves the status standing with an incomplete body.
  std::string& buffer = exchange.step().buffer;
  for (;;) {
    if (auto error = exchange.run([&] { return WinHttpQueryDataAvailable(handle, nullptr); })) {
      if (request.cancel != nullptr && request.cancel->raised())
        return std::unexpected(cancelled());
      return Outcome{status, false, std::move(error->text),
                     error->kind == TransportError::Kind::kTimedOut};
    }
    const DWORD available = exchange.bytes();
    if (available == 0) break;
    buffer.resize(available);
    if (auto error = exchange.run(
            [&] { return WinHttpReadData(handle, buffer.data(), available, nullptr); })) {
      if (request.cancel != nullptr && request.cancel->raised())
        return std::unexpected(cancelled());
      return Outcome{status, false, std::move(error->text),
                     error->kind == TransportError::Kind::kTimedOut};
    }
    const DWORD read = exchange.bytes();
    if (read == 0) break;
    const std::span<const char> piece(buffer.data(), read);
    if (sink.handlers != nullptr) {
      if (sink.handlers->on_piece && !sink.handlers->on_piece(piece)) {
        sink.stopped_by_handler = true;
        return std::unexpected(cancelled());
      }
      continue;
    }
    if (sink.body.size() + read > request.body_limit) {
      sink.over_limit = true;
      return Outcome{status, false, {}};  // the rest would not be kept anyway
    }
    sink.body.append(piece.data(), piece.size());
  }
  return Outcome{status, true, {}};
}

Result<std::shared_ptr<const HttpClient>> HttpClient::build(ClientOptions options) {
  auto extra = std::make_shared<Private>();
  extra->session = WinHttpOpen(widen(options.user_agent).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  if (extra->session == nullptr) return fail(error_text(GetLastError()));
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
#ifdef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
  protocols |= WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
#endif
  WinHttpSetOption(extra->session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  if (WinHttpSetStatusCallback(extra->session, on_status, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS,
                               0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    return fail(error_text(GetLastError()));
  }
#ifdef CUTLOOM_TEST_OVERRIDES
  extra->overrides = current_test_overrides();
  if (extra->overrides.ca_file) {
    extra->authority = load_pem_certificate(*extra->overrides.ca_file);
    if (!extra->authority) return fail("the test CA file could not be read");
  }
#endif
  return std::make_shared<const HttpClient>(std::move(options), std::move(extra));
}

}  // namespace cutloom::net
