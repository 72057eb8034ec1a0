// The credential store port over the Windows Credential Manager: generic credentials of
// the current user, persisted on the local machine (CredReadW, CredWriteW, CredDeleteW,
// CredEnumerateW, CredFree). A failure carries the system's code and its description
// from the message table (FormatMessageW). Stateless; any thread.
#pragma once

#include <memory>

#include "platform/credentials.h"

namespace cutloom::platform::win32 {

std::shared_ptr<CredentialBackend> make_windows_credentials();

}  // namespace cutloom::platform::win32
