#include "account/revocation.h"

#include <future>
#include <mutex>

#include "account/site.h"

namespace cutloom::account {

namespace {

constexpr std::string_view kRevocationPrefix = "Desktop account revocation: ";

// The entry's part of a pass under the pending lock: a main credential that still holds
// the queued token goes first (a sign-out that could not delete it).
Status forget_main_credential_of(Account& account, const RevocationEntry& entry) {
  std::lock_guard lock(account.pending_lock());
  auto main = CUTLOOM_TRY(account.store().read_credential(account.main_target()));
  if (main && main->token == entry.token) {
    CUTLOOM_TRY(account.store().delete_credential(account.main_target()));
  }
  return ok();
}

}  // namespace

PassEnd run_revocation_pass(Account& account) {
  auto stop = [&account](const std::string& message) {
    account.services().error_line(kRevocationPrefix, message);
    return PassEnd::kStopped;
  };
  auto queue = account.store().list_revocations(account.main_target());
  if (!queue) return stop(queue.error());
  bool left = false;
  for (const auto& entry : *queue) {
    if (auto forgotten = forget_main_credential_of(account, entry); !forgotten) {
      return stop(forgotten.error());
    }
    auto client = account.site_client();
    if (!client || !request_revocation(**client, entry.token)) {
      left = true;
      continue;
    }
    if (auto removed = account.store().delete_credential(entry.target); !removed) {
      return stop(removed.error());
    }
  }
  return left ? PassEnd::kLeftQueued : PassEnd::kDone;
}

void revocation_worker(Account& account) {
  std::optional<std::chrono::nanoseconds> pause;
  const auto second = account.services().backoff_second;
  while (!account.stopping()) {
    const PassEnd end = run_revocation_pass(account);
    if (account.stopping()) return;
    if (end == PassEnd::kDone) {
      pause.reset();
      account.revocation_signal().wait();
      continue;
    }
    if (!pause) {
      if (account.services().revoke_failed) account.services().revoke_failed();
      pause = 5 * second;
    } else {
      pause = std::min(*pause * 2, 60 * second);
    }
    (void)account.revocation_signal().wait_for(*pause);
  }
}

void restore_account(Account& account) {
  // The read runs on a thread of the account's, so that a store that never answers
  // keeps only that thread; its answer after the bound is dropped.
  using Stored = Result<std::optional<StoredCredential>>;
  auto promise = std::make_shared<std::promise<Stored>>();
  auto future = promise->get_future();
  auto reading = account.spawn([&account, promise] {
    promise->set_value(account.store().load_stored_token(account.main_target()));
  });
  std::optional<Stored> stored;
  if (reading && future.wait_for(account.services().restore_bound) == std::future_status::ready) {
    stored.emplace(future.get());
  }

  if (auto worker = account.spawn([&account] { revocation_worker(account); }); !worker) {
    account.services().error_line(kRevocationPrefix, worker.error());
  }

  if (!stored || !*stored || !**stored) return;
  const auto spawned = account.services().clock->monotonic();
  auto task = spawn_refresh_profile_task(account, std::move((**stored)->token));
  // Without its thread there is no start-up fetch: the first account_status asks itself.
  if (!task) return;
  // A slot that still held a task lets it run on unread.
  (void)account.put_refresh_task(RefreshSlot{std::move(task), spawned});
}

}  // namespace cutloom::account
