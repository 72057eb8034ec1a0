// The credential store port over the Secret Service (libsecret): the Linux stand-in for
// the Windows Credential Manager.
//
// Each credential is an item of the default collection with the attributes "target"
// (its name) and, when there is one, "username" (the comment; a non-secret attribute),
// and the blob as its secret. Nothing here prompts: a collection that is locked or
// missing, or an item that is locked, is a failure, never "absent", and nothing is
// unlocked or created on the user's behalf. Every call is bounded (kCallBound): a
// service that does not answer is a failure too. Any thread; libsecret's own
// connection is shared.
#pragma once

#include <chrono>
#include <memory>

#include "platform/credentials.h"

namespace cutloom::platform::linux_host {

inline constexpr std::chrono::seconds kCallBound{5};

std::shared_ptr<CredentialBackend> make_secret_credentials();

}  // namespace cutloom::platform::linux_host
