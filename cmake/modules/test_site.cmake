# The local HTTPS test site the tests and the desktop suite talk to: Debian's cpp-httplib
# with OpenSSL, as a library of the test binary and the benchmarks (CUTLOOM_TEST_LIBS)
# and as the program cutloom-test-site. The bridge probe of the desktop suite runs the
# program's account step, over the Secret Service of the Linux platform library.
if(NOT CUTLOOM_TESTS)
  return()
endif()
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(OpenSSL REQUIRED)
add_library(cutloom_test_site STATIC ${PROJECT_SOURCE_DIR}/tests/site/test_site.cpp)
target_include_directories(cutloom_test_site PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(cutloom_test_site PUBLIC cutloom_core PkgConfig::CPP_HTTPLIB OpenSSL::SSL OpenSSL::Crypto GTest::gtest)
list(APPEND CUTLOOM_TEST_LIBS cutloom_test_site)

add_executable(cutloom-test-site ${PROJECT_SOURCE_DIR}/tests/site/test_site_main.cpp)
target_link_libraries(cutloom-test-site PRIVATE cutloom_test_site)
set_target_properties(cutloom-test-site PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/e2e)

target_link_libraries(cutloom-bridge-probe PRIVATE cutloom_linux_platform)
