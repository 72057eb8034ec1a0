// The revocation worker and the start-up restore of the account link.
//
// Sign-out only queues a token (as a credential of its own) and wakes the worker; the
// worker asks the site to revoke every queued token, deletes an entry only once the
// site answers 204, and keeps trying with a pause of 5, 10, 20, 40 and then 60 seconds
// while passes fail, telling the main window once per run of failures. The queue lives
// in the credential store, so it survives restarts: every start begins with a pass.
//
// restore_account runs once on the main thread during setup: it starts the worker, and
// when a token is stored, the one profile fetch of the start. Its read of the store is
// bounded (AccountServices::restore_bound): a store that does not answer in time counts
// as a failure, which is dropped, and start-up goes on. It takes only the refresh
// slot's mutex; the worker takes the pending lock only around one entry's credential
// calls, never across a request.
#pragma once

#include "account/account.h"

namespace cutloom::account {

// How a pass ended.
enum class PassEnd { kDone, kLeftQueued, kStopped };

// One pass over the queue; a stop's message goes to the error stream.
PassEnd run_revocation_pass(Account& account);

// The worker's loop until the account is dropped.
void revocation_worker(Account& account);

void restore_account(Account& account);

}  // namespace cutloom::account
