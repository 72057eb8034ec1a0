/*
 * Runs a scripted HTTPS server inside the test process, with certificates made by the openssl
 * tool. A request arriving on a server thread becomes a SeenRequest, is recorded and matched in
 * answer(), and the SiteReply it gets decides how start()'s serve lambda sends the body. Handlers,
 * record, held answers and shutdown share one mutex and one condition variable, so a waiter may be
 * woken by a change meant for another and tests its own condition again. Script an answer with
 * on() before the request is sent, since an unmatched one gets 404 without waiting.
 */
#include "site/test_site.h"

#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "config/app_config.h"
#include "net/test_overrides.h"

namespace cutloom::testing {

// Defined here so that the header needs no httplib. Certificate and key must belong together, so
// both choices turn on `other`.
struct TestSite::Server {
  httplib::SSLServer server;
  Server(const TestCertificates& certificates, bool other)
      : server(other ? certificates.other_cert_file.c_str() : certificates.cert_file.c_str(),
               other ? certificates.other_key_file.c_str() : certificates.key_file.c_str()) {}
};

namespace {

// Runs openssl with these arguments, its output thrown away; true when it succeeded.
bool run_openssl(const std::vector<std::string>& arguments) {
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // The pointers borrow from `arguments`, which outlives the exec, and execvp needs the closing
    // null pointer to find the end of the list.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("openssl"));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execvp("openssl", argv.data());
    // Reached only when execvp fails, for instance with no openssl on PATH; the parent then sees a
    // non-zero code and returns false.
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  // A child ended by a signal has no exit code, so WIFEXITED is asked first.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Makes a key and a signing request, then signs the request with the CA. `folder` must already
// hold ca.pem and ca.key. The name "site" yields site.key, site.csr, site.ext and site.pem.
Status make_leaf(const std::filesystem::path& folder, const std::string& name,
                 const std::string& alt_names) {
  const auto key = (folder / (name + ".key")).string();
  const auto csr = (folder / (name + ".csr")).string();
  const auto cert = (folder / (name + ".pem")).string();
  const auto ext = (folder / (name + ".ext")).string();
  // The unnamed stream closes at the end of this statement, so the extensions are on disk before
  // openssl reads them for signing.
  std::ofstream(ext) << "subjectAltName=" << alt_names << "\n"
                     << "basicConstraints=CA:FALSE\n"
                     << "keyUsage=digitalSignature,keyEncipherment\n"
                     << "extendedKeyUsage=serverAuth\n";
  if (!run_openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=" + name})) {
    return fail("openssl could not make the key of " + name);
  }
  if (!run_openssl({"x509", "-req", "-in", csr, "-CA", (folder / "ca.pem").string(), "-CAkey",
                    (folder / "ca.key").string(), "-CAcreateserial", "-days", "30", "-sha256",
                    "-extfile", ext, "-out", cert})) {
    return fail("openssl could not sign the certificate of " + name);
  }
  return ok();
}

}  // namespace

Result<TestCertificates> TestCertificates::make(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail("cannot create " + folder.string());
  if (!run_openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", (folder / "ca.key").string(), "-out",
                    (folder / "ca.pem").string(), "-days", "30", "-subj", "/CN=Cutloom test CA",
                    "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                    "keyUsage=critical,keyCertSign,cRLSign"})) {
    return fail("openssl could not make the test CA");
  }
  // The first leaf carries the real host name too, so a client asking for that host accepts it.
  // The second has a valid chain but neither name, which makes only the host check fail.
  CUTLOOM_TRY(make_leaf(folder, "site", "DNS:site.test,DNS:" + std::string(config::kSiteHost)));
  CUTLOOM_TRY(make_leaf(folder, "other", "DNS:other.test"));
  TestCertificates made;
  made.ca_file = folder / "ca.pem";
  made.cert_file = folder / "site.pem";
  made.key_file = folder / "site.key";
  made.other_cert_file = folder / "other.pem";
  made.other_key_file = folder / "other.key";
  return made;
}

Result<TestCertificates> TestCertificates::shared() {
  static std::mutex mutex;
  // Empty means not tried yet. A failure is kept like a success, so later callers get the same
  // error and openssl is not run again.
  static std::optional<Result<TestCertificates>> made;
  std::lock_guard lock(mutex);
  if (!made) {
    std::string pattern = (std::filesystem::temp_directory_path() / "cutloom-site-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so `pattern` is the folder's path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
      made = fail("cannot create a folder for the certificates");
    } else {
      made = make(pattern);
    }
  }
  return *made;
}

// Header names are compared without regard to case. An absent header and an empty one both give an
// empty string.
std::string SeenRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return {};
}

Result<std::unique_ptr<TestSite>> TestSite::start(bool other_host_certificate) {
  auto certificates = TestCertificates::shared();
  if (!certificates) return fail(certificates.error());
  std::unique_ptr<TestSite> site(new TestSite());
  site->certificates_ = *certificates;
  site->server_ = std::make_unique<Server>(*certificates, other_host_certificate);
  auto& server = site->server_->server;
  if (!server.is_valid()) return fail("the test site cannot load its certificate");
  // Held answers occupy a thread each; leave room for the rest.
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // One request per connection, so an idle client does not keep a pool thread.
  server.set_keep_alive_max_count(1);
  // The pointer stays good when the unique_ptr is returned, because the site itself does not move,
  // and the destructor joins the server thread before the members go.
  TestSite* self = site.get();
  auto serve = [self](const httplib::Request& in, httplib::Response& out) {
    // httplib's path leaves out the query string, so scripting and counting see "/a?x=1" as "/a".
    SeenRequest seen{in.method, in.path, {}, in.body};
    for (const auto& [key, value] : in.headers) seen.headers.emplace(key, value);
    SiteReply reply = self->answer(seen);
    out.status = reply.status;
    for (const auto& [key, value] : reply.headers) out.set_header(key, value);
    // Only one way of sending applies, in this order: silence, cut short, slow pieces, no length.
    // A reply with both piece_delay and no_length therefore still states its length.
    if (reply.silence_after_headers) {
      // An empty body states 100 bytes, since with a length of 0 the client would have nothing
      // left to wait for.
      const std::size_t length = reply.body.empty() ? 100 : reply.body.size();
      out.set_content_provider(length, "application/json",
                               [self](std::size_t, std::size_t, httplib::DataSink&) {
                                 std::unique_lock lock(self->mutex_);
                                 // Only the destructor ends this wait; release() wakes it but
                                 // leaves stopping_ false.
                                 self->changed_.wait(lock, [self] { return self->stopping_; });
                                 return false;
                               });
    } else if (reply.cut_after) {
      auto body = std::make_shared<std::string>(reply.body.substr(0, *reply.cut_after));
      out.set_content_provider(reply.body.size(), "application/octet-stream",
                               [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 // With a body of 10 bytes and cut_after 4, the first call writes
                                 // 4 bytes and returns true; the next has offset 4 and returns
                                 // false, which ends the connection 6 bytes short.
                                 if (offset < body->size())
                                   sink.write(body->data() + offset, body->size() - offset);
                                 return offset < body->size();
                               });
    } else if (reply.piece_delay.count() > 0) {
      auto body = std::make_shared<std::string>(reply.body);
      out.set_content_provider(body->size(), "application/octet-stream",
                               [body, delay = reply.piece_delay](std::size_t offset, std::size_t,
                                                                 httplib::DataSink& sink) {
                                 // The first piece goes out at once. A body of 40000 bytes leaves
                                 // as 16384, 16384 and 7232 bytes, with two delays between them.
                                 if (offset > 0) std::this_thread::sleep_for(delay);
                                 sink.write(body->data() + offset,
                                            std::min<std::size_t>(16384, body->size() - offset));
                                 return true;
                               });
    } else if (reply.no_length) {
      auto body = std::make_shared<std::string>(reply.body);
      out.set_chunked_content_provider(
          "application/octet-stream", [body](std::size_t offset, httplib::DataSink& sink) {
            const std::size_t piece = std::min<std::size_t>(16384, body->size() - offset);
            sink.write(body->data() + offset, piece);
            // No length was stated, so done() is what tells the client that the body is complete.
            if (offset + piece == body->size()) sink.done();
            return true;
          });
    } else if (!reply.body.empty()) {
      out.set_content(reply.body, "application/json");
    }
  };
  // The patterns match any path, so unscripted requests also reach answer(), which records them
  // before giving 404.
  server.Get(".*", serve);
  server.Post(".*", serve);
  server.Delete(".*", serve);
  server.Put(".*", serve);
  // Binding here, before the thread starts, means the port is known when start() returns.
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return fail("the test site cannot bind a port");
  site->port_ = static_cast<std::uint16_t>(port);
  site->thread_ = std::thread([self] { self->server_->server.listen_after_bind(); });
  // A stop() before the loop runs would be lost and the join would never end.
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return site;
}

TestSite::~TestSite() {
  {
    std::lock_guard lock(mutex_);
    // Set before stop() and join(), because handlers that are held, delayed or silent must return
    // before the server can finish.
    stopping_ = true;
  }
  changed_.notify_all();
  // After a start() that failed early there may be no server or no running thread, hence both
  // checks.
  if (server_) server_->server.stop();
  if (thread_.joinable()) thread_.join();
}

// A second call for the same method and path replaces the first, also while the server runs.
void TestSite::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[{method, path}] = std::move(handler);
}

