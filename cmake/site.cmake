# The service's web site (SITE): one HTTPS origin, chosen when the build is configured.
# Included by both builds (Linux and win32/), so the origin, the host of the credential
# target names and the content security policy come from this one value. Anything but
# "https://" followed by a lower-case host name (no port, path, query or trailing
# slash) is refused here, before a line of code is compiled.
set(CUTLOOM_SITE "https://cutloom.com" CACHE STRING "The service's web site: https:// and a host")
if(NOT CUTLOOM_SITE MATCHES "^https://([a-z0-9]([a-z0-9-]*[a-z0-9])?)(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*$")
  message(FATAL_ERROR
    "CUTLOOM_SITE must be https:// followed by a lower-case host name without port, path "
    "or trailing slash; got \"${CUTLOOM_SITE}\"")
endif()
string(REGEX REPLACE "^https://" "" CUTLOOM_SITE_HOST "${CUTLOOM_SITE}")
string(LENGTH "${CUTLOOM_SITE_HOST}" site_host_length)
if(site_host_length GREATER 253)
  message(FATAL_ERROR "CUTLOOM_SITE: the host name is longer than 253 characters")
endif()
set(CUTLOOM_SITE_DEFINITIONS
  CUTLOOM_SITE_ORIGIN="${CUTLOOM_SITE}" CUTLOOM_SITE_HOST="${CUTLOOM_SITE_HOST}")

# Test-only seams of the HTTP client (a CA file of our own, SITE's host connected to
# 127.0.0.1 at a port): the code exists only in builds configured with this option,
# which scripts/build.sh sets for its test builds. A build for users leaves it off.
option(CUTLOOM_TEST_OVERRIDES "Compile the HTTP client's test overrides" OFF)
