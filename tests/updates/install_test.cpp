#include "updates/install.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <thread>

#include "config/app_config.h"
#include "database/store.h"
#include "site/test_site.h"
#include "support/fake_clock.h"
#include "support/fake_host.h"
#include "support/file_text.h"
#include "support/minisign_signer.h"
#include "support/site_reply.h"
#include "support/store_fixtures.h"
#include "support/temp_dir.h"

namespace cutloom::updates {
namespace {

using namespace std::chrono_literals;
using testing::SiteReply;

// offer() puts config::kSite in front of this path, while the test site is told only the path it
// should answer.
const std::string kInstallerPath = "/api/desktop/installers/Cutloom-Desktop_0.9.0_x64-setup.exe";

using testing::site_reply;

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// One row of the sessions table. An open session has no ended_at, and a NULL close_reason is read
// as an empty string.
struct SessionState {
  std::optional<int64_t> ended_at;
  int64_t checkpoint_at = 0;
  std::string close_reason;
};

// Holds the parts an installation needs: site, client, signer, settings and a tracker behind its
// mutex. Each test gets a new instance, so sessions closed by one test are open again in the next.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = testing::TestSite::start();
    ASSERT_TRUE(started.has_value()) << started.error();
    site = std::move(*started);
    overrides.emplace(*site);
    client = *net::HttpClient::build({"Cutloom-Desktop/0.8.5", 2000ms, 12000ms});
    auto made = testing::MinisignSigner::make();
    ASSERT_TRUE(made.has_value()) << made.error();
    signer.emplace(std::move(*made));
    // The configured settings are kept except for the key, which is replaced by the signer's own
    // so that signatures made in offer() can be verified.
    settings = configured_updater();
    settings.public_key = signer->public_key_base64();

    const std::string path = dir.file("cutloom.sqlite3");
    {
      // The builder goes out of scope before open_store opens the same file.
      testing::StoreBuilder store(path, 6);
      const char* editors[] = {"blender", "maya", "unity"};
      // Three open sessions with different times. For i = 2 the session starts 400 seconds before
      // the fixture's now and its interval ends 52 seconds later, at -348.
      for (int i = 0; i < 3; ++i) {
        testing::SessionSpec open;
        open.application_id = editors[i];
        open.started_at = testing::kFixtureNow - 600 + i * 100;
        open.intervals = {{open.started_at, open.started_at + 50 + i, 1}};
        open.open = true;
        store.add_session(open);
      }
      // A finished session, added last so that it is the fourth row by id. The update must not
      // rewrite its close reason.
      testing::SessionSpec done;
      done.started_at = testing::kFixtureNow - 5000;
      done.intervals = {{done.started_at, done.started_at + 100, 1}};
      store.add_session(done);
    }
    auto db = database::open_store(path, clock);
    ASSERT_TRUE(db.has_value()) << db.error();
    auto opened = tracker::open_tracker(std::move(*db), host, clock);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    // Opening the store ends what an earlier run left open; these stand for this run's.
    ASSERT_TRUE(opened->connection
                    .exec("UPDATE sessions SET ended_at = NULL, close_reason = NULL "
                          "WHERE close_reason = 'recovered'")
                    .has_value());
    // Set here so that a test can see whether closing the sessions clears it again.
    opened->previous_observation.emplace();
    mutex.emplace(std::move(*opened));
  }

  // Signs the given bytes for a release that is announced as 0.9.0 in every case. Tests create
  // mismatches by serving other bytes than they sign, or by passing a comment that names another
  // version.
  OfferedRelease offer(const std::string& installer, const std::string& comment = "version:0.9.0") {
    auto signature = signer->sign(bytes_of(installer), comment);
    EXPECT_TRUE(signature.has_value());
    return {"0.9.0", std::nullopt, std::nullopt, std::string(config::kSite) + kInstallerPath,
            signature.value_or("")};
  }

  // Returns the error text of install_release. Because the exit hook returns instead of ending the
  // process, even a successful run comes back with a text, the one saying that the program did not
  // end.
  std::string install(const OfferedRelease& release) {
    InstallerHooks hooks{[this](const std::vector<std::string>& argv) {
                           started = argv;
                           // The file is read while the hook runs, so the check does not depend on
                           // the file still being there after install_release returns.
                           started_bytes = testing::read_file_text(argv.at(0));
                           return ok();
                         },
                         [this](int code) { exit_code = code; }};
    return install_release(
        *client, settings, *mutex, release,
        [this](const DownloadProgress& p) { reports.push_back(p); }, hooks);
  }

