// Account: the in-memory state of the site account link, one per process, registered in
// the shell's state registry by the setup step and shared by reference by the account
// commands, the start-up profile fetch and the revocation worker.
//
// It owns the site client (or the text of the error that kept it from being built),
// the pending pairing behind the pending lock (a FIFO lock that may be held across a
// request), the refresh slot (the handle of the one start-up profile fetch) behind an
// ordinary mutex held only to take or replace its content, the revocation signal, and
// the credential store over the system's backend. Lock order: the pending lock before
// the slot's mutex, never the other way round.
//
// Background work runs on threads of the account's own: the revocation worker (for the
// life of the account) and the start-up profile fetch; both block only those threads.
// The destructor stops the worker and waits for them, so tests can build and drop
// accounts; the program's account lives until the process ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "account/credential_store.h"
#include "account/records.h"
#include "common/clock.h"
#include "common/result.h"
#include "common/waiting.h"
#include "net/http_client.h"
#include "platform/credentials.h"
#include "shell/app.h"

namespace cutloom::account {

// "Cutloom-Desktop/" and the program's version.
std::string site_user_agent();

// How the start-up profile fetch ended: its result, or the text of an abnormal end.
struct RefreshEnd {
  Result<AccountStatus> result = fail("");
  std::optional<std::string> abnormal;
};

struct RefreshSlot {
  std::shared_ptr<TaskState<RefreshEnd>> task;
  std::chrono::nanoseconds spawned{0};
};

// What the account asks of the world; the program passes the real ones, tests fakes.
struct AccountServices {
  std::shared_ptr<platform::CredentialBackend> credentials;
  RandomSource random = system_random_source();
  const Clock* clock = &system_clock();
  // Tells the main window that revocation keeps failing ("account-revoke-failed").
  std::function<void()> revoke_failed;
  // Writes one line to the error stream.
  std::function<void(std::string_view prefix, std::string_view message)> error_line;
  // One second of the worker's back-off (tests scale it down).
  std::chrono::nanoseconds backoff_second = std::chrono::seconds(1);
  // How long start-up waits for the stored token before it goes on without it.
  std::chrono::nanoseconds restore_bound = std::chrono::seconds(1);
};

class Account {
 public:
  explicit Account(AccountServices services);
  ~Account();
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;

  // The site client, or a new copy of its build error's text.
  Result<std::shared_ptr<const net::HttpClient>> site_client() const;

  FifoMutex& pending_lock() { return pending_lock_; }
  // Guarded by the pending lock.
  std::optional<Pairing>& pending() { return pending_; }

  // The refresh slot: take leaves it empty; put gives back what it held.
  std::optional<RefreshSlot> take_refresh_task();
  std::optional<RefreshSlot> put_refresh_task(RefreshSlot slot);
  void abort_refresh_task();

  WakeSignal& revocation_signal() { return revocation_signal_; }
  CredentialStore& store() { return store_; }
  const AccountServices& services() const { return services_; }
  const std::string& main_target() const { return main_target_; }

  // Runs `work` on a thread of the account's own; the destructor waits for it. Fails,
  // without running it, when the system refuses the thread.
  Status spawn(std::function<void()> work);
  // Whether the account is being dropped (the worker's loop ends).
  bool stopping() const;

 private:
  AccountServices services_;
  Result<std::shared_ptr<const net::HttpClient>> client_;
  std::string main_target_;
  CredentialStore store_;
  FifoMutex pending_lock_;
  std::optional<Pairing> pending_;
  std::mutex slot_mutex_;
  std::optional<RefreshSlot> slot_;
  WakeSignal revocation_signal_;

  mutable std::mutex threads_mutex_;
  std::condition_variable threads_done_;
  std::size_t running_ = 0;
  bool stopping_ = false;
};

// Builds the account: the site client with its fixed settings, nothing pending.
std::shared_ptr<Account> build_account_state(AccountServices services);

// The token in use: the pending pairing's, else the stored one. Called under the
// pending lock.
Result<std::optional<std::string>> current_token(Account& account);

// Opens SITE followed by `path` (one of the program's constant paths, never page input)
// in the default browser, through the shell.
Status open_site_page(shell::App& app, std::string_view path);

inline constexpr std::string_view kBrowserFailed = "Windows не удалось открыть браузер.";

}  // namespace cutloom::account
