# The desktop shell (GTK 3 + WebKitGTK 4.1) and the program itself. The shell's
# platform-free half (src/shell/*.cpp, src/desktop) is part of cutloom_core; the GTK half
# is the library cutloom_shell_gtk, which the tests link as well (they use its
# single-instance guard without a display).
pkg_check_modules(SHELL_GTK REQUIRED IMPORTED_TARGET
  gtk+-3.0 webkit2gtk-4.1 keybinder-3.0 libnotify x11)

file(GLOB CUTLOOM_SHELL_GTK_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/shell/gtk/*.cpp)
add_library(cutloom_shell_gtk STATIC ${CUTLOOM_SHELL_GTK_SOURCES})
target_link_libraries(cutloom_shell_gtk PUBLIC cutloom_core cutloom_embedded_assets PkgConfig::SHELL_GTK)
# GtkStatusIcon and gtk_menu_popup are deprecated in GTK 3 but are what XEmbed trays show.
target_compile_options(cutloom_shell_gtk PRIVATE -Wno-deprecated-declarations)
option(CUTLOOM_DEVELOPMENT "Load the pages from the development server" OFF)
if(CUTLOOM_DEVELOPMENT)
  target_compile_definitions(cutloom_shell_gtk PUBLIC CUTLOOM_DEVELOPMENT=1)
endif()
list(APPEND CUTLOOM_EXTRA_LIBS cutloom_shell_gtk)

# The program's wiring of setup, shared by the program and the probes that run its setup.
add_library(cutloom_program STATIC ${PROJECT_SOURCE_DIR}/src/desktop/program_steps.cpp)
target_link_libraries(cutloom_program PUBLIC cutloom_shell_gtk cutloom_linux_platform)

add_executable(cutloom-desktop ${PROJECT_SOURCE_DIR}/src/main.cpp)
target_link_libraries(cutloom-desktop PRIVATE cutloom_program)
set_target_properties(cutloom-desktop PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

if(NOT CUTLOOM_TESTS)
  return()
endif()

# The launcher's start of an editor end to end: the program's setup, a real start through
# the launcher page's bridge, the store and the X server checked by the desktop suite.
add_executable(cutloom-launch-probe ${PROJECT_SOURCE_DIR}/tests/e2e/launch_probe.cpp)
target_link_libraries(cutloom-launch-probe PRIVATE cutloom_program)
set_target_properties(cutloom-launch-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

# The page bridge end to end, run by the desktop suite under Xvfb.
add_executable(cutloom-bridge-probe ${PROJECT_SOURCE_DIR}/tests/e2e/bridge_probe.cpp)
target_link_libraries(cutloom-bridge-probe PRIVATE cutloom_shell_gtk cutloom_linux_platform)
set_target_properties(cutloom-bridge-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

# The main window's polling while shown and hidden, run by the desktop suite under Xvfb.
add_executable(cutloom-poll-probe ${PROJECT_SOURCE_DIR}/tests/e2e/poll_probe.cpp)
target_link_libraries(cutloom-poll-probe PRIVATE cutloom_shell_gtk cutloom_linux_platform)
set_target_properties(cutloom-poll-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

# The pages in WebKitGTK (format table, Modal, palettes) and the launcher in the shell,
# run by the desktop suite under Xvfb.
add_executable(cutloom-page-probe ${PROJECT_SOURCE_DIR}/tests/e2e/page_probe.cpp)
target_link_libraries(cutloom-page-probe PRIVATE cutloom_shell_gtk cutloom_linux_platform)
set_target_properties(cutloom-page-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

# The main window's pages against the real commands (first run, restart, a running editor
# in the library, worksets), run by the desktop suite under Xvfb.
add_executable(cutloom-main-window-probe ${PROJECT_SOURCE_DIR}/tests/e2e/main_window_probe.cpp)
target_link_libraries(cutloom-main-window-probe PRIVATE cutloom_program)
set_target_properties(cutloom-main-window-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

# The main window's forms and the shell's GTK file dialogs, typed with real key presses
# (settings, history trim, backup copy, client PDF, library and workset dialogs), with the
# WebKitGTK draw-time figures; run by the desktop suite under Xvfb.
add_executable(cutloom-main-window-dialogs-probe
  ${PROJECT_SOURCE_DIR}/tests/e2e/main_window_dialogs_probe.cpp)
target_link_libraries(cutloom-main-window-dialogs-probe PRIVATE cutloom_program)
set_target_properties(cutloom-main-window-dialogs-probe PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