  // Takes the tracker lock, so it must not be called after the mutex was poisoned. A step that
  // fails is treated as the end of the rows, which the callers notice by the row count or the
  // values.
  std::vector<SessionState> sessions() {
    auto guard = mutex->lock();
    EXPECT_TRUE(guard.has_value());
    auto statement = (*guard)->connection.prepare(
        "SELECT ended_at, checkpoint_at, close_reason FROM sessions ORDER BY id");
    std::vector<SessionState> rows;
    while (statement->step().value_or(false)) {
      rows.push_back({statement->column_optional_int64(0), statement->column_int64(1),
                      statement->column_optional_text(2).value_or("")});
    }
    return rows;
  }

  bool every_session_open_as_before() {
    auto rows = sessions();
    // The fourth row is the session that was finished from the start, so it only counts towards
    // the number of rows.
    return rows.size() == 4 && !rows[0].ended_at && !rows[1].ended_at && !rows[2].ended_at;
  }

  testing::TempDir dir;
  testing::FakeClock clock{testing::kFixtureNow};
  testing::FakeHost host;
  std::optional<tracker::TrackerMutex> mutex;
  std::unique_ptr<testing::TestSite> site;
  // Declared after the site, so it is destroyed before it: members go in reverse order, and the
  // overrides were built from the site.
  std::optional<testing::SiteOverrides> overrides;
  std::shared_ptr<const net::HttpClient> client;
  std::optional<testing::MinisignSigner> signer;
  UpdaterSettings settings;
  std::vector<DownloadProgress> reports;
  // Stays empty as long as the start hook has not run, which is how the tests prove that nothing
  // was started.
  std::optional<std::vector<std::string>> started;
  std::string started_bytes;
  std::optional<int> exit_code;
};

TEST_F(InstallTest, AVerifiedInstallerStartsAfterTheSessionsCloseAsUpdate) {
  // The first two bytes make it a setup program, and the size of 200002 bytes gives the download
  // some progress to report.
  const std::string installer = "MZ" + std::string(200000, 'x');
  site->on("GET", kInstallerPath, site_reply(200, installer));
  auto release = offer(installer);
  // This text is the success case here, since the recorded exit does not end the process.
  EXPECT_EQ(install(release), "the installer was started but the program did not end");
  ASSERT_TRUE(started.has_value());
  ASSERT_EQ(started->size(), 3u);
  EXPECT_EQ((*started)[1], "/P");
  EXPECT_EQ((*started)[2], "/UPDATE");
  EXPECT_EQ(started_bytes, installer) << "the runner gets exactly the verified bytes";
  // The group must have no permission at all on the stored installer.
  EXPECT_EQ(
      std::filesystem::status((*started)[0]).permissions() & std::filesystem::perms::group_all,
      std::filesystem::perms::none);
  EXPECT_EQ(exit_code, 0);

  // The least possible sequence is a start at 0 with an unknown total, the full size with a known
  // total, and the change to installing.
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports.front(), DownloadProgress::downloading(0, std::nullopt));
  EXPECT_EQ(reports.back(), DownloadProgress::installing());
  EXPECT_EQ(reports[reports.size() - 2],
            DownloadProgress::downloading(installer.size(), installer.size()));
  // Compares each download report with the one before it and leaves out the final installing
  // report. Starting at 2 loses nothing, because the first report is already known to be 0.
  for (std::size_t i = 2; i + 1 < reports.size(); ++i)
    EXPECT_GE(reports[i].downloaded, reports[i - 1].downloaded);

  auto rows = sessions();
  ASSERT_EQ(rows.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].close_reason, "update");
    // The end is the last checkpoint, not the moment of the update, so time after the checkpoint
    // is not counted.
    EXPECT_EQ(rows[i].ended_at, rows[i].checkpoint_at);
  }
  EXPECT_EQ(rows[3].close_reason, "closed") << "finished sessions keep their values";
  EXPECT_FALSE((*mutex->lock())->previous_observation.has_value());
}

TEST_F(InstallTest, FailuresBeforeTheCloseLeaveEverySessionOpen) {
  const std::string installer = "MZ-installer-bytes";
  struct Case {
    const char* name;
    SiteReply reply;
    std::string comment;
    std::string error;
  };
  // In the third case the body has one byte more than was signed. In the fourth the signature
  // itself is valid, but its comment names 0.9.1 while the release is offered as 0.9.0. The
  // redirect counts as a failed status, so its Location is not requested.
  const Case cases[] = {
      {"404", site_reply(404, ""), "version:0.9.0",
       "Download request failed with status: 404 Not Found"},
      {"a redirect is not followed",
       site_reply(302, "", {{"Location", "https://other.example/x.exe"}}), "version:0.9.0",
       "Download request failed with status: 302 Found"},
      {"other bytes than signed", site_reply(200, installer + "!"), "version:0.9.0",
       "The signature verification failed"},
      {"signed for another version", site_reply(200, installer), "version:0.9.1",
       "The update was signed for version 0.9.1 but the update endpoint announced version 0.9.0. "
       "The endpoint "
       "response may have been tampered with to force installing a different release."},
  };
  // The cases share one fixture. That works only because none of them may close a session: one
  // that did would also fail the cases after it.
  for (const auto& c : cases) {
    site->on("GET", kInstallerPath, c.reply);
    EXPECT_EQ(install(offer(installer, c.comment)), c.error) << c.name;
    EXPECT_TRUE(every_session_open_as_before()) << c.name;
    EXPECT_FALSE(started.has_value()) << c.name;
  }
}

