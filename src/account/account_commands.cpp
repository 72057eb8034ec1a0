#include "account/account_commands.h"

#include <mutex>

#include "account/site.h"
#include "config/app_config.h"

namespace cutloom::account {

namespace {

Status check_window(std::string_view window) {
  if (window != "main") return fail(std::string(kAccountWindowGuard));
  return ok();
}

}  // namespace

Result<AccountConnection> account_connection(std::string_view window, AccountRef ref) {
  CUTLOOM_TRY(check_window(window));
  Account& account = ref.get();
  std::lock_guard lock(account.pending_lock());
  if (account.pending()) return AccountConnection{ConnectionPending{account.pending()->code}};
  auto stored = CUTLOOM_TRY(account.store().load_stored_token(account.main_target()));
  if (!stored) return AccountConnection{ConnectionSignedOut{}};
  return AccountConnection{ConnectionLinked{std::move(stored->username)}};
}

Result<ConnectCode> account_begin(std::string_view window, AccountRef ref) {
  CUTLOOM_TRY(check_window(window));
  Account& account = ref.get();
  std::lock_guard lock(account.pending_lock());
  // load_stored_token hides a token already queued for revocation, so a sign-out that could not
  // delete its credential does not block a new link.
  if (CUTLOOM_TRY(account.store().load_stored_token(account.main_target()))) {
    return fail(std::string(kSignOutFirst));
  }
  if (account.pending()) return fail(std::string(kPairingUnderWay));
  account.abort_refresh_task();
  auto client = CUTLOOM_TRY(account.site_client());
  // The lock stays held during the request, so a second begin waits and then finds this pairing.
  auto pairing = CUTLOOM_TRY(request_pairing(*client));
  ConnectCode code = pairing.code;
  account.pending() = std::move(pairing);
  return code;
}

Result<AccountStatus> account_status(std::string_view window, AccountRef ref) {
  CUTLOOM_TRY(check_window(window));
  Account& account = ref.get();
  if (auto slot = account.take_refresh_task(); slot && slot->task) {
    auto now = account.services().clock->monotonic();
    // For a fetch started at 100 s, a call at 112 s gets age 12 s and waits for it; one at 116 s
    // gets 16 s and cancels it.
    auto age = now > slot->spawned ? now - slot->spawned : std::chrono::nanoseconds(0);
    if (age <= kRefreshReuseWindow) {
      RefreshEnd end = slot->task->wait();
      if (end.abnormal) return fail(std::move(*end.abnormal));
      if (!end.result) return fail(std::move(end.result).error());
      if (!end.result->superseded()) return std::move(*end.result);
    } else {
      slot->task->request_cancel();
    }
  }
  std::string token;
  {
    // The lock ends with this block, before the site is asked, so a slow reply does not hold up
    // the other commands.
    std::lock_guard lock(account.pending_lock());
    auto in_use = CUTLOOM_TRY(current_token(account));
    if (!in_use) return AccountStatus{StatusSignedOut{}};
    token = std::move(*in_use);
  }
  return fetch_site_profile(account, token);
}

Status account_sign_out(std::string_view window, AccountRef ref) {
  CUTLOOM_TRY(check_window(window));
  Account& account = ref.get();
  std::lock_guard lock(account.pending_lock());
  if (auto in_use = CUTLOOM_TRY(current_token(account))) {
    // Queued before the deletion: if queuing fails, the link stays as it was and the sign-out can
    // be repeated.
    CUTLOOM_TRY(account.store().queue_revocation(account.main_target(), *in_use));
    account.revocation_signal().notify();
    // A failed deletion is only reported: the queued copy already makes load_stored_token return
    // nothing, and a revocation pass tries the deletion again.
    if (auto removed = account.store().delete_credential(account.main_target()); !removed) {
      account.services().error_line("Desktop account sign-out: ", removed.error());
    }
  }
  account.pending().reset();
  account.abort_refresh_task();
  return ok();
}

Status account_open_browser(std::string_view window, std::reference_wrapper<shell::App> app,
                            bool profile) {
  CUTLOOM_TRY(check_window(window));
  return open_site_page(app.get(), profile ? kProfilePagePath : kConnectPath);
}

Status open_slopeforge_download(std::string_view window, std::reference_wrapper<shell::App> app) {
  CUTLOOM_TRY(check_window(window));
  return open_site_page(app.get(), kSlopeforgeDownloadPath);
}

}  // namespace cutloom::account
