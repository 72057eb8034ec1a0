// The account step of start-up (build the account state, read the stored account with
// its bounded read, start the worker and the start-up fetch) with a stored account and
// five queued revocations in a real Secret Service, timed beside its bare form in the
// same iterations: one search of the same six items with their secrets through libsecret
// (secret_service_search_sync, all items, secrets loaded) and a thread started and
// joined. Target: the step at most 1.5x the bare form (medians); its own median is shown
// beside. Runs under scripts/with-keyring.sh (scripts/run-bench.sh does that); SITE
// points at a closed local port so that the background requests end at once and nothing
// leaves the machine.
#include <benchmark/benchmark.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "account/account.h"
#include "account/revocation.h"
#include "net/test_overrides.h"
#include "platform/linux/secret_credentials.h"
#include "targets.h"

namespace {

using namespace cutloom;

bool keyring_is_ours() {
  const char* ours = std::getenv("CUTLOOM_TEST_KEYRING");
  return ours != nullptr && std::string(ours) == "1";
}

void BM_AccountStepWithStoredAccount(benchmark::State& state) {
  if (!keyring_is_ours()) return state.SkipWithError("runs under scripts/with-keyring.sh");
#ifdef CUTLOOM_TEST_OVERRIDES
  net::set_test_overrides({std::nullopt, 1});
#endif
  auto backend = platform::linux_host::make_secret_credentials();
  account::CredentialStore store(*backend, account::system_random_source());
  const std::string main = account::main_target_name();
  // A repetition starts from the same five entries, not from those of the last one too.
  if (auto queued = store.list_revocations(main)) {
    for (const auto& entry : *queued) (void)store.delete_credential(entry.target);
  }
  if (!store.write_credential(main, std::string(64, 'a'), "bench")) {
    return state.SkipWithError("the keyring cannot be written");
  }
  for (int i = 0; i < 5; ++i)
    (void)store.queue_revocation(main, std::string(63, 'b') + char('0' + i));
  // The program's items, whatever their attributes' values.
  SecretSchema* schema = secret_schema_new("com.cutloom.desktop.Credential", SECRET_SCHEMA_NONE,
                                           "target", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  std::shared_ptr<account::Account> account;
  cutloom::bench::time_beside(
      state,
      [&] {
        account::AccountServices services;
        services.credentials = backend;
        services.error_line = [](std::string_view, std::string_view) {};
        account = account::build_account_state(std::move(services));
        account::restore_account(*account);
      },
      [&] {
        GHashTable* any = g_hash_table_new(g_str_hash, g_str_equal);
        GList* found = secret_service_search_sync(
            nullptr, schema, any,
            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
            nullptr);
        g_hash_table_unref(any);
        if (g_list_length(found) < 6) state.SkipWithError("the bare search found too few items");
        g_list_free_full(found, g_object_unref);
        std::thread([] {}).join();
      },
      [&] { account.reset(); });  // stops its threads, outside the time
  secret_schema_unref(schema);
}
BENCHMARK(BM_AccountStepWithStoredAccount)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(5);

void declare_targets() {
  cutloom::bench::ratio_beside("account step of start-up",
                               "a bare search of its items and a thread started",
                               "BM_AccountStepWithStoredAccount", 1.5, "ms");
}

}  // namespace

CUTLOOM_BENCH_MAIN(declare_targets);
