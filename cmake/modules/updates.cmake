# Signatures of update installers (src/updates/minisign.cpp) are checked with the back
# end's own Ed25519 and BLAKE2b; libsodium, which minisign signs with, is the reference the
# tests hold them to.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
list(APPEND CUTLOOM_TEST_LIBS PkgConfig::SODIUM)
