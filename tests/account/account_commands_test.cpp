// The account commands on the whole road: the program's table, its permissions, the
// runtime with its two workers and blocking pool, a registered Account over the test
// site and a fake credential store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "account/account.h"
#include "account/revocation.h"
#include "commands/bridge.h"
#include "desktop/account_step.h"
#include "desktop/command_table.h"
#include "recovery/backups.h"
#include "site/test_site.h"
#include "support/fake_credentials.h"
#include "support/headless_shell.h"
#include "support/site_bridge.h"
#include "support/temp_dir.h"

namespace cutloom::commands {
namespace {

using namespace std::chrono_literals;
using cutloom::testing::SiteOverrides;
using cutloom::testing::SiteReply;
using cutloom::testing::TestSite;

class AccountCommandsTest : public cutloom::testing::SiteBridgeTest {
 protected:
  void SetUp() override {
    SiteBridgeTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    account::AccountServices services;
    services.credentials = credentials;
    services.error_line = [](std::string_view, std::string_view) {};
    app.state().manage(account::build_account_state(std::move(services)));
  }

  std::shared_ptr<cutloom::testing::FakeCredentials> credentials =
      std::make_shared<cutloom::testing::FakeCredentials>();
};

TEST_F(AccountCommandsTest, HeldSiteRequestsKeepNoOtherCommandWaiting) {
  cutloom::testing::TempDir folder;
  app.state().emplace<recovery::Recovery>(folder.path() / "backups", folder.path() / "store.db");
  SiteReply held{201, "", {}};
  held.hold = true;
  site->on("POST", "/api/desktop/pair", held);
  // The same reply with hold still set: the DELETE is held too and ends in a 500 once released.
  held.status = 500;
  site->on("DELETE", "/api/desktop/profile", held);
  // A queued token gives the worker a pass that the site holds too.
  account::Account& account = *app.state().try_get<account::Account>();
  ASSERT_TRUE(account.store().queue_revocation(account.main_target(), std::string(64, 'a')));
  account::restore_account(account);
  // Waiting for the revocation's DELETE first makes the next count clear: one held request is the
  // worker's, the second is the pairing POST.
  ASSERT_TRUE(site->wait_held(1, 5s));

  auto first = send("account_begin");
  ASSERT_TRUE(site->wait_held(2, 5s));
  // These two wait for the pending lock that the first holds across its request.
  auto second = send("account_begin");
  auto status = send("account_status");
  EXPECT_EQ(status.wait_for(200ms), std::future_status::timeout);
  auto backup = send("backup_status");
  // The backup answer must come while the worker's pass and three account commands are all stuck.
  ASSERT_EQ(backup.wait_for(5s), std::future_status::ready) << "backup_status waited";
  EXPECT_TRUE(backup.get().resolved);
  // These zero waits prove that nothing was released in the meantime; otherwise a prompt
  // backup_status would show nothing.
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(status.wait_for(0s), std::future_status::timeout);
  site->release();
  // The 201 has an empty body, which is no valid pairing, so both begins are rejected. The status
  // then finds neither a link nor a pending code and still resolves.
  EXPECT_FALSE(first.get().resolved);
  EXPECT_FALSE(second.get().resolved);
  EXPECT_TRUE(status.get().resolved);
}

TEST_F(AccountCommandsTest, BrowserPagesAreTheProgramsOwnAddresses) {
  EXPECT_EQ(send("account_open_browser", R"({"profile":true})").get(), (Answer{true, "null"}));
  EXPECT_EQ(send("account_open_browser", R"({"profile":false})").get(), (Answer{true, "null"}));
  EXPECT_EQ(send("open_slopeforge_download").get(), (Answer{true, "null"}));
  // Comparing the whole list checks the order as well, and that three calls opened exactly three
  // pages.
  EXPECT_EQ(app.opened, (std::vector<std::string>{
                            "https://cutloom.com/profile", "https://cutloom.com/desktop/connect",
                            "https://cutloom.com/tools/slopeforge-2-0/Cutloom-Slopeforge2.0.exe"}));
  EXPECT_EQ(send("account_open_browser", "{}").get(),
            rejection("invalid args `profile` for command `account_open_browser`: command "
                      "account_open_browser missing required key profile"));
  app.open_fails.insert("https://cutloom.com/profile");
  EXPECT_EQ(send("account_open_browser", R"({"profile":true})").get(),
            rejection("Windows не удалось открыть браузер."));
}

TEST_F(AccountCommandsTest, TheProgramsAccountStepTellsTheMainWindowWhenRevocationFails) {
  // The step reads the overrides from the environment, as the program does.
  setenv("CUTLOOM_TEST_CA_FILE", site->certificates().ca_file.c_str(), 1);
  setenv("CUTLOOM_TEST_SITE_PORT", std::to_string(site->port()).c_str(), 1);
  site->on("DELETE", "/api/desktop/profile", SiteReply{503, "", {}});
  auto store = std::make_shared<cutloom::testing::FakeCredentials>();
  account::CredentialStore queue(*store, account::system_random_source());
  ASSERT_TRUE(queue.queue_revocation(account::main_target_name(), std::string(64, 'e')));
  cutloom::testing::HeadlessApp program;
  desktop::set_up_account(program, store);
  ASSERT_TRUE(site->wait_count("DELETE", "/api/desktop/profile", 1, 5s));
  // The worker tells once, right after the failed pass, and then pauses five seconds:
  // the events are read in that pause, while nothing else writes them.
  std::this_thread::sleep_for(500ms);
  bool told = false;
  // The flag is checked on its own because the loop below would pass without a single check if the
  // event had never come.
  for (const auto& e : program.events) told = told || e.event == "account-revoke-failed";
  ASSERT_TRUE(told);
  for (const auto& e : program.events) {
    if (e.event == "account-revoke-failed") {
      EXPECT_EQ(e.target, "main");
      EXPECT_TRUE(e.payload.is_null());
    }
  }
  unsetenv("CUTLOOM_TEST_CA_FILE");
  unsetenv("CUTLOOM_TEST_SITE_PORT");
}

TEST_F(AccountCommandsTest, SignedOutAnswersWithoutTraffic) {
  EXPECT_EQ(send("account_connection").get(), (Answer{true, R"({"status":"signedOut"})"}));
  EXPECT_EQ(send("account_status").get(), (Answer{true, R"({"status":"signedOut"})"}));
  EXPECT_EQ(send("account_sign_out").get(), (Answer{true, "null"}));
  // No credential is stored, so even the sign-out has no token to revoke and needs no request.
  EXPECT_TRUE(site->requests().empty());
  EXPECT_TRUE(credentials->targets().empty()) << "nothing was queued";
}

}  // namespace
}  // namespace cutloom::commands
