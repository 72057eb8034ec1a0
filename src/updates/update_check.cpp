#include "updates/update_check.h"

#include <array>
#include <cstdio>

#include "config/app_config.h"
#include "config/site.h"
#include "json/record.h"
#include "updates/installer_address.h"
#include "updates/semver.h"
#include "updates/update_test_overrides.h"

namespace cutloom::updates {
namespace {

using json::field;
using json::Missing;
namespace kind = json::kind;

// The key of the 64-bit Windows entry: every build installs the Windows x86_64 release.
constexpr std::string_view kPlatformKey = "windows-x86_64";

// Both fields are required, so an entry with an address but no signature fails while the manifest
// is being parsed.
struct PlatformEntry {
  std::string url;
  std::string signature;
};

struct Platforms {
  std::optional<PlatformEntry> windows_x86_64;
};

// The address and signature may stand at the top level or inside `platforms`; read_manifest
// decides which pair counts. Only `version` is required here, since an answer that offers nothing
// newer needs no address.
struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<Platforms> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

const json::RecordSpec<PlatformEntry>& record_spec(json::Of<PlatformEntry>) {
  static const json::RecordSpec<PlatformEntry> spec(
      "struct PlatformEntry",
      {field<&PlatformEntry::url, kind::Text>("url", Missing::kRequired),
       field<&PlatformEntry::signature, kind::Text>("signature", Missing::kRequired)});
  return spec;
}

const json::RecordSpec<Platforms>& record_spec(json::Of<Platforms>) {
  static const json::RecordSpec<Platforms> spec(
      "struct Platforms",
      {field<&Platforms::windows_x86_64, kind::Optional<kind::Record<PlatformEntry>>>(
          kPlatformKey)});
  return spec;
}

const json::RecordSpec<Manifest>& record_spec(json::Of<Manifest>) {
  static const json::RecordSpec<Manifest> spec(
      "struct RemoteRelease",
      {field<&Manifest::version, kind::Text>("version", Missing::kRequired),
       field<&Manifest::notes, kind::OptionalText>("notes"),
       field<&Manifest::pub_date, kind::OptionalText>("pub_date"),
       field<&Manifest::platforms, kind::Optional<kind::Record<Platforms>>>("platforms"),
       field<&Manifest::url, kind::OptionalText>("url"),
       field<&Manifest::signature, kind::OptionalText>("signature")});
  return spec;
}

// Escapes control bytes, DEL and "+", which a query could read as a space: "0.8.5+1" becomes
// "0.8.5%2B1". Other bytes pass unchanged.
std::string percent_encoded_version(std::string_view version) {
  std::string out;
  // Unsigned, so that bytes from 0x80 up do not turn negative and match the test for control
  // bytes.
  for (unsigned char c : version) {
    if (c < 0x20 || c == 0x7f || c == '+') {
      std::array<char, 4> escape{};
      std::snprintf(escape.data(), escape.size(), "%%%02X", c);
      out += escape.data();
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// expanded again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Reads exactly `count` decimal digits from `at`. Text that is too short gives false instead of a
// read past the end, so callers may try it before checking the length.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// `month` must be 1 to 12, as it indexes the table. February has 29 days in 2024 and 2000, but 28
// in 1900, a century year not divisible by 400.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

UpdaterSettings configured_updater() {
  UpdaterSettings settings{config::release_endpoint_url(), std::string(config::kUpdatePublicKey),
                           std::string(config::kVersion)};
#ifdef CUTLOOM_TEST_OVERRIDES
  if (auto key = test_public_key()) settings.public_key = *key;
#endif
  return settings;
}

std::string endpoint_address(const UpdaterSettings& settings) {
  std::string address = settings.endpoint;
  const std::string version = percent_encoded_version(settings.current_version);
  // Placeholders are matched both with plain braces and with percent-encoded ones, in case the
  // template was already encoded as a URL. For version 0.8.5,
  // "{{target}}/{{arch}}/{{current_version}}" becomes "windows/x86_64/0.8.5".
  for (auto [open, close] : {std::pair{"{{", "}}"}, std::pair{"%7B%7B", "%7D%7D"}}) {
    replace_all(address, std::string(open) + "target" + close, "windows");
    replace_all(address, std::string(open) + "arch" + close, "x86_64");
    replace_all(address, std::string(open) + "current_version" + close, version);
  }
  return address;
}

bool is_rfc3339(std::string_view t) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, zone_hour = 0,
      zone_minute = 0;
  // The length test must come before the fixed positions are indexed. Twenty characters is the
  // shortest form: 19 for date and time, plus "Z".
  if (!digits(t, 0, 4, year) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2, month) ||
      t[7] != '-' || !digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != 't') ||
      !digits(t, 11, 2, hour) || t[13] != ':' || !digits(t, 14, 2, minute) || t[16] != ':' ||
      !digits(t, 17, 2, second)) {
    return false;
  }
  // The month range is tested before days_in_month uses it. Second 60 is allowed for leap seconds.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 60) {
    return false;
  }
  std::size_t at = 19;
  if (at < t.size() && t[at] == '.') {
    std::size_t start = ++at;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
    // A point needs at least one digit after it, so "21:00:00.Z" is refused.
    if (at == start) return false;
  }
  // The zone must end the text exactly. "2026-12-26T21:00:00Z" has 20 characters and `at` is 19,
  // so it passes here; with "+03:00" the length is 25, which is 19 + 6, and the next test applies.
  // These length comparisons also keep the indexing in range.
  if (at + 1 == t.size() && (t[at] == 'Z' || t[at] == 'z')) return true;
  return at + 6 == t.size() && (t[at] == '+' || t[at] == '-') && digits(t, at + 1, 2, zone_hour) &&
         t[at + 3] == ':' && digits(t, at + 4, 2, zone_minute) && zone_hour <= 23 &&
         zone_minute <= 59;
}

Result<std::optional<OfferedRelease>> read_manifest(std::string_view body,
                                                    std::string_view current_version) {
  auto manifest = CUTLOOM_TRY(json::parse_record_text(body, json::RecordOf<Manifest>::spec()));
  auto offered = parse_semver(manifest.version);
  if (!offered)
    return fail("the release version \"" + manifest.version +
                "\" is not a semantic version: " + offered.error());
  // Checked before the versions are compared, so a malformed date is an error even when the
  // release is not newer.
  if (manifest.pub_date && !is_rfc3339(*manifest.pub_date)) {
    return fail("the `pub_date` \"" + *manifest.pub_date + "\" is not an RFC 3339 date and time");
  }
  auto running = CUTLOOM_TRY(parse_semver(current_version));
  // Equal precedence is no offer. With 0.8.5 running, "0.8.6-rc.1" is offered; with 0.8.6 running
  // it is not, as a pre-release ranks below its release.
  if (compare_precedence(*offered, running) != std::strong_ordering::greater) return std::nullopt;
  std::optional<std::string> url = manifest.url;
  std::optional<std::string> signature = manifest.signature;
  // When `platforms` is present it replaces the top-level pair completely. A missing Windows entry
  // is then an error, even if a top-level `url` was given.
  if (manifest.platforms) {
    if (!manifest.platforms->windows_x86_64) {
      return fail("the platform `" + std::string(kPlatformKey) +
                  "` was not found on the response `platforms` object");
    }
    url = manifest.platforms->windows_x86_64->url;
    signature = manifest.platforms->windows_x86_64->signature;
  }
  if (!url) return fail("the `url` field was not set on the updater response");
  if (!signature) return fail("the `signature` field was not set on the updater response");
  auto address = CUTLOOM_TRY(expected_installer_address(*url, manifest.version));
  return OfferedRelease{manifest.version, manifest.notes, manifest.pub_date, std::move(address),
                        std::move(*signature)};
}

Result<std::optional<OfferedRelease>> check_for_update(
    const net::HttpClient& client, const UpdaterSettings& settings,
    std::optional<std::chrono::milliseconds> limit) {
  net::Request request;
  request.url = endpoint_address(settings);
  request.headers = {"Accept: application/json"};
  bool limited = limit && *limit < kRequestLimit;
  request.total_timeout = limited ? *limit : kRequestLimit;
  // The caller's limit is the request's total time-out, so the client says when it ran out.
  auto answer = client.send(request);
  if (!answer) {
    if (limited && answer.error().kind == net::TransportError::Kind::kTimedOut)
      return fail(std::string(kCheckTimedOut));
    return fail(answer.error().text);
  }
  if (answer->status == 204) return std::nullopt;
  if (answer->status < 200 || answer->status > 299)
    return fail("Could not fetch a valid release JSON from the remote");
  if (!answer->body) {
    if (limited && answer->timed_out) return fail(std::string(kCheckTimedOut));
    return fail("Could not fetch a valid release JSON from the remote");
  }
  return read_manifest(*answer->body, settings.current_version);
}

}  // namespace cutloom::updates
