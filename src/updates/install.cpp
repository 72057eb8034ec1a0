#include "updates/install.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "database/store.h"
#include "updates/minisign.h"
#include "updates/update_test_overrides.h"

namespace cutloom::updates {
namespace {

constexpr std::uint8_t kCompoundDocument[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

std::string system_error(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// A folder of its own under the temporary folder, open to the user alone (0700).
Result<std::filesystem::path> make_private_folder() {
  std::error_code error;
  auto base = std::filesystem::temp_directory_path(error);
  if (error) return fail(error.message());
  std::string pattern = (base / "cutloom-update-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    return fail(system_error("cannot create the update folder"));
  return std::filesystem::path(pattern);
}

// The file is created, never opened if it exists; on a failed write it is removed again.
Status write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  if (fd < 0) return fail(system_error("cannot create the installer file"));
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      auto text = system_error("cannot write the installer file");
      ::close(fd);
      std::filesystem::remove(path);
      return fail(text);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    auto text = system_error("cannot write the installer file");
    std::filesystem::remove(path);
    return fail(text);
  }
  return ok();
}

std::vector<std::string> installer_arguments(InstallerKind kind, const std::string& path) {
  if (kind == InstallerKind::kSetup) return {path, "/P", "/UPDATE"};
  return {platform::kSystemPackageInstaller, "/i", path, "/passive", "/promptrestart"};
}

bool wine_installed() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path == nullptr ? "" : path;
  while (!rest.empty()) {
    auto end = rest.find(':');
    auto folder = rest.substr(0, end);
    if (!folder.empty() && ::access((std::string(folder) + "/wine").c_str(), X_OK) == 0)
      return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

// The Linux stand-in of the Windows start: the file itself with the same switches, by
// wine when it is installed, as an argument vector (no shell reads it).
Status start_installer(const std::vector<std::string>& argv) {
  std::vector<std::string> command = argv;
  const bool wine = wine_installed();
  // The system's msiexec.exe is wine's own; a file of that name on the path is not it.
  if (!wine && !argv.empty() && argv[0] == platform::kSystemPackageInstaller)
    return fail("cannot start the installer: a Windows Installer package needs wine");
  if (wine) command.insert(command.begin(), "wine");
  std::vector<char*> pointers;
  for (auto& argument : command) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  // The installer gets descriptors 0 to 2 only: none of ours that lacks close-on-exec (a
  // pipe, the random source) goes with it.
  posix_spawn_file_actions_t actions;
  if (int error = posix_spawn_file_actions_init(&actions); error != 0) {
    return fail(std::string("cannot start the installer: ") + std::strerror(error));
  }
  int error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  if (error == 0) {
    error = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return fail(std::string("cannot start the installer: ") + std::strerror(error));
  return ok();
}

}  // namespace

InstallerHooks default_installer_hooks() {
  InstallerHooks hooks{start_installer, [](int code) {
                         std::fflush(stdout);
                         std::fflush(stderr);
                         _exit(code);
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

Result<InstallerKind> installer_kind(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= sizeof kCompoundDocument &&
      std::equal(std::begin(kCompoundDocument), std::end(kCompoundDocument), bytes.begin())) {
    return InstallerKind::kPackage;
  }
  if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') return InstallerKind::kSetup;
  return fail("invalid updater binary format");
}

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
                  if (code < 200 || code > 299) {
                    refused = "Download request failed with status: " + std::to_string(code) + " " +
                              std::string(reason_phrase(code));
                    return false;
                  }
                  total = length;
                  return true;
                },
                [&](std::span<const char> piece) {
                  downloaded += piece.size();
                  report(DownloadProgress::downloading(downloaded, total));
                  buffer.insert(buffer.end(), piece.begin(), piece.end());
                  return true;
                }});
  if (refused) return fail(*refused);
  if (!status) return fail(status.error().text);
  return buffer;
}

Status close_sessions_for_update(tracker::TrackerMutex& mutex) {
  auto guard = CUTLOOM_TRY(tracker::lock_tracker(mutex));
  auto& tracker = *guard;
  CUTLOOM_TRY(database::close_open_sessions(tracker.connection, "update"));
  tracker.previous_observation.reset();
  return ok();
}

Result<WrittenInstaller> write_verified_installer(const UpdaterSettings& settings,
                                                  const OfferedRelease& release,
                                                  std::vector<std::uint8_t> bytes) {
  CUTLOOM_TRY(
      verify_update_signature(bytes, settings.public_key, release.signature, release.version));
  const auto kind = CUTLOOM_TRY(installer_kind(bytes));
  const auto folder = CUTLOOM_TRY(make_private_folder());
  WrittenInstaller written{folder,
                           folder / (kind == InstallerKind::kSetup ? "Cutloom-Desktop-setup.exe"
                                                                   : "Cutloom-Desktop.msi"),
                           kind};
  auto write_and_check = [&]() -> Status {
    CUTLOOM_TRY(write_new_file(written.file, bytes));
    bytes.clear();
    bytes.shrink_to_fit();
    // What the installer will read is what was signed: the file is checked as it lies on
    // the disk, not the buffer it was written from.
    std::ifstream in(written.file, std::ios::binary);
    std::vector<std::uint8_t> on_disk{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) return fail(system_error("cannot read the installer file"));
    return verify_update_signature(on_disk, settings.public_key, release.signature,
                                   release.version);
  };
  if (Status checked = write_and_check(); !checked) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return fail(std::move(checked).error());
  }
  return written;
}

Status start_written_installer(const WrittenInstaller& installer, const InstallerHooks& hooks) {
  if (auto started = hooks.start(installer_arguments(installer.kind, installer.file.string()));
      !started) {
    // Nothing will run the file: the folder made for it goes with it.
    std::error_code ignored;
    std::filesystem::remove_all(installer.folder, ignored);
    return started;
  }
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