void TestSite::on(const std::string& method, const std::string& path, SiteReply reply) {
  on(method, path, [reply](const SeenRequest&) { return reply; });
}

SiteReply TestSite::answer(const SeenRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    seen_.push_back(request);
    auto found = handlers_.find({request.method, request.path});
    // The handler is copied so it can run without the lock; it may then call on() or requests()
    // itself, and a slow one does not block other requests.
    if (found != handlers_.end()) handler = found->second;
  }
  changed_.notify_all();
  if (!handler) return SiteReply{404, "", {}, {}, false, false};
  SiteReply reply = handler(request);
  if (reply.delay.count() > 0) {
    std::unique_lock lock(mutex_);
    // Waits on the condition rather than sleeping so that the destructor can cut the delay short.
    // A reply with both delay and hold is delayed first, then held.
    changed_.wait_for(lock, reply.delay, [this] { return stopping_; });
  }
  if (reply.hold) {
    std::unique_lock lock(mutex_);
    wait_for_release(lock);
  }
  return reply;
}

// The caller passes the mutex locked. Raising held_ wakes wait_held(), and the wait gives the
// mutex up meanwhile. If release() was called earlier, it returns at once.
void TestSite::wait_for_release(std::unique_lock<std::mutex>& lock) {
  ++held_;
  changed_.notify_all();
  changed_.wait(lock, [this] { return released_ || stopping_; });
  --held_;
}

