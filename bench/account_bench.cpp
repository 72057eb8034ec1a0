// The account step of start-up (build the account state, read the stored account with
// its bounded read, start the worker and the start-up fetch) with a stored account and
// five queued revocations in a real Secret Service. Runs under scripts/with-keyring.sh
// (scripts/run-bench.sh does that); SITE points at a closed local port so that the
// background requests end at once and nothing leaves the machine.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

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
  for (auto _ : state) {
    account::AccountServices services;
    services.credentials = backend;
    services.error_line = [](std::string_view, std::string_view) {};
    const auto started = std::chrono::steady_clock::now();
    auto account = account::build_account_state(std::move(services));
    account::restore_account(*account);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    account.reset();  // stops its threads, outside the time
  }
}
BENCHMARK(BM_AccountStepWithStoredAccount)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3);

}  // namespace

CUTLOOM_BENCH_MAIN([] {});
