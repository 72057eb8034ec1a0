/*
 * Builds the account state over the given credential backend, offers it to the registry and then
 * restores through whichever instance the registry holds.
 */
#include "desktop/account_step.h"

#include "account/account.h"
#include "account/revocation.h"
#include "net/test_overrides.h"
#include "shell/state_registry.h"

namespace cutloom::desktop {

void set_up_account(shell::App& app, std::shared_ptr<platform::CredentialBackend> credentials) {
#ifdef CUTLOOM_TEST_OVERRIDES
  net::load_test_overrides_from_environment();
#endif
  account::AccountServices services;
  services.credentials = std::move(credentials);
  // Holds `app` by reference, so the app must outlive the account services; without a main window
  // the event is dropped.
  services.revoke_failed = [&app] {
    (void)app.run_on_loop([&app] {
      if (auto main = app.window("main")) (void)main->emit("account-revoke-failed", nullptr);
    });
  };
  (void)app.state().manage(account::build_account_state(std::move(services)));
  if (auto* account = app.state().try_get<account::Account>()) account::restore_account(*account);
}

}  // namespace cutloom::desktop