void TestSite::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

// Wait for held() to reach 0 first when earlier answers must be gone, since one that has not woken
// yet would find released_ false again.
void TestSite::hold_again() {
  std::lock_guard lock(mutex_);
  released_ = false;
}

std::size_t TestSite::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

bool TestSite::wait_held(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return held_ >= count; });
}

std::vector<SeenRequest> TestSite::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::size_t TestSite::count(const std::string& method, const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& r : seen_) n += r.method == method && r.path == path;
  return n;
}

// Counts from the start of the site, not from this call: after one earlier request, waiting for
// the next one takes a count of 2.
bool TestSite::wait_count(const std::string& method, const std::string& path, std::size_t count,
                          std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    // Counted here rather than through count(), which would lock the mutex this thread already
    // holds.
    std::size_t n = 0;
    for (const auto& r : seen_) n += r.method == method && r.path == path;
    return n >= count;
  });
}

void SiteTest::SetUp() {
#ifndef CUTLOOM_TEST_OVERRIDES
  GTEST_SKIP() << "needs a build with CUTLOOM_TEST_OVERRIDES";
#endif
  auto started = TestSite::start();
  ASSERT_TRUE(started) << started.error();
  site = std::move(*started);
}

#ifdef CUTLOOM_TEST_OVERRIDES
SiteOverrides::SiteOverrides(const TestSite& site, bool trust_ca) {
  net::TestOverrides overrides;
  // Without the CA file the client has no reason to accept the site's certificate, which lets a
  // test see the connection refused.
  if (trust_ca) overrides.ca_file = site.certificates().ca_file.string();
  overrides.site_port = site.port();
  net::set_test_overrides(std::move(overrides));
}

// Clears the overrides instead of restoring earlier ones, so two of these objects should not
// overlap.
SiteOverrides::~SiteOverrides() { net::set_test_overrides({}); }
#else
SiteOverrides::SiteOverrides(const TestSite&, bool) {}
SiteOverrides::~SiteOverrides() = default;
#endif

}  // namespace cutloom::testing