TEST_F(InstallTest, WithoutAContentLengthEveryTotalIsNull) {
  const std::string installer = "MZ" + std::string(100000, 'y');
  SiteReply reply = site_reply(200, installer);
  reply.no_length = true;
  site->on("GET", kInstallerPath, reply);
  EXPECT_EQ(install(offer(installer)), "the installer was started but the program did not end");
  EXPECT_EQ(started_bytes, installer);
  // At least the report at 0, two pieces and the installing report.
  ASSERT_GE(reports.size(), 4u) << "several pieces, one report each";
  for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
    EXPECT_EQ(reports[i].total, std::nullopt) << i;
  }
  // The last report before installing still has the full byte count, although the total was never
  // known.
  EXPECT_EQ(reports[reports.size() - 2].downloaded, installer.size());
}

// The first reply stops after 40000 of 100002 bytes, the second sends its headers and then
// nothing. Both must end as transfer errors before the signature is looked at.
TEST_F(InstallTest, ABodyThatBreaksOffOrOutlastsTheLimitClosesNoSession) {
  const std::string installer = "MZ" + std::string(100000, 'z');
  SiteReply cut = site_reply(200, installer);
  cut.cut_after = 40000;
  SiteReply silent = site_reply(200, installer);
  silent.silence_after_headers = true;
  // The silent reply has to come last, because the check after the loop looks at the reports this
  // case leaves behind.
  for (const auto& [name, reply] : {std::pair{"cut", cut}, std::pair{"late", silent}}) {
    site->on("GET", kInstallerPath, reply);
    auto release = offer(installer);
    release.request_limit = 300ms;  // the request's 60 s, scaled down
    reports.clear();
    const auto begun = std::chrono::steady_clock::now();
    const std::string error = install(release);
    // The bound of 6 s lies well above the 300 ms limit but below the 12000 ms the client was
    // built with, so it is the release's own limit that must have ended the request.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 6s) << name << ": the limit ends it";
    EXPECT_FALSE(error.empty()) << name;
    // A partial body must not be reported as a bad signature, which would mislead about the cause.
    EXPECT_EQ(error.find("signature"), std::string::npos) << name << ": " << error;
    EXPECT_TRUE(every_session_open_as_before()) << name;
    EXPECT_FALSE(started.has_value()) << name;
    ASSERT_FALSE(reports.empty());
    EXPECT_LE(reports.back().downloaded, 40000u) << name << ": the last report stays the last";
    EXPECT_NE(reports.back(), DownloadProgress::installing()) << name;
  }
  EXPECT_EQ(reports, std::vector{DownloadProgress::downloading(0, std::nullopt)})
      << "headers alone make no report of their own";
}

// The lock is needed to close the sessions, so a refusal there must stop the run before installing
// is reported. The sessions are not read back, since sessions() would need the same lock.
TEST_F(InstallTest, APoisonedLockStartsNothingAfterACompleteDownload) {
  const std::string installer = "MZ-installer-bytes";
  site->on("GET", kInstallerPath, site_reply(200, installer));
  mutex->poison();
  EXPECT_EQ(install(offer(installer)), "Хранилище трекера временно недоступно.");
  EXPECT_FALSE(started.has_value());
  EXPECT_NE(reports.back(), DownloadProgress::installing());
}

