/*
 * Calls the account commands directly, without the bridge, against a test site, a fake credential
 * store and a hand-moved clock. A test sets the site's replies, builds an Account through the
 * fixture and compares the JSON or error text of each answer, then looks at the stored credentials
 * and the requests the site saw. Calling restore_account starts the revocation worker and the
 * start-up fetch, so tests about either call it first. Where two operations must overlap, the site
 * holds a reply until the test releases it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "account/account.h"
#include "account/account_commands.h"
#include "account/revocation.h"
#include "account/site.h"
#include "site/test_site.h"
#include "support/fake_clock.h"
#include "support/fake_credentials.h"

namespace cutloom::account {
namespace {

using namespace std::chrono_literals;
using cutloom::testing::FakeClock;
using cutloom::testing::FakeCredentials;
using cutloom::testing::SiteOverrides;
using cutloom::testing::SiteReply;
using cutloom::testing::TestSite;

// 60 zeros and "beef" make 64 characters, the length a pairing needs. The lower case matters too:
// the table of pairing answers has a token of 63 "a" and one "A" refused.
const std::string kToken = std::string(60, '0') + "beef";
const std::string kOtherToken(64, 'f');
constexpr std::string_view kMain = "main";

// The code contains markup characters on purpose: the tests expect it back unchanged in the
// answers. The default of 300 lies inside the accepted lifetimes, whose edges the tests probe with
// 0, 600 and 601.
std::string pairing_body(const std::string& token = kToken, int expires_in = 300) {
  return R"({"token":")" + token + R"(","code":"<i>K7-Q2</i>","expiresIn":)" +
         std::to_string(expires_in) + "}";
}

std::string profile_body(const std::string& username = "mira") {
  return R"({"id":7,"username":")" + username +
         R"(","bannerFocalY":50,"bio":"","prefix":"","pro":false,"verifiedSeller":false,)"
         R"("accent":"#000000","accent2":"#000000","nameColor":"#ffffff","nameEffect":"",)"
         R"("avatarFrame":"","reducedMotion":true,"badges":[]})";
}

// Folds success and failure into one string, so that a single table column can hold either. The
// "error:" prefix keeps a message from being taken for a JSON answer.
template <class T>
std::string encoded(const Result<T>& result) {
  if (!result) return "error:" + result.error();
  std::string out;
  append_json(out, *result);
  return out;
}

// The worker's passes, timed by the site: DELETE requests and when they came.
struct DeleteLog {
  // Guards the times, which the site's handler appends while the test reads them. The status is
  // atomic because tests change it between passes without taking this lock.
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> at;
  std::atomic<int> status{500};

  // The times of the first `count` requests, once that many came (empty after 10 s).
  std::vector<std::chrono::steady_clock::time_point> first(std::size_t count) {
    for (int i = 0; i < 1000; ++i) {
      {
        // The lock ends with the inner block, before the sleep; held across it, it would keep the
        // handler from logging the request being waited for.
        std::lock_guard lock(mutex);
        if (at.size() >= count) return {at.begin(), at.begin() + static_cast<long>(count)};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }
};

class AccountTest : public cutloom::testing::SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    overrides.emplace(*site);
  }
  void TearDown() override {
    // Releasing comes before the reset, so that no request of the account is still held when the
    // account is taken down.
    if (site) site->release();
    account.reset();
  }

  // Builds an account over the fixture's current store and keeps it in the member. The reference
  // is good until the account is reset or the next call replaces it.
  Account& make_account(std::chrono::nanoseconds backoff_second = 1s) {
    AccountServices services;
    services.credentials = credentials;
    services.clock = &clock;
    // The length the worker takes for one second of its pauses: with 20 ms, a pause of 5 s lasts
    // 100 ms.
    services.backoff_second = backoff_second;
    services.revoke_failed = [this] { ++revoke_failed; };
    services.error_line = [this](std::string_view prefix, std::string_view message) {
      // Lines can come from the worker as well as from the thread running the test, hence the lock
      // here and the copy in error_lines.
      std::lock_guard lock(lines_mutex);
      lines.push_back(std::string(prefix) + std::string(message));
    };
    account = build_account_state(std::move(services));
    return *account;
  }
  // A linked account, restored and signed out, whose revocations the site logs and
  // answers with log->status.
  Account& sign_out_with_revocations_logged(std::shared_ptr<DeleteLog> log,
                                            std::chrono::nanoseconds unit) {
    site->on("DELETE", "/api/desktop/profile", [log](const auto&) {
      // The reply is built before this lock is released, so a test that has seen the time of a
      // request knows its status was already chosen. Changing the status then affects only later
      // requests.
      std::lock_guard lock(log->mutex);
      log->at.push_back(std::chrono::steady_clock::now());
      return SiteReply{log->status, "", {}};
    });
    store_linked();
    Account& a = make_account(unit);
    restore_account(a);
    // The start's pass over the empty queue ends first; a sign-out during it would keep
    // its wake-up and start the next pass at once.
    for (int i = 0; i < 500 && credentials->calls("list") == 0; ++i)
      std::this_thread::sleep_for(1ms);
    // The count shows only that the list call was made; this short wait lets the rest of that pass
    // end.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(account_sign_out(kMain, a));
    return a;
  }
  std::vector<std::string> error_lines() {
    std::lock_guard lock(lines_mutex);
    return lines;
  }
  void store_linked(const std::string& username = "mira") {
    // Widens the name one char at a time, which is right for ASCII names only. The put counts as a
    // write, which matters to tests that count writes.
    credentials->put(main_target_name(), kToken, std::u16string(username.begin(), username.end()));
  }

  std::optional<SiteOverrides> overrides;
  std::shared_ptr<FakeCredentials> credentials = std::make_shared<FakeCredentials>();
  FakeClock clock;
  std::atomic<int> revoke_failed{0};
  std::mutex lines_mutex;
  std::vector<std::string> lines;
  // Declared last and so destroyed first: the account's callbacks use the counter, the mutex and
  // the lines above, and it holds a pointer to the clock.
  std::shared_ptr<Account> account;
};

TEST_F(AccountTest, PairingIsConfirmedOnTheSiteAndTheTokenStored) {
  // Atomic because the site's handler reads it while the test thread sets it.
  std::atomic<bool> confirmed{false};
  site->on("POST", "/api/desktop/pair", SiteReply{201, pairing_body(), {}});
  site->on("GET", "/api/desktop/profile", [&](const auto&) {
    return confirmed ? SiteReply{200, profile_body(), {}} : SiteReply{202, "", {}};
  });
  Account& a = make_account();

  EXPECT_EQ(encoded(account_connection(kMain, a)), R"({"status":"signedOut"})");
  EXPECT_EQ(encoded(account_begin(kMain, a)), R"({"code":"<i>K7-Q2</i>","expiresIn":300})");
  EXPECT_EQ(encoded(account_connection(kMain, a)),
            R"({"status":"pending","code":{"code":"<i>K7-Q2</i>","expiresIn":300}})");
  EXPECT_EQ(encoded(account_status(kMain, a)), R"({"status":"pending"})");
  EXPECT_TRUE(credentials->targets().empty()) << "nothing is stored before the site confirms";
  confirmed = true;
  EXPECT_TRUE(
      encoded(account_status(kMain, a)).starts_with(R"({"status":"linked","profile":{"id":7,)"));
  EXPECT_EQ(credentials->get(main_target_name())->blob, kToken);
  EXPECT_EQ(encoded(account_connection(kMain, a)), R"({"status":"linked","username":"mira"})");
  // A linked account must sign out before it can pair again; the refusal sends nothing, as the
  // request count below confirms.
  EXPECT_EQ(account_begin(kMain, a).error(), kSignOutFirst);

  auto seen = site->requests();
  // One POST for the pairing and one GET for each of the two status calls. The account_connection
  // calls answer from local state and add none.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].header("Content-Length"), "0");
  EXPECT_EQ(seen[0].header("Authorization"), "");
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer " + kToken);
  for (const auto& r : seen) EXPECT_EQ(r.header("User-Agent"), "Cutloom-Desktop/0.8.5");
}

TEST_F(AccountTest, ThePairingAnswerMapsToItsMessageAndLeavesNothingPending) {
  // All cases run on one Account, so a failed begin that left a pairing behind would also spoil
  // the next case. A valid body under status 200 is refused as well: only 201 counts as a pairing.
  struct Case {
    int status;
    std::string body;
    std::string_view message;
  };
  const Case cases[] = {
      {404, "", kSiteNotReady},
      {405, "", kSiteNotReady},
      {429, "", kTooManyAttempts},
      {200, pairing_body(), kSiteBusy},
      {302, "", kSiteBusy},
      {500, "", kSiteBusy},
      {201, pairing_body(kToken, 0), kPairingInvalid},
      {201, pairing_body(kToken, 601), kPairingInvalid},
      {201, pairing_body(std::string(63, 'a') + "A"), kPairingInvalid},
      {201, "<html>", kPairingInvalid},
  };
  Account& a = make_account();
  for (const auto& c : cases) {
    site->on("POST", "/api/desktop/pair", SiteReply{c.status, c.body, {}});
    EXPECT_EQ(account_begin(kMain, a).error(), c.message) << c.status << " " << c.body;
    EXPECT_EQ(encoded(account_connection(kMain, a)), R"({"status":"signedOut"})");
  }
  // 600 is the longest lifetime accepted, next to the refused 601 above.
  site->on("POST", "/api/desktop/pair", SiteReply{201, pairing_body(kToken, 600), {}});
  EXPECT_TRUE(account_begin(kMain, a));
  EXPECT_TRUE(credentials->targets().empty());
}

TEST_F(AccountTest, TheProfileAnswerMapsToItsOutcome) {
  // Of all these answers only a 401 whose body says "invalid_session" ends the sign-in and deletes
  // the credential. Any other 401, even one with a different error or no JSON, leaves the user
  // linked. The body of 2u << 20 blanks is 2,097,152 bytes long and counts as an unknown profile.
  struct Case {
    int status;
    std::string body;
    std::string expected;  // the answer, or "error:" and the message
    bool credential_kept;
  };
  const std::string error = "error:";
  const Case cases[] = {
      {202, "", R"({"status":"pending"})", true},
      {200, R"({"id":7})", error + std::string(kProfileUnknown), true},
      {200, std::string(2u << 20, ' '), error + std::string(kProfileUnknown), true},
      {401, R"({"error":"expired"})", error + std::string(kSiteUnreachable), true},
      {401, "", error + std::string(kSiteUnreachable), true},
      {401, "not json", error + std::string(kSiteUnreachable), true},
      {404, "", error + std::string(kSiteNotReady), true},
      {405, "", error + std::string(kSiteNotReady), true},
      {429, "", error + std::string(kTooManyAttempts), true},
      {302, "", error + std::string(kSiteBusy), true},
      {201, "", error + std::string(kSiteBusy), true},
      {204, "", error + std::string(kSiteBusy), true},
      {400, "", error + std::string(kSiteBusy), true},
      {403, "", error + std::string(kSiteBusy), true},
      {500, "", error + std::string(kSiteBusy), true},
      {401, R"({"error":"invalid_session"})", R"({"status":"signedOut"})", false},
  };
  Account& a = make_account();
  for (const auto& c : cases) {
    // Stored again for each case, so that every one starts linked whatever the case before did to
    // the credential.
    store_linked();
    site->on("GET", "/api/desktop/profile", SiteReply{c.status, c.body, {}});
    EXPECT_EQ(encoded(account_status(kMain, a)), c.expected)
        << c.status << " " << c.body.substr(0, 40);
    EXPECT_EQ(credentials->get(main_target_name()).has_value(), c.credential_kept) << c.status;
  }
}

TEST_F(AccountTest, AChangedUserNameIsRewrittenOnce) {
  store_linked("old");
  site->on("GET", "/api/desktop/profile", SiteReply{200, profile_body("new"), {}});
  Account& a = make_account();
  ASSERT_TRUE(account_status(kMain, a));
  // store_linked made the first write and the status call the second, because the site's "new"
  // differs from the stored "old". The next status finds the names equal and must not write.
  EXPECT_EQ(credentials->calls("write"), 2u);  // the set-up's and the rewrite
  ASSERT_TRUE(account_status(kMain, a));
  EXPECT_EQ(credentials->calls("write"), 2u);
  EXPECT_EQ(encoded(account_connection(kMain, a)), R"({"status":"linked","username":"new"})");
}

TEST_F(AccountTest, ASignOutDuringAFetchSupersedesItsAnswer) {
  // Either late answer would normally touch the store: the 200 would rewrite the user name and the
  // 401 would delete the credential. After a sign-out neither may do so.
  for (const auto& [status, body] :
       {std::pair{200, profile_body("someone")},
        std::pair{401, std::string(R"({"error":"invalid_session"})")}}) {
    // A fresh store for each round, since the sign-out of the first leaves its queued token
    // behind.
    credentials = std::make_shared<FakeCredentials>();
    store_linked();
    // The release in the previous round let held replies through, so holding has to be switched on
    // again.
    site->hold_again();
    SiteReply held{status, body, {}};
    held.hold = true;
    site->on("GET", "/api/desktop/profile", held);
    Account& a = make_account();
    auto fetch = std::async(std::launch::async, [&] { return account_status(kMain, a); });
    ASSERT_TRUE(site->wait_held(1, 5s));
    // This returns while the GET is still held, so a sign-out does not wait for a running fetch.
    ASSERT_TRUE(account_sign_out(kMain, a));
    // Taken before the release, so that any change the late answer makes shows up as a difference.
    const auto after_sign_out = credentials->targets();
    const auto writes = credentials->calls("write");
    site->release();
    EXPECT_EQ(encoded(fetch.get()), R"({"status":"superseded"})") << status;
    EXPECT_EQ(credentials->targets(), after_sign_out);
    EXPECT_EQ(credentials->calls("write"), writes);
    EXPECT_EQ(encoded(account_connection(kMain, a)), R"({"status":"signedOut"})");
    account.reset();
  }
}

TEST_F(AccountTest, TwoBeginsAtOnceRunOneAfterTheOther) {
  SiteReply held{201, pairing_body(), {}};
  held.hold = true;
  site->on("POST", "/api/desktop/pair", held);
  Account& a = make_account();
  auto first = std::async(std::launch::async, [&] { return account_begin(kMain, a); });
  ASSERT_TRUE(site->wait_held(1, 5s));
  auto second = std::async(std::launch::async, [&] { return account_begin(kMain, a); });
  EXPECT_EQ(second.wait_for(300ms), std::future_status::timeout) << "it waits for the lock";
  site->release();
  EXPECT_TRUE(first.get());
  // Once the first begin frees the lock, the second finds the pairing it left and refuses without
  // a request of its own, so the site counts one POST.
  EXPECT_EQ(second.get().error(), kPairingUnderWay);
  EXPECT_EQ(site->count("POST", "/api/desktop/pair"), 1u);
}

TEST_F(AccountTest, SignOutQueuesTheTokenEvenWhenTheMainCredentialStays) {
  store_linked();
  Account& a = make_account();
  credentials->fail_on("remove");
  ASSERT_TRUE(account_sign_out(kMain, a));
  credentials->fail_on("remove", false);
  ASSERT_EQ(error_lines().size(), 1u);
  EXPECT_TRUE(error_lines()[0].starts_with("Desktop account sign-out: Не удалось обратиться"));
  EXPECT_TRUE(credentials->get(main_target_name())) << "deleting it failed";
  EXPECT_EQ(encoded(account_connection(kMain, a)), R"({"status":"signedOut"})");
  // The main credential that could not be deleted and the queued token. The account still reports
  // signed out, so the leftover credential does not bring the link back.
  EXPECT_EQ(credentials->targets().size(), 2u);

  // A queue that cannot be written changes nothing at all.
  credentials->put(main_target_name(), kOtherToken);
  // Queue entries are stored under this prefix, so the sign-out fails at its first step, before
  // the main credential is touched.
  credentials->fail_writes_under(main_target_name() + " / revoke / ");
  credentials->fail_on("remove");
  FakeCredentials* store = credentials.get();
  const auto before = store->targets();
  auto refused = account_sign_out(kMain, a);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with(kCredentialStoreFailure));
  EXPECT_EQ(store->targets(), before);
}

TEST_F(AccountTest, StatusReusesTheStartUpFetchOnlyWithinFifteenSeconds) {
  store_linked();
  site->on("GET", "/api/desktop/profile", SiteReply{200, profile_body(), {}});
  {
    Account& a = make_account();
    restore_account(a);
    // 10 is inside the fifteen seconds, so the status takes the start-up fetch's result and the
    // site sees a single GET.
    clock.advance(10);
    EXPECT_TRUE(encoded(account_status(kMain, a)).starts_with(R"({"status":"linked")"));
    EXPECT_EQ(site->count("GET", "/api/desktop/profile"), 1u);
    account.reset();
  }
  SiteReply held{200, profile_body(), {}};
  held.hold = true;
  site->hold_again();
  site->on("GET", "/api/desktop/profile",
           [&, calls = std::make_shared<std::atomic<int>>(0)](const auto&) {
             // Only the first GET, the start-up fetch, is held; the status call's own GET must get
             // through, or it would hang too. The counter is shared so that copies of the handler
             // count together.
             return ++*calls == 1 ? held : SiteReply{200, profile_body(), {}};
           });
  Account& a = make_account();
  restore_account(a);
  ASSERT_TRUE(site->wait_held(1, 5s));
  clock.advance(20);
  EXPECT_TRUE(encoded(account_status(kMain, a)).starts_with(R"({"status":"linked")"));
  // One GET from the first account, then the held start-up fetch and the status call's own: at 20
  // seconds the running fetch is too old to wait for.
  EXPECT_EQ(site->count("GET", "/api/desktop/profile"), 3u);
}

TEST_F(AccountTest, AStoreThatDoesNotAnswerDelaysStartUpOnlyByTheBound) {
  store_linked();
  credentials->hang(true);
  // Built by hand because make_account does not set restore_bound.
  AccountServices services;
  services.credentials = credentials;
  services.restore_bound = 200ms;
  services.error_line = [](std::string_view, std::string_view) {};
  account = build_account_state(std::move(services));
  const auto started = std::chrono::steady_clock::now();
  restore_account(*account);
  // The bound is 200 ms; the check allows 2 s so that a slow machine does not fail it, while a
  // start-up that waited for the store would.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_FALSE(account->take_refresh_task()) << "no token was read in time";
  credentials->hang(false);
  // The worker started all the same: its first pass lists the queue.
  for (int i = 0; i < 100 && credentials->calls("list") == 0; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_GE(credentials->calls("list"), 1u);
  EXPECT_TRUE(site->requests().empty());
}

TEST_F(AccountTest, CommandsFromAnotherWindowAreRefusedBeforeAnythingIsRead) {
  store_linked();
  Account& a = make_account();
  constexpr std::string_view launcher = "launcher";
  // Setting up may have read already, so the count is compared with this value and not with zero.
  const auto reads = credentials->calls("read");
  EXPECT_EQ(account_connection(launcher, a).error(), kAccountWindowGuard);
  EXPECT_EQ(account_begin(launcher, a).error(), kAccountWindowGuard);
  EXPECT_EQ(account_status(launcher, a).error(), kAccountWindowGuard);
  EXPECT_EQ(account_sign_out(launcher, a).error(), kAccountWindowGuard);
  EXPECT_EQ(credentials->calls("read"), reads);
  EXPECT_TRUE(site->requests().empty());
}

TEST_F(AccountTest, TheWorkerBacksOffDoublingToAMinuteWithOneEvent) {
  const auto unit = 20ms;
  auto log = std::make_shared<DeleteLog>();
  sign_out_with_revocations_logged(log, unit);
  // Seven requests give the six gaps checked below.
  const auto at = log->first(7);
  ASSERT_EQ(at.size(), 7u);
  // The seventh request has already been given its 500, and the worker is now in a pause of 60
  // units, so the eighth is the first to get 204.
  log->status = 204;
  // Pauses in units of 20 ms: 100, 200, 400 and 800 ms, then 1200 twice, because doubling 40 would
  // give 80 and the limit is 60. The checks allow a tenth less for timer slack and 250 ms more for
  // a busy machine.
  const int expected[] = {5, 10, 20, 40, 60, 60};
  for (int i = 0; i < 6; ++i) {
    const auto gap = at[i + 1] - at[i];
    EXPECT_GE(gap, expected[i] * unit * 9 / 10) << i;
    EXPECT_LT(gap, expected[i] * unit + 250ms) << i;
  }
  // Seven failed passes in a row still raise the event once.
  EXPECT_EQ(revoke_failed, 1);
  // The next pass gets 204: the entry leaves the queue and the worker goes idle.
  for (int i = 0; i < 200 && credentials->targets().size() != 0; ++i)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(credentials->targets().empty());
  EXPECT_EQ(revoke_failed, 1);
}

TEST_F(AccountTest, AWakeUpDuringAPausePassesAtOnceAndKeepsThePause) {
  const auto unit = 20ms;
  auto log = std::make_shared<DeleteLog>();
  // A 401 without the "invalid_session" body counts as a failed revocation, so the worker keeps
  // retrying.
  log->status = 401;
  Account& a = sign_out_with_revocations_logged(log, unit);
  // Passes 1-4 fail; the worker now pauses 40 units.
  ASSERT_EQ(log->first(4).size(), 4u);
  // Five units into the pause of 40, so the worker is surely waiting when the signal comes.
  std::this_thread::sleep_for(unit * 5);
  a.revocation_signal().notify();  // what a sign-out gives after queueing
  const auto at = log->first(6);
  ASSERT_EQ(at.size(), 6u);
  EXPECT_LT(at[4] - at[3], 40 * unit) << "woken early";
  // The wake-up cuts the wait short but does not start the pauses over: after the fifth failure
  // the worker waits 60 units, not 5. At 20 ms a unit the check asks for at least 1080 ms.
  EXPECT_GE(at[5] - at[4], 60 * unit * 9 / 10) << "the pause doubled to its limit";
  EXPECT_EQ(revoke_failed, 1);
}

TEST_F(AccountTest, TheTokenReachesNoAnswerAndNoErrorLine) {
  site->on("POST", "/api/desktop/pair", SiteReply{201, pairing_body(), {}});
  site->on("GET", "/api/desktop/profile", SiteReply{200, profile_body(), {}});
  site->on("DELETE", "/api/desktop/profile", SiteReply{500, "", {}});
  // With a unit of 5 ms the first pause is 25 ms, so the worker has time for more than one pass
  // during the wait below.
  Account& a = make_account(5ms);
  restore_account(a);
  std::vector<std::string> answers;
  answers.push_back(encoded(account_connection(kMain, a)));
  answers.push_back(encoded(account_begin(kMain, a)));
  answers.push_back(encoded(account_connection(kMain, a)));
  answers.push_back(encoded(account_status(kMain, a)));
  answers.push_back(encoded(account_connection(kMain, a)));
  // The failing remove makes the sign-out write an error line, and the failing list below puts the
  // worker on its error path too, so both kinds of text are searched for the token.
  credentials->fail_on("remove");
  auto out = account_sign_out(kMain, a);
  answers.push_back(out ? "null" : out.error());
  credentials->fail_on("list");
  site->wait_count("DELETE", "/api/desktop/profile", 1, 5s);
  std::this_thread::sleep_for(100ms);
  answers.push_back(encoded(account_status(kMain, a)));
  for (const auto& answer : answers) EXPECT_EQ(answer.find(kToken), std::string::npos) << answer;
  // Without any line the loop below would check nothing.
  ASSERT_FALSE(error_lines().empty());
  for (const auto& line : error_lines()) EXPECT_EQ(line.find(kToken), std::string::npos) << line;
}

}  // namespace
}  // namespace cutloom::account
