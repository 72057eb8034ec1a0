# HTTPS over libcurl for cutloom_core (src/net); the test site is in test_site.cmake.
pkg_check_modules(LIBCURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(cutloom_core PUBLIC PkgConfig::LIBCURL)

