// Test overrides of the HTTP client: where a test or a test run of the program points
// SITE at the local test site. Compiled only in builds configured with
// CUTLOOM_TEST_OVERRIDES (scripts/build.sh sets it); in any other build this header
// declares nothing and the client has no such seam.
//
// An override is taken when a client is built (HttpClient::build), so a client keeps
// what it was built with. Tests set them with set_test_overrides; the program, in such
// builds, reads them from its environment at start-up (CUTLOOM_TEST_CA_FILE,
// CUTLOOM_TEST_SITE_PORT). Any thread; a mutex of this module guards the value and is
// held only to copy it.
#pragma once

#ifdef CUTLOOM_TEST_OVERRIDES

#include <cstdint>
#include <optional>
#include <string>

namespace cutloom::net {

struct TestOverrides {
  // Certificates trusted in place of the system's (PEM).
  std::optional<std::string> ca_file;
  // SITE's host (port 443) connected to 127.0.0.1 at this port; the certificate is
  // still checked against SITE's host.
  std::optional<std::uint16_t> site_port;
};

void set_test_overrides(TestOverrides overrides);
TestOverrides current_test_overrides();
// Reads CUTLOOM_TEST_CA_FILE and CUTLOOM_TEST_SITE_PORT into the overrides.
void load_test_overrides_from_environment();

}  // namespace cutloom::net

#endif