// The file is written and checked before any session is closed: a failure to tell its
// kind or to write it closes none and leaves no folder in the temporary folder.
TEST_F(InstallTest, FailuresOfTheFileCloseNoSessionAndLeaveNothing) {
  const std::filesystem::path temporary = dir.path() / "tmp";
  std::filesystem::create_directory(temporary);
  const char* previous_tmpdir = std::getenv("TMPDIR");
  const std::string saved_tmpdir = previous_tmpdir ? previous_tmpdir : "";
  ::setenv("TMPDIR", temporary.c_str(), 1);
  struct Case {
    const char* name;
    std::string installer;
    rlim_t file_size_limit;
    std::string error;
  };
  const Case cases[] = {
      {"unknown kind", "PK not an installer", RLIM_INFINITY, "invalid updater binary format"},
      {"disk full", "MZ" + std::string(300000, 'w'), 64 * 1024,
       "cannot write the installer file: File too large"},
  };
  for (const auto& c : cases) {
    site->on("GET", kInstallerPath, site_reply(200, c.installer));
    const auto release = offer(c.installer);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    auto* previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    limited.rlim_cur = c.file_size_limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::string error = install(release);
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, previous);
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_FALSE(started.has_value()) << c.name;
    EXPECT_TRUE(every_session_open_as_before()) << c.name;
    EXPECT_EQ(testing::file_names_in(temporary), std::vector<std::string>{}) << c.name;
    EXPECT_NE(reports.back(), DownloadProgress::installing()) << c.name;
  }
  if (previous_tmpdir) {
    ::setenv("TMPDIR", saved_tmpdir.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

TEST(LinuxInstallerStartTest, APackageIsNeverHandedToAnMsiexecOnThePath) {
  testing::TempDir dir;
  const auto planted = dir.path() / "msiexec.exe";
  // If this script were run, it would create a file named after itself with .ran at the end, which
  // is the evidence looked for below.
  testing::write_file_text(planted, "#!/bin/sh\ntouch \"$0.ran\"\n");
  std::filesystem::permissions(planted, std::filesystem::perms::owner_all);
  // Copied into a string, because the pointer from getenv may no longer be valid once setenv has
  // changed the variable.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", dir.path().c_str(), 1);  // a path without wine, with a planted msiexec
  auto started = default_installer_hooks().start(
      {"msiexec.exe", "/i", dir.file("x.msi"), "/passive", "/promptrestart"});
  ::setenv("PATH", path.c_str(), 1);
  // Checked only after PATH is restored: a failed ASSERT leaves the test at once and would
  // otherwise pass the changed PATH on to later tests.
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), "cannot start the installer: a Windows Installer package needs wine");
  EXPECT_FALSE(std::filesystem::exists(dir.file("msiexec.exe.ran")));
}

// Like a launched editor, the installer gets descriptors 0 to 2 only.
TEST(LinuxInstallerStartTest, TheInstallerGetsNoDescriptorOfOurs) {
  testing::TempDir dir;
  const auto installer = dir.path() / "setup.exe";
  const auto listing = dir.path() / "descriptors";
  testing::write_file_text(installer, "#!/bin/sh\n/bin/ls /proc/$$/fd > \"" + listing.string() +
                                          ".part\" && /bin/mv \"" + listing.string() +
                                          ".part\" \"" + listing.string() + "\"\n");
  std::filesystem::permissions(installer, std::filesystem::perms::owner_all);
  // A descriptor without close-on-exec, as libraries leave them.
  const int planted = ::dup2(::open("/dev/null", O_RDONLY), 57);
  ASSERT_EQ(planted, 57);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", dir.path().c_str(), 1);  // no wine: the installer runs itself
  auto started = default_installer_hooks().start({installer.string(), "/P", "/UPDATE"});
  ::setenv("PATH", path.c_str(), 1);
  ::close(planted);
  ASSERT_TRUE(started.has_value()) << started.error();
  for (int i = 0; i < 500 && !std::filesystem::exists(listing); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  std::istringstream names(testing::read_file_text(listing));
  std::vector<std::string> descriptors{std::istream_iterator<std::string>(names), {}};
  EXPECT_EQ(std::find(descriptors.begin(), descriptors.end(), "57"), descriptors.end());
  EXPECT_NE(std::find(descriptors.begin(), descriptors.end(), "2"), descriptors.end());
}

TEST(InstallerKindTest, TheFirstBytesTellTheKind) {
  // The ninth byte shows that a package is known by how it begins, whatever follows.
  const std::vector<std::uint8_t> package = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0x00};
  EXPECT_EQ(installer_kind(package).value(), InstallerKind::kPackage);
  EXPECT_EQ(installer_kind(bytes_of("MZ")).value(), InstallerKind::kSetup);
  // Covers empty input, a single byte and two of the package's leading bytes. Input shorter than
  // the expected beginning must be refused, not read past its end.
  for (const std::string& bad :
       {std::string(), std::string("M"), std::string("ZM..."), std::string("\xD0\xCF")}) {
    auto kind = installer_kind(bytes_of(bad));
    ASSERT_FALSE(kind.has_value());
    EXPECT_EQ(kind.error(), "invalid updater binary format");
  }
}

}  // namespace
}  // namespace cutloom::updates
