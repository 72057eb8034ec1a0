// TestSite: a real HTTPS server on 127.0.0.1 at a free port, standing in for the
// service's web site in tests and in the desktop suite.
//
// Its certificates are made with the openssl tool when first asked for: a CA of its own
// and a leaf for "site.test" and SITE's host (TestCertificates); a client trusts the CA
// through the HTTP client's test overrides (net/test_overrides.h), never the system's
// store. Each test scripts the answers per method and path: status, body, headers, a
// delay, held until the test releases it, headers followed by silence, a body without a
// length, cut short, or sent in slow pieces. Every request is recorded (method, path,
// headers) so tests check what went out.
//
// Handlers run on the server's own threads; the scripting, the record and release() are
// guarded by the site's mutex, which is never held while a handler waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/result.h"

namespace cutloom::testing {

struct TestCertificates {
  std::filesystem::path ca_file;
  std::filesystem::path cert_file;  // leaf for site.test and SITE's host
  std::filesystem::path key_file;
  // A leaf signed by the same CA for a host nobody asks for.
  std::filesystem::path other_cert_file;
  std::filesystem::path other_key_file;

  // Made once per process in a temporary folder (openssl on PATH).
  static Result<TestCertificates> shared();
  // Made into `folder`.
  static Result<TestCertificates> make(const std::filesystem::path& folder);
};

struct SiteReply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};
  // Waits until release() (or the site stops) before answering.
  bool hold = false;
  // Sends the status and headers (with a Content-Length of the body), then nothing.
  bool silence_after_headers = false;
  // Sends the body in chunks, without a Content-Length, so the client learns no size.
  bool no_length = false;
  // Sends the body (with its Content-Length) in pieces of 16 KiB, this long apart.
  std::chrono::milliseconds piece_delay{0};
  // States the whole body's length but sends only this many bytes of it, then breaks off.
  std::optional<std::size_t> cut_after = std::nullopt;
};

struct SeenRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> headers;
  std::string body;

  std::string header(const std::string& name) const;
};

class TestSite {
 public:
  using Handler = std::function<SiteReply(const SeenRequest&)>;

  // Starts the server with the leaf for site.test (or the other host's leaf).
  static Result<std::unique_ptr<TestSite>> start(bool other_host_certificate = false);
  ~TestSite();
  TestSite(const TestSite&) = delete;
  TestSite& operator=(const TestSite&) = delete;

  std::uint16_t port() const { return port_; }
  const TestCertificates& certificates() const { return certificates_; }

  // Answers `method` on `path` with `handler` (or always with `reply`); unscripted
  // requests get 404.
  void on(const std::string& method, const std::string& path, Handler handler);
  void on(const std::string& method, const std::string& path, SiteReply reply);

  // Lets every held answer go, now and from now on until hold_again().
  void release();
  void hold_again();
  // How many requests are being held right now.
  std::size_t held() const;
  // Waits until at least `count` requests are held (false after the timeout).
  bool wait_held(std::size_t count, std::chrono::milliseconds timeout);

  std::vector<SeenRequest> requests() const;
  std::size_t count(const std::string& method, const std::string& path) const;
  // Waits until at least `count` such requests came (false after the timeout).
  bool wait_count(const std::string& method, const std::string& path, std::size_t count,
                  std::chrono::milliseconds timeout);

  struct Server;

 private:
  TestSite() = default;
  SiteReply answer(const SeenRequest& request);
  void wait_for_release(std::unique_lock<std::mutex>& lock);

  TestCertificates certificates_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::pair<std::string, std::string>, Handler> handlers_;
  std::vector<SeenRequest> seen_;
  std::size_t held_ = 0;
  bool released_ = false;
  bool stopping_ = false;
};

// A test's own site: starts one in SetUp, and skips the test in builds without the
// HTTP client's test overrides.
class SiteTest : public ::testing::Test {
 protected:
  void SetUp() override;
  std::unique_ptr<TestSite> site;
};

// Points the HTTP client's test overrides at the site (its CA and port) for the life of
// the object, and clears them after.
class SiteOverrides {
 public:
  explicit SiteOverrides(const TestSite& site, bool trust_ca = true);
  ~SiteOverrides();
};

}  // namespace cutloom::testing
