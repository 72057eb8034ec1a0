#include "updates/install.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "database/store.h"
#include "platform/update_file.h"
#include "updates/minisign.h"
#include "updates/update_test_overrides.h"

namespace cutloom::updates {
namespace {

// installer_kind compares the start of the download with these eight bytes to recognise a package.
constexpr std::uint8_t kCompoundDocument[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Reads errno, so it has to be called before any cleanup that could overwrite it.
std::string system_error(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// The first element is the program to start: the setup file itself, or the system's package
// installer with the file as an argument.
std::vector<std::string> installer_arguments(InstallerKind kind, const std::string& path) {
  if (kind == InstallerKind::kSetup) return {path, "/P", "/UPDATE"};
  return {platform::kSystemPackageInstaller, "/i", path, "/passive", "/promptrestart"};
}

}  // namespace

InstallerHooks default_installer_hooks() {
  // std::_Exit, as _exit, ends at once: no exit callback and no static destructor runs
  // while the installer replaces the program's files.
  InstallerHooks hooks{platform::system_installer_start(), [](int code) {
                         std::fflush(stdout);
                         std::fflush(stderr);
                         std::_Exit(code);
                       }};
#ifdef CUTLOOM_TEST_OVERRIDES
  if (auto record = test_installer_record()) hooks.start = std::move(*record);
#endif
  return hooks;
}

std::string_view reason_phrase(long status) {
  switch (status) {
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 408:
      return "Request Timeout";
    case 410:
      return "Gone";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "<unknown status code>";
  }
}

// Lengths are checked before bytes are read, so empty or very short input falls through to the
// error.
Result<InstallerKind> installer_kind(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= sizeof kCompoundDocument &&
      std::equal(std::begin(kCompoundDocument), std::end(kCompoundDocument), bytes.begin())) {
    return InstallerKind::kPackage;
  }
  if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') return InstallerKind::kSetup;
  return fail("invalid updater binary format");
}

// Collects the whole body in memory and reports progress after each piece. The first report, with
// zero bytes and no total, goes out before the request is made.
Result<std::vector<std::uint8_t>> download_installer(const net::HttpClient& client,
                                                     const OfferedRelease& release,
                                                     const ProgressReport& report) {
  report(DownloadProgress::downloading(0, std::nullopt));
  net::Request request;
  request.url = release.url;
  request.headers = {"Accept: application/octet-stream"};
  request.total_timeout = release.request_limit;
  std::vector<std::uint8_t> buffer;  // grows with what arrives: a stated length reserves nothing
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  std::optional<std::string> refused;
  auto status = client.stream(
      request, {[&](long code, std::optional<std::uint64_t> length) {
                  // Status codes outside 200 to 299 stop the transfer before its body is stored;
                  // 404, for one, gives "Download request failed with status: 404 Not Found".
                  if (code < 200 || code > 299) {
                    refused = "Download request failed with status: " + std::to_string(code) + " " +
                              std::string(reason_phrase(code));
                    return false;
                  }
                  total = length;
                  return true;
                },
                [&](std::span<const char> piece) {
                  // The count is cumulative: pieces of 4 and 6 bytes report 4, then 10. `total`
                  // stays empty when the server states no length.
                  downloaded += piece.size();
                  report(DownloadProgress::downloading(downloaded, total));
                  buffer.insert(buffer.end(), piece.begin(), piece.end());
                  return true;
                }});
  // Checked before `status`, so a refused response reports its HTTP status whatever the stream
  // returned.
  if (refused) return fail(*refused);
  if (!status) return fail(status.error().text);
  return buffer;
}

Status close_sessions_for_update(tracker::TrackerMutex& mutex) {
  auto guard = CUTLOOM_TRY(tracker::lock_tracker(mutex));
  auto& tracker = *guard;
  CUTLOOM_TRY(database::close_open_sessions(tracker.connection, "update"));
  // Done only after the sessions were closed, and under the same lock, so the next tick finds no
  // earlier reading to continue from.
  tracker.previous_observation.reset();
  return ok();
}

Result<WrittenInstaller> write_verified_installer(const UpdaterSettings& settings,
                                                  const OfferedRelease& release,
                                                  std::vector<std::uint8_t> bytes) {
  CUTLOOM_TRY(
      verify_update_signature(bytes, settings.public_key, release.signature, release.version));
  const auto kind = CUTLOOM_TRY(installer_kind(bytes));
  // Written into a new folder only the user may open (platform/update_file.h); a file
  // that could not be written whole takes its folder with it.
  const auto path = CUTLOOM_TRY(platform::write_update_file(
      kind == InstallerKind::kSetup ? "Cutloom-Desktop-setup.exe" : "Cutloom-Desktop.msi", bytes));
  const std::filesystem::path file(std::u8string(path.begin(), path.end()));
  WrittenInstaller written{file.parent_path(), file, kind};
  bytes.clear();
  bytes.shrink_to_fit();
  auto check_written = [&]() -> Status {
    // What the installer will read is what was signed: the file is checked as it lies on
    // the disk, not the buffer it was written from.
    std::ifstream in(written.file, std::ios::binary);
    std::vector<std::uint8_t> on_disk{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) return fail(system_error("cannot read the installer file"));
    return verify_update_signature(on_disk, settings.public_key, release.signature,
                                   release.version);
  };
  if (Status checked = check_written(); !checked) {
    std::error_code ignored;
    std::filesystem::remove_all(written.folder, ignored);
    return fail(std::move(checked).error());
  }
  return written;
}

Status start_written_installer(const WrittenInstaller& installer, const InstallerHooks& hooks) {
  // The path as UTF-8 on every system (string() would be the ANSI code page on Windows).
  const std::u8string file = installer.file.u8string();
  CUTLOOM_TRY(
      hooks.start(installer_arguments(installer.kind, std::string(file.begin(), file.end()))));
  hooks.exit(0);
  return ok();
}

Status run_installer(const UpdaterSettings& settings, const OfferedRelease& release,
                     std::vector<std::uint8_t> bytes, const InstallerHooks& hooks) {
  auto written = CUTLOOM_TRY(write_verified_installer(settings, release, std::move(bytes)));
  return start_written_installer(written, hooks);
}

std::string install_release(const net::HttpClient& client, const UpdaterSettings& settings,
                            tracker::TrackerMutex& tracker, const OfferedRelease& release,
                            const ProgressReport& report, const InstallerHooks& hooks) {
  auto bytes = download_installer(client, release, report);
  if (!bytes) return bytes.error();
  if (auto verified =
          verify_update_signature(*bytes, settings.public_key, release.signature, release.version);
      !verified) {
    return verified.error();
  }
  // The file is written and checked while the sessions are still open: a full disk or a
  // file changed on it ends the install with tracking untouched.
  auto written = write_verified_installer(settings, release, std::move(*bytes));
  if (!written) return written.error();
  if (auto closed = close_sessions_for_update(tracker); !closed) {
    std::error_code ignored;
    std::filesystem::remove_all(written->folder, ignored);
    return closed.error();
  }
  report(DownloadProgress::installing());
  if (auto ran = start_written_installer(*written, hooks); !ran) return ran.error();
  return "the installer was started but the program did not end";
}

}  // namespace cutloom::updates
