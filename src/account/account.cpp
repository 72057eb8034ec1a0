/*
 * Keeps what the account code shares: one HTTP client for the site, the credential store, a slot
 * for the refresh task and a count of detached threads. One mutex guards the slot, another the
 * count and the stop flag. Work started by spawn may use the object freely, because the destructor
 * waits until the count is back at zero.
 */
#include "account/account.h"

#include "common/error_line.h"
#include "common/os_thread.h"
#include "config/app_config.h"

namespace cutloom::account {

std::string site_user_agent() { return "Cutloom-Desktop/" + std::string(config::kVersion); }

Account::Account(AccountServices services)
    : services_(std::move(services)),
      client_(fail("")),
      main_target_(main_target_name()),
      store_(*services_.credentials, services_.random) {
  if (!services_.error_line) services_.error_line = write_error_line;
  net::ClientOptions options;
  options.user_agent = site_user_agent();
  options.connect_timeout = std::chrono::seconds(5);
  options.total_timeout = std::chrono::seconds(12);
  client_ = net::HttpClient::build(std::move(options));
}

Account::~Account() {
  {
    std::lock_guard lock(threads_mutex_);
    // Set before the notify, so a thread woken by it already finds stopping() true.
    stopping_ = true;
  }
  revocation_signal_.notify();
  abort_refresh_task();
  std::unique_lock lock(threads_mutex_);
  threads_done_.wait(lock, [this] { return running_ == 0; });
}

Result<std::shared_ptr<const net::HttpClient>> Account::site_client() const {
  if (!client_) return fail(std::string(client_.error()));
  return *client_;
}

std::optional<RefreshSlot> Account::take_refresh_task() {
  std::lock_guard lock(slot_mutex_);
  return std::exchange(slot_, std::nullopt);
}

std::optional<RefreshSlot> Account::put_refresh_task(RefreshSlot slot) {
  std::lock_guard lock(slot_mutex_);
  // Hands back the slot it displaced, uncancelled; that is left to the caller.
  return std::exchange(slot_, std::move(slot));
}

void Account::abort_refresh_task() {
  if (auto slot = take_refresh_task(); slot && slot->task) slot->task->request_cancel();
}

Status Account::spawn(std::function<void()> work) {
  {
    std::lock_guard lock(threads_mutex_);
    // Counted before the start, so the destructor cannot miss a thread that is just starting.
    ++running_;
  }
  auto started = OsThread::start_detached([this, work = std::move(work)] {
    work();
    std::lock_guard lock(threads_mutex_);
    --running_;
    threads_done_.notify_all();
  });
  if (!started) {
    std::lock_guard lock(threads_mutex_);
    --running_;
    threads_done_.notify_all();
  }
  return started;
}

bool Account::stopping() const {
  std::lock_guard lock(threads_mutex_);
  return stopping_;
}

std::shared_ptr<Account> build_account_state(AccountServices services) {
  return std::make_shared<Account>(std::move(services));
}

Result<std::optional<std::string>> current_token(Account& account) {
  // A pending token wins over the stored one; an empty optional means there is neither.
  if (account.pending()) return std::optional<std::string>(account.pending()->token);
  auto stored = CUTLOOM_TRY(account.store().load_stored_token(account.main_target()));
  if (!stored) return std::optional<std::string>();
  return std::optional<std::string>(std::move(stored->token));
}

Status open_site_page(shell::App& app, std::string_view path) {
  if (!app.open_with_default(std::string(config::kSite) + std::string(path))) {
    return fail(std::string(kBrowserFailed));
  }
  return ok();
}

}  // namespace cutloom::account
