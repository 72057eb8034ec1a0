# The Linux stand-ins of the platform ports (/proc, X11 with EWMH, MIT-SCREEN-SAVER, XDG
# autostart, GIO's default handlers, the lock-file and socket single-instance guard), and the end-to-end programs that drive them under Xvfb.
find_package(X11 REQUIRED)
if(NOT X11_Xss_FOUND)
  message(FATAL_ERROR "libXss (libxss-dev) is needed for the idle time")
endif()

pkg_check_modules(LINUX_GIO REQUIRED IMPORTED_TARGET gio-2.0)

file(GLOB LINUX_PLATFORM_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/linux/*.cpp)
add_library(cutloom_linux_platform STATIC ${LINUX_PLATFORM_SOURCES})
target_include_directories(cutloom_linux_platform PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(cutloom_linux_platform PUBLIC cutloom_core X11::X11 X11::Xss PkgConfig::LINUX_GIO)
list(APPEND CUTLOOM_EXTRA_LIBS cutloom_linux_platform)

if(NOT CUTLOOM_TESTS)
  return()
endif()

# A bare Xlib window that tells the window manager its process id; copied under editor
# names by the end-to-end test.
add_executable(pid_window ${PROJECT_SOURCE_DIR}/tests/e2e/pid_window.c)
target_link_libraries(pid_window PRIVATE X11::X11)
set_target_properties(pid_window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/e2e)

# A StatusNotifierWatcher and menu reader, the desktop suite's stand-in for a panel.
add_executable(sni_watcher ${PROJECT_SOURCE_DIR}/tests/e2e/sni_watcher.c)
target_link_libraries(sni_watcher PRIVATE PkgConfig::LINUX_GIO)
set_target_properties(sni_watcher PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/e2e)

# Preloaded by the desktop suite to have the system refuse one of the program's threads.
add_library(refuse_threads SHARED ${PROJECT_SOURCE_DIR}/tests/e2e/refuse_threads.c)
target_link_libraries(refuse_threads PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(refuse_threads PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/e2e)

add_executable(linux_host_e2e ${PROJECT_SOURCE_DIR}/tests/e2e/linux_host_e2e.cpp
                              ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp)
target_include_directories(linux_host_e2e PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(linux_host_e2e PRIVATE cutloom_linux_platform GTest::gtest GTest::gtest_main)
target_compile_definitions(linux_host_e2e PRIVATE
  CUTLOOM_PID_WINDOW="$<TARGET_FILE:pid_window>")
set_target_properties(linux_host_e2e PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/e2e)
