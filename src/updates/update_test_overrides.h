// Test overrides of the updater, for the desktop suite's runs of the program: the public
// key that signatures are checked with (so a run can sign with a key made for it) and a
// folder where the installer start is recorded instead of run. Compiled only in builds
// configured with CUTLOOM_TEST_OVERRIDES, like the HTTP client's (net/test_overrides.h);
// in any other build this header declares nothing and the updater has no such seam.
//
// Read from the environment (CUTLOOM_TEST_UPDATE_PUBKEY, CUTLOOM_TEST_INSTALLER_RECORD)
// when configured_updater and default_installer_hooks are asked, once per start-up.
// Any thread; no state of its own.
#pragma once

#ifdef CUTLOOM_TEST_OVERRIDES

#include <filesystem>
#include <optional>
#include <string>

#include "platform/installer_start.h"

namespace cutloom::updates {

// The key of CUTLOOM_TEST_UPDATE_PUBKEY when set and not empty.
std::optional<std::string> test_public_key();

// When CUTLOOM_TEST_INSTALLER_RECORD names a folder: a start that writes the argument
// vector to "argv" in it (one a line) and copies the installer file to "installer".
std::optional<platform::InstallerStart> test_installer_record();

// The recorder into `folder`.
platform::InstallerStart record_installer_start(const std::filesystem::path& folder);

}  // namespace cutloom::updates

#endif
