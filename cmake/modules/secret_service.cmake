# The Linux credential store: the Secret Service through libsecret, for the Linux
# platform library (src/platform/linux/secret_credentials.cpp).
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(cutloom_linux_platform PUBLIC PkgConfig::LIBSECRET)

if(NOT CUTLOOM_TESTS)
  return()
endif()

# A Secret Service that owns the bus name and never answers, for the keyring suite.
add_executable(silent-secret-service ${PROJECT_SOURCE_DIR}/tests/e2e/silent_secret_service.c)
target_link_libraries(silent-secret-service PRIVATE PkgConfig::LIBSECRET)
set_target_properties(silent-secret-service PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/e2e)
