# The Linux credential store: the Secret Service through libsecret, for the Linux
# platform library (src/platform/linux/secret_credentials.cpp).
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(cutloom_linux_platform PUBLIC PkgConfig::LIBSECRET)
