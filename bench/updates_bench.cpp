// The self-update's two heavy paths over a 100 MiB installer.
// Targets (medians): verifying an "ED"-signed file at most 1.2x one BLAKE2b-512 pass over
// the same bytes (the prehash is the only pass over the file); install_release's download
// from the loopback test site with one report per piece at most 1.5x a bare libcurl
// download of the same body into memory.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sodium.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "net/http_client.h"
#include "site/test_site.h"
#include "support/minisign_signer.h"
#include "support/site_reply.h"
#include "targets.h"
#include "updates/install.h"
#include "updates/minisign.h"

namespace {

using namespace cutloom;

// 100 shifted left by 20 bits is 104,857,600 bytes, the length that both download benchmarks also
// require of the body they receive.
constexpr std::size_t kSize = std::size_t{100} << 20;
// Used both as the route the test site answers and as the tail of the URL in both downloads, so
// the two sides cannot drift apart.
const std::string kPath = "/api/desktop/installers/Cutloom-Desktop_0.9.0_x64-setup.exe";

struct Signed {
  // The bytes must be final before sign() runs, since the signature covers the two header bytes as
  // well. The signed comment carries version:0.9.0, and the verifying benchmark passes the same
  // 0.9.0.
  Signed() : signer(*cutloom::testing::MinisignSigner::make()) {
    bytes.assign(kSize, 0);
    randombytes_buf(bytes.data(), bytes.size());
    bytes[0] = 'M';
    bytes[1] = 'Z';
    signature = *signer.sign(bytes, "version:0.9.0");
  }
  cutloom::testing::MinisignSigner signer;
  std::vector<std::uint8_t> bytes;
  std::string signature;
};

// Built on the first call, which each benchmark makes ahead of its timed loop, so filling and
// signing 100 MiB stays out of the figures.
Signed& fixture() {
  static Signed f;
  return f;
}

void BM_Blake2bPass(benchmark::State& state) {
  auto& f = fixture();
  unsigned char digest[crypto_generichash_BYTES_MAX];
  for (auto _ : state) {
    // A null key of length 0 selects the unkeyed hash, and the full-size digest of 64 bytes makes
    // it BLAKE2b-512, the baseline for the verification below.
    crypto_generichash(digest, sizeof digest, f.bytes.data(), f.bytes.size(), nullptr, 0);
    benchmark::DoNotOptimize(digest);
  }
}
BENCHMARK(BM_Blake2bPass)->Unit(benchmark::kMillisecond);

void BM_VerifySignedInstaller(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto verified = updates::verify_update_signature(f.bytes, f.signer.public_key_base64(),
                                                     f.signature, "0.9.0");
    if (!verified) state.SkipWithError(verified.error().c_str());
  }
}
BENCHMARK(BM_VerifySignedInstaller)->Unit(benchmark::kMillisecond);

// The overrides are built on the site and declared after it, so they are destroyed first.
struct Site {
  Site() {
    site = std::move(*cutloom::testing::TestSite::start());
    overrides = std::make_unique<cutloom::testing::SiteOverrides>(*site);
    site->on("GET", kPath,
             cutloom::testing::site_reply(
                 200, std::string(fixture().bytes.begin(), fixture().bytes.end())));
    client = *net::HttpClient::build({"Cutloom-Desktop/0.8.5", std::chrono::milliseconds(5000),
                                      std::chrono::milliseconds(60000)});
  }
  std::unique_ptr<cutloom::testing::TestSite> site;
  std::unique_ptr<cutloom::testing::SiteOverrides> overrides;
  std::shared_ptr<const net::HttpClient> client;
};

Site& site() {
  static Site s;
  return s;
}

void BM_DownloadWithReports(benchmark::State& state) {
  auto& s = site();
  updates::OfferedRelease release;
  release.url = std::string(config::kSite) + kPath;
  for (auto _ : state) {
    std::size_t reports = 0;
    auto bytes = updates::download_installer(*s.client, release,
                                             [&](const updates::DownloadProgress&) { ++reports; });
    // The size is checked too, so a shortened body cannot pass for a fast download.
    if (!bytes || bytes->size() != kSize) state.SkipWithError("the download failed");
    benchmark::DoNotOptimize(reports);
  }
}
BENCHMARK(BM_DownloadWithReports)->Unit(benchmark::kMillisecond);

// libcurl takes any return value other than the number of bytes offered as a write error and ends
// the transfer, so the full product is returned.
std::size_t append(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void BM_BareCurlDownload(benchmark::State& state) {
  auto& s = site();
  const std::string url = "https://site.test:" + std::to_string(s.site->port()) + kPath;
  const std::string ca = s.site->certificates().ca_file.string();
  for (auto _ : state) {
    // A fresh string and a fresh handle in each pass make every download pay for its own
    // connection and for the growth of its buffer.
    std::string body;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    std::string resolve = "site.test:" + std::to_string(s.site->port()) + ":127.0.0.1";
    curl_slist* hosts = curl_slist_append(nullptr, resolve.c_str());
    curl_easy_setopt(curl, CURLOPT_RESOLVE, hosts);
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(curl) != CURLE_OK || body.size() != kSize)
      state.SkipWithError("the download failed");
    curl_slist_free_all(hosts);
    curl_easy_cleanup(curl);
  }
}
BENCHMARK(BM_BareCurlDownload)->Unit(benchmark::kMillisecond);

void declare_targets() {
  using namespace cutloom::bench;
  ratio_at_most("verify a signed 100 MiB installer", "BM_VerifySignedInstaller", "BM_Blake2bPass",
                1.2);
  ratio_at_most("download 100 MiB with reports", "BM_DownloadWithReports", "BM_BareCurlDownload",
                1.5);
}

}  // namespace

CUTLOOM_BENCH_MAIN(declare_targets);
