# Signatures of update installers (src/updates/minisign.cpp) are checked with libsodium.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(cutloom_core PUBLIC PkgConfig::SODIUM)
