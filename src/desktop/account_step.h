// The account step of setup: builds the account state over the platform's credential
// store, registers it (an account registered before stays), tells the main window when
// revocation keeps failing, and restores the stored account. Called by the program's
// setup and by the desktop suite's bridge probe, on the event-loop thread, before the
// store is opened; it takes only the account's own locks.
#pragma once

#include <memory>

#include "platform/credentials.h"
#include "shell/app.h"

namespace cutloom::desktop {

void set_up_account(shell::App& app, std::shared_ptr<platform::CredentialBackend> credentials);

}  // namespace cutloom::desktop
